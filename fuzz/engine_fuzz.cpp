// libFuzzer target: the compiled engine must give the reference's bytes for every input, with
// the normal block size and with blocks cut after every barrier byte, with the mark rules 64
// tokens at a time and token at a time, and converted piece by piece where compiledPieceEnd
// cuts (as the filter does on several threads). The removal of every mark, whole and in pieces,
// must give the plain byte-at-a-time removal's bytes. Then the input's first bytes choose a small
// table of rule pieces, and the plan compiled from it must give the reference's bytes over that
// table on the rest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "transform/compiled/plan.h"
#include "transform/compiled_engine.h"
#include "transform/expanded_rules.h"
#include "transform/mark_spelling.h"
#include "transform/reference_engine.h"

namespace {

// Rules of every shape the plan builder tells apart: rewrites of one and several references,
// inserts and removals of marks beside one token, rules of several tokens, runs of marks, marks
// beside bytes whose removal could join a reference or entity, and texts no shape takes.
struct Piece {
    const char* find;
    const char* replace;
};
constexpr std::array<Piece, 32> kPieces = {{
    {"&#8203;", ""},
    {"&#3713;", "&#3714;"},
    {"&#3713;&#3714;", "&#3715;"},
    {"&#3715;&#3716;", "&#3717;"},
    {"&#3716;", "&#3713;&#3716;"},
    {"&#3713;", "&#3713;&#8203;"},
    {"&#3714;", "&#8203;&#3714;"},
    {"&#3715;", "&#8203;&#3715;&#8203;"},
    {"&#3713;", "&#8203;&#8203;&#3713;"},
    {"&#8203;&#3714;", "&#3714;"},
    {"&#3714;&#8203;", "&#3714;"},
    {"&#8203;&#3715;&#8203;", "&#3715;"},
    {"&#8203;&#3716;&#8203;", "&#3716;"},
    {"&#3713;&#8203;&#3714;", "&#3713;&#3714;"},
    {"&#3713;&#3714;", "&#3713;&#8203;&#3714;"},
    {"&#3714;&#8203;&#3715;&#3716;", "&#3714;&#3715;&#8203;&#3716;"},
    {"&#8203;&#8203;", "&#8203;"},
    {"&#8203;", "&#8203;&#8203;"},
    {"&#8203;&#8203;&#8203;", ""},
    {"&#8203;;", ";"},
    {"&&#8203;", "&"},
    {"&lt;&#8203;", "&lt;"},
    {"&#8203;&gt;", "&gt;"},
    {"a", "a&#8203;"},
    {"&#8203;.", "."},
    {"&#3713;7", "&#3713;7&#8203;"},
    {"x&#3713;", "y"},
    {"&#3713;&#8203;&#8203;&#8203;&#8203;", "&#3713;"},
    {"&#3713;&#3714;&#3715;&#3716;&#3713;&#3714;&#3715;&#3716;&#3713;",
     "&#3713;&#8203;&#3714;&#3715;&#3716;&#3713;&#3714;&#3715;&#3716;&#3713;"},
    {"&#1000;&#8203;", "&#1000;"},
    {"&#3717;", "&#3717;&#8203;"},
    {"&#8203;&#3717;&#3713;", "&#3717;&#8203;&#3713;"},
}};

// Byte 0: the number of rules (1 to 8, low three bits) and whether the table starts with the
// removal of marks and a rewrite, so that its mark rules can run in the kernel (bit 3); then
// one byte a rule. The text is what follows.
void checkChosenTable(const uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const std::size_t rules = 1 + (data[0] & 7);
    if (size < 1 + rules) return;
    std::vector<talvora::ExpandedRule> table;
    if (data[0] & 8) {
        table.push_back({1, "&#8203;", ""});
        table.push_back({2, "&#3720;", "&#3721;"});
    }
    for (std::size_t k = 0; k < rules; ++k) {
        const Piece& p = kPieces[data[1 + k] % kPieces.size()];
        table.push_back({static_cast<int>(table.size()) + 1, p.find, p.replace});
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + 1 + rules, size - 1 - rules);
    // Plans of the tables met, kept: compiling costs more than a short text's run.
    static std::map<std::string, talvora::compiled::Plan> plans;
    std::string key(1, static_cast<char>(data[0] & 15));
    for (std::size_t k = 0; k < rules; ++k)
        key.push_back(static_cast<char>(data[1 + k] % kPieces.size()));
    if (plans.size() >= 128 && !plans.count(key)) plans.clear();
    auto found = plans.find(key);
    if (found == plans.end()) found = plans.emplace(key, talvora::compiled::compile(table)).first;
    const talvora::compiled::Plan& plan = found->second;
    const std::string expected = talvora::referenceTransform(text, table);
    for (const talvora::CompiledOptions& o :
         {talvora::CompiledOptions{}, talvora::CompiledOptions{1},
          talvora::CompiledOptions{1, false}, talvora::CompiledOptions{5, true, 1}})
        if (talvora::compiledTransform(text, plan, o) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string expected = talvora::referenceTransform(text);
    if (talvora::compiledTransform(text) != expected) std::abort();
    if (talvora::compiledTransform(text, talvora::CompiledOptions{1}) != expected) std::abort();
    if (talvora::compiledTransform(text, talvora::CompiledOptions{1, false}) != expected)
        std::abort();
    std::string pieces;
    for (std::size_t pos = 0, end = 0; pos < text.size(); pos = end) {
        end = talvora::compiledPieceEnd(text, pos, 1 + size % 7);
        if (end <= pos) std::abort();
        pieces += talvora::compiledTransform(text.substr(pos, end - pos));
    }
    if (pieces != expected) std::abort();

    std::string stripped;
    for (std::size_t pos = 0; pos < text.size();) {
        if (const std::size_t len = talvora::markLengthAt(text, pos))
            pos += len;
        else
            stripped.push_back(text[pos++]);
    }
    if (talvora::stripMarks(text) != stripped) std::abort();
    std::string joined;
    std::size_t before = 0;
    if (!talvora::stripMarksInChunks(
            text,
            [&](std::string_view piece, std::size_t done) {
                if (piece.empty() || done <= before || done > text.size()) std::abort();
                before = done;
                joined.append(piece);
                return true;
            },
            1 + size % 13))
        std::abort();
    if (joined != stripped) std::abort();
    checkChosenTable(data, size);
    return 0;
}
