// Generated pages and the option sets the tests compare with talvora-cli, and the native
// results: what talvora-cli gives for a page under an option set.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// The native program to compare with: TALVORA_CLI, or talvora-cli on the PATH.
export const CLI = process.env.TALVORA_CLI ?? "talvora-cli";

// Every combination of the command line's conversion options, and the window's rewrite.
export const OPTION_SETS = [];
for (const engine of ["compiled", "reference"]) {
    for (let bits = 0; bits < 8; ++bits)
        OPTION_SETS.push({ skipMarkup: (bits & 1) !== 0, strip: (bits & 2) !== 0, utf8: (bits & 4) !== 0, engine });
    OPTION_SETS.push({ windowRewrite: true, engine });
}

export const describeOptions = (o) => JSON.stringify(o);

// A deterministic stream of numbers, so that a failing page can be made again.
function random(seed) {
    let s = seed >>> 0;
    return () => {
        s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
        return s;
    };
}

const lao = (cp) => `&#${cp};`;
const utf8Lao = (cp) => Buffer.from(String.fromCodePoint(cp)).toString("latin1");

// A page of count pieces: Lao references and UTF-8 Lao in text, attributes, comments, script,
// style, title and textarea; every form of break mark; line ends of each kind; stray bytes.
export function generatedPage(seed, count) {
    const next = random(seed);
    const pick = (list) => list[next() % list.length];
    const word = () => {
        let w = "";
        const n = 1 + (next() % 6);
        for (let i = 0; i < n; ++i) w += next() % 3 === 0 ? utf8Lao(3713 + (next() % 110)) : lao(3713 + (next() % 110));
        return w;
    };
    const pieces = [
        () => word(),
        () => word() + word(),
        () => ` ${word()} `,
        () => pick(["\r\n", "\n", "\r", "\n\r"]),
        () => pick(["&#8203;", "&#x200B;", "&ZeroWidthSpace;", "\u200b"].map((m) => (m === "\u200b" ? utf8Lao(0x200b) : m))),
        () => `<p class="${word()}">${word()}</p>`,
        () => `<!-- ${word()} -->`,
        () => `<script>var s = "${word()}";</script>`,
        () => `<style>/* ${word()} */</style>`,
        () => `<title>${word()}</title>`,
        () => `<textarea>${word()}</textarea>`,
        () => pick(["(", ")", "&lt;", "&gt;", "&quot;", "&amp;", "&#3713", "&#x0E81;", "&#99999999;"]),
        () => String.fromCharCode(next() % 256),
        () => "\xff\xfe\xc3\x28\xe0\xba",
        () => "plain English text ",
    ];
    let page = "";
    for (let i = 0; i < count; ++i) page += pick(pieces)();
    return Buffer.from(page, "latin1");
}

// The pages every option set is tried on, by name.
export function testPages() {
    const pages = {
        "empty.html": Buffer.alloc(0),
        "one-line-end.html": Buffer.from("\r\n"),
        "no-line-end.html": Buffer.from("&#3713;&#3762;&#3737;"),
        // Pages talvora-cli refuses by their encoding: a byte-order mark, the zero bytes of "<".
        "utf-16.html": Buffer.from("\uFEFF<p>&#3713;&#3762;&#3737;</p>", "utf16le"),
        "utf-16be.html": Buffer.from([0x00, 0x3c, 0x00, 0x70, 0x00, 0x3e, 0x00, 0x26, 0x00, 0x23]),
        "utf-32.html": Buffer.from([0xff, 0xfe, 0x00, 0x00, 0x3c, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00]),
        "markup.html": Buffer.from(
            '<!DOCTYPE html>\n<html><head><title>&#3713;&#3762;&#3737;</title></head>\n<body title="&#3713;&#3762;&#3737;">&#3713;&#3762;&#3737;&#3713;&#3762;&#3737;</body></html>\n',
        ),
    };
    for (let seed = 1; seed <= 12; ++seed) pages[`generated-${seed}.html`] = generatedPage(seed, 40 * seed);
    return pages;
}

// talvora-cli's options for a byte-exact set; none at all is its whole-page conversion.
function cliArgs(o) {
    const args = [];
    if (o.strip) args.push("--strip");
    if (o.skipMarkup) args.push("--skip-markup");
    if (o.utf8) args.push("--utf8");
    if (o.engine === "reference") args.push("--engine", "reference");
    return args;
}

let asWindow;
// The window's rewrite is the command line's rewrite of a file in place: its default today,
// --as-window where that option exists.
function windowArgs() {
    asWindow ??= execFileSync(CLI, ["--help"], { encoding: "utf8" }).includes("--as-window") ? ["--as-window"] : [];
    return asWindow;
}

// The code of the package's ConversionError for a page talvora-cli refuses by its encoding.
function encodingRefusal(stderr) {
    const m = /(UTF-16|UTF-32) page: not converted/.exec(String(stderr));
    return m ? m[1].toLowerCase() : null;
}

// What talvora-cli makes of the page: {ok: true, bytes}, or {ok: false, code} when it refuses it
// (code as the package's ConversionError has it).
export function nativeResult(bytes, o, { showMarks = false } = {}) {
    if (!o.windowRewrite && !showMarks) {
        const r = spawnSync(CLI, [...cliArgs(o), "-"], { input: bytes, maxBuffer: 1 << 30 });
        const refused = r.status === 0 ? null : encodingRefusal(r.stderr);
        if (refused) return { ok: false, code: refused };
        if (r.status !== 0) throw new Error(`talvora-cli ${cliArgs(o).join(" ")} - failed: ${r.error ?? r.stderr}`);
        return { ok: true, bytes: r.stdout };
    }
    const dir = mkdtempSync(join(tmpdir(), "talvora-web-"));
    try {
        const file = join(dir, "page.html");
        writeFileSync(file, bytes);
        const args = o.windowRewrite ? windowArgs() : cliArgs(o);
        const r = spawnSync(CLI, [...args, ...(showMarks ? ["--show-marks"] : ["-q"]), file], { maxBuffer: 1 << 30 });
        const refused = r.status === 0 ? null : encodingRefusal(r.stderr);
        if (refused) return { ok: false, code: refused };
        if (showMarks) {
            if (r.status !== 0) throw new Error(`talvora-cli --show-marks failed: ${r.stderr}`);
            return { ok: true, bytes: r.stdout };
        }
        // Status 1 is a page it refuses (the window's rewrite of an empty page); any other is a fault.
        if (r.status === 1) return { ok: false, code: "no-line" };
        if (r.status !== 0) throw new Error(`talvora-cli ${args.join(" ")} failed: ${r.stderr}`);
        return { ok: true, bytes: readFileSync(file) };
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}
