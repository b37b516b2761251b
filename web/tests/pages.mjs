// Generated pages and the option sets the tests compare with talvora-cli, and the native
// results: what talvora-cli gives for a page under an option set.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// The native program to compare with: TALVORA_CLI, or talvora-cli on the PATH.
export const CLI = process.env.TALVORA_CLI ?? "talvora-cli";

// talvora-cli's conversion options in every combination (each with --words where it can go),
// the window's rewrite, and the reference engine on a few of them.
const TEXT_OPTIONS = ["strip", "utf8", "noTemplates", "markCode"];
const textSet = (engine, on) => ({ strip: false, utf8: false, noTemplates: false, markCode: false, words: false, ...on, engine });
export const OPTION_SETS = [];
for (let bits = 0; bits < 1 << TEXT_OPTIONS.length; ++bits)
    OPTION_SETS.push(textSet("compiled", Object.fromEntries(TEXT_OPTIONS.map((key, i) => [key, (bits & (1 << i)) !== 0]))));
OPTION_SETS.push(textSet("compiled", { words: true }), textSet("compiled", { words: true, utf8: true }));
OPTION_SETS.push(textSet("compiled", { words: true, noTemplates: true, markCode: true }));
for (const on of [{}, { strip: true }, { utf8: true }, { words: true }]) OPTION_SETS.push(textSet("reference", on));
for (const engine of ["compiled", "reference"]) OPTION_SETS.push({ windowRewrite: true, engine });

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
        () => `{{ _("${word()}") }}{% if a %}${word()}{% endif %}`,
        () => `<?php echo $post->title . "${word()}"; ?>`,
        () => `<pre>${word()}</pre><code>${word()}</code>`,
        () => `<select><option>${word()}</option></select>`,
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
    const kk = lao(3713) + lao(3762) + lao(3737) + lao(3713) + lao(3762) + lao(3737);
    const uKk = Buffer.from("\u0e81\u0eb2\u0e99\u0e81\u0eb2\u0e99").toString("latin1");
    const latin1 = {
        "utf8.html": `<meta charset="utf-8">\n<p title="${uKk}">${uKk} ${uKk}</p>\n`,
        "mixed.html": `<title>${kk}</title>\r\n<p>${uKk} ${kk}&#8203;&#8203;${kk}</p>\r\n<script>s = "${uKk}";</script>`,
        "templates.html": `---\ntitle: ${kk}\n---\n<p>{{ _("${kk}") }} ${kk}</p>{% if a %}${uKk}{% endif %}<% x("${kk}") %><?php echo $post->title; ?>${kk}\n`,
        "code.html": `<pre>${kk}</pre><code>${uKk}</code><kbd>${kk}</kbd><samp>${kk}</samp><select><option>${kk}</option></select><p>${kk}</p>\n`,
        "windows-1252.html": `<meta charset="windows-1252">\n<p>${uKk} ${kk}</p>\n`,
    };
    for (const [name, text] of Object.entries(latin1)) pages[name] = Buffer.from(text, "latin1");
    for (let seed = 1; seed <= 12; ++seed) pages[`generated-${seed}.html`] = generatedPage(seed, 40 * seed);
    return pages;
}

// talvora-cli's options for a set of the text-only conversion (none at all: its default).
function cliArgs(o) {
    const args = [];
    if (o.skipMarkup) args.push("--skip-markup");
    if (o.strip) args.push("--strip");
    if (o.utf8) args.push("--utf8");
    if (o.noTemplates) args.push("--no-templates");
    if (o.markCode) args.push("--mark-code");
    if (o.words) args.push("--words");
    if (o.engine === "reference") args.push("--engine", "reference");
    return args;
}

// The window's rewrite is talvora-cli --as-window of a file in place.
const windowArgs = (o) => ["--as-window", ...(o.engine === "reference" ? ["--engine", "reference"] : [])];

// Why talvora-cli refused a page, as the code of the module's ConversionError; null when it
// did not say it refused it.
function refusal(r) {
    const said = /(UTF-16|UTF-32) page: not converted/.exec(r.stderr.toString());
    return said ? said[1].toLowerCase() : null;
}

// What talvora-cli makes of the page: {ok: true, bytes} or {ok: false, code} when it refuses
// it (code as the module's ConversionError names the reason).
export function nativeResult(bytes, o, { showMarks = false } = {}) {
    if (!o.windowRewrite && !showMarks) {
        const r = spawnSync(CLI, [...cliArgs(o), "-"], { input: bytes, maxBuffer: 1 << 30 });
        if (r.status === 2 && refusal(r)) return { ok: false, code: refusal(r) };
        if (r.status !== 0) throw new Error(`talvora-cli ${cliArgs(o).join(" ")} - failed: ${r.error ?? r.stderr}`);
        return { ok: true, bytes: r.stdout };
    }
    const dir = mkdtempSync(join(tmpdir(), "talvora-web-"));
    try {
        const file = join(dir, "page.html");
        writeFileSync(file, bytes);
        const args = o.windowRewrite ? windowArgs(o) : cliArgs(o);
        const r = spawnSync(CLI, [...args, ...(showMarks ? ["--show-marks"] : ["-q"]), file], { maxBuffer: 1 << 30 });
        if (showMarks) {
            if (r.status === 2 && refusal(r)) return { ok: false, code: refusal(r) };
            if (r.status !== 0) throw new Error(`talvora-cli --show-marks failed: ${r.stderr}`);
            return { ok: true, bytes: r.stdout };
        }
        // Status 1 is a page it refuses (the window's rewrite of an empty page); any other is a fault.
        if (r.status === 1) return { ok: false, code: refusal(r) ?? "no-line" };
        if (r.status !== 0) throw new Error(`talvora-cli ${args.join(" ")} failed: ${r.stderr}`);
        return { ok: true, bytes: readFileSync(file) };
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}
