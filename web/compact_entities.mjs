// node web/compact_entities.mjs HTML_ENTITIES_CPP OUT_CPP: the module's copy of the named
// references of transform/markup/html_entities.cpp in a compact form. That file's table is two
// pointers and two lengths per name (36 KB, 13 KB of the module gzipped); here the names and the
// values are two strings and their lengths a byte each, and kNamedReferences is made from them
// when the module starts. The linker then leaves html_entities.cpp out.
import { readFileSync, writeFileSync } from "node:fs";

const [source, out] = process.argv.slice(2);
const text = readFileSync(source, "latin1");
const entries = [];
// Each line of the table: {"name", "value"}, each side one or more literals in a row, whose
// bytes are printable ASCII or \xHH.
const literal = /"((?:[^"\\]|\\x[0-9A-Fa-f]{2})*)"/g;
const bytesOf = (side) => {
    const bytes = [];
    for (const [, body] of side.matchAll(literal))
        for (let i = 0; i < body.length; ) {
            if (body[i] === "\\") {
                bytes.push(parseInt(body.slice(i + 2, i + 4), 16));
                i += 4;
            } else bytes.push(body.charCodeAt(i++));
        }
    return bytes;
};
for (const line of text.split("\n")) {
    const m = /^\s*\{("(?:[^"\\]|\\x[0-9A-Fa-f]{2})*"(?:"(?:[^"\\]|\\x[0-9A-Fa-f]{2})*")*), ("(?:[^"\\]|\\x[0-9A-Fa-f]{2})*"(?:"(?:[^"\\]|\\x[0-9A-Fa-f]{2})*")*)\},$/.exec(line);
    if (m) entries.push([bytesOf(m[1]), bytesOf(m[2])]);
}
const declared = /std::array<NamedReference, (\d+)> kNamedReferences/.exec(text);
if (!declared || Number(declared[1]) !== entries.length)
    throw new Error(`${source}: read ${entries.length} names, the table declares ${declared?.[1]}`);
for (const [name, value] of entries)
    if (name.length === 0 || name.length > 255 || value.length === 0 || value.length > 255)
        throw new Error(`${source}: a name or value of ${name.length} or ${value.length} bytes`);

// A C literal of bytes, split into lines of about 100 characters.
const cString = (bytes) => {
    const lines = [];
    let line = "";
    for (const b of bytes) {
        line += b >= 32 && b < 127 && !'"\\?'.includes(String.fromCharCode(b)) ? String.fromCharCode(b) : `\\x${b.toString(16).toUpperCase().padStart(2, "0")}""`;
        if (line.length >= 100) {
            lines.push(`    "${line}"`);
            line = "";
        }
    }
    if (line) lines.push(`    "${line}"`);
    return lines.join("\n").replaceAll('"""', '"');
};
const lengths = (side) => entries.map((e) => e[side].length).join(",").replace(/(.{1,100})(,|$)/g, "    $1$2\n").trimEnd();
const n = entries.length;
writeFileSync(
    out,
    `// Made by web/compact_entities.mjs from transform/markup/html_entities.cpp; do not edit.
#include <array>
#include <cstddef>
#include <string_view>

#include "transform/markup/html_entities.h"

namespace talvora::markup {
namespace {

// clang-format off
constexpr char kNames[] =
${cString(entries.flatMap((e) => e[0]))};
constexpr char kValues[] =
${cString(entries.flatMap((e) => e[1]))};
constexpr unsigned char kNameLengths[${n}] = {
${lengths(0)}
};
constexpr unsigned char kValueLengths[${n}] = {
${lengths(1)}
};
// clang-format on

// Not constexpr, so that the compiler does not make the table of pointers after all.
std::array<NamedReference, ${n}> namedReferences() {
    std::array<NamedReference, ${n}> table;
    std::size_t name = 0, value = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = {std::string_view(kNames + name, kNameLengths[i]),
                    std::string_view(kValues + value, kValueLengths[i])};
        name += kNameLengths[i];
        value += kValueLengths[i];
    }
    return table;
}

}  // namespace

const std::array<NamedReference, ${n}> kNamedReferences = namedReferences();

}  // namespace talvora::markup
`,
);
