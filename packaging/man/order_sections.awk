# Puts the sections of a page help2man made in the order of man-pages(7), and makes the
# "Exit status:" paragraph of --help (which help2man leaves as a part of EXAMPLES, the
# paragraph before it) the section EXIT STATUS.
#
#   awk -f order_sections.awk PAGE.1 >ORDERED.1
function start(name) {
    current = name
    if (!(name in text)) names[++count] = name
    text[name] = text[name] ".SH " (name ~ / / ? "\"" name "\"" : name) "\n"
}
BEGIN {
    split("NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS * ENVIRONMENT FILES NOTES BUGS " \
          "EXAMPLES AUTHOR REPORTING_BUGS COPYRIGHT SEE_ALSO", order, " ")
    current = ""
}
/^\.SH / {
    name = substr($0, 5)
    gsub(/"/, "", name)
    start(name)
    next
}
/^\.SS "Exit status:"$/ && current == "EXAMPLES" { start("EXIT STATUS"); next }
current == "" { head = head $0 "\n"; next }
{ text[current] = text[current] $0 "\n" }
END {
    printf "%s", head
    for (i = 1; i in order; ++i) known[order[i]] = 1
    for (i = 1; i in order; ++i) {
        if (order[i] == "*") {
            # Sections of no known place: in the order they came, where help2man puts them.
            for (k = 1; k <= count; ++k) {
                key = names[k]
                gsub(/ /, "_", key)
                if (!(key in known)) printf "%s", text[names[k]]
            }
            continue
        }
        name = order[i]
        gsub(/_/, " ", name)
        if (name in text) printf "%s", text[name]
    }
}
