// The npm package as installed: run from a project that has it in node_modules (45-web.sh
// installs the tarball there), through its ESM and its CommonJS entry.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { createRequire } from "node:module";
import { test } from "node:test";

import * as esm from "talvora";

import { OPTION_SETS, describeOptions, generatedPage, nativeResult, testPages } from "./pages.mjs";

const cjs = createRequire(import.meta.url)("talvora");
const pages = testPages();

for (const [entry, api] of [["ESM", esm], ["CommonJS", cjs]]) {
    test(`${entry}: every option set gives talvora-cli's bytes on every page`, async () => {
        const converter = await api.load();
        // The word mode is loaded by the first conversion that asks for it, below.
        assert.equal(converter.wordsLoaded, false);
        for (const options of OPTION_SETS) {
            for (const [name, bytes] of Object.entries(pages)) {
                const native = nativeResult(bytes, options);
                const what = `${name} with ${describeOptions(options)}`;
                if (!native.ok) {
                    await assert.rejects(api.convert(bytes, options), { name: "ConversionError", code: native.code }, what);
                    assert.throws(() => converter.convert(bytes, options), { name: "ConversionError", code: native.code }, `${what} (synchronous)`);
                    continue;
                }
                assert.deepEqual(Buffer.from(await api.convert(bytes, options)), native.bytes, what);
                assert.deepEqual(Buffer.from(converter.convert(bytes, options)), native.bytes, `${what} (synchronous)`);
            }
        }
    });
}

test("the word mode: a module of its own, loaded when asked for; until then, or when it cannot be loaded, a clear error", async () => {
    const converter = await esm.instantiate();
    const page = pages["generated-12.html"];
    const words = { words: true };
    assert.equal(converter.wordsLoaded, false);
    assert.deepEqual(Buffer.from(converter.convert(page)), nativeResult(page, {}).bytes);
    assert.throws(() => converter.convert(page, words), { name: "ConversionError", code: "no-words", message: /await loadWords\(\) first/ });
    const missing = new URL("./no-such-talvora-words.wasm", import.meta.url);
    for (const source of [missing, Buffer.from("not a module"), readFileSync(process.env.TALVORA_SMALL_WASM).subarray(0, 1000)])
        await assert.rejects(converter.loadWords(source), { name: "ConversionError", code: "no-words", message: /^the word mode could not be loaded: / });
    assert.equal(converter.wordsLoaded, false);
    assert.throws(() => converter.convert(page, words), { code: "no-words" });
    // Two callers at once share one loading.
    await Promise.all([converter.loadWords(), converter.loadWords()]);
    assert.equal(converter.wordsLoaded, true);
    for (const options of [words, { words: true, utf8: true }, {}, { strip: true }])
        assert.deepEqual(Buffer.from(converter.convert(page, options)), nativeResult(page, options).bytes, describeOptions(options));
    // talvora.wasm itself has no word mode: given as the word mode's module, it refuses words.
    const wrong = await esm.instantiate();
    await wrong.loadWords(readFileSync(process.env.TALVORA_SMALL_WASM));
    assert.throws(() => wrong.convert(page, words), { code: "no-words" });
});

test("talvora.wasm, every mode but the word mode, is at most 100 KiB gzipped", () => {
    const wasm = readFileSync(createRequire(import.meta.url).resolve("talvora/talvora.wasm"));
    const size = gzipSync(wasm, { level: 9 }).length;
    assert.ok(size <= 100 * 1024, `talvora.wasm: ${wasm.length} bytes, ${size} gzipped`);
});

test("without options the conversion is plain talvora-cli's, and skipMarkup: true is the same", async () => {
    assert.equal(esm.defaults.skipMarkup, true);
    for (const [name, bytes] of Object.entries(pages)) {
        const native = nativeResult(bytes, {});
        if (!native.ok) {
            await assert.rejects(esm.convert(bytes), { name: "ConversionError", code: native.code }, name);
            continue;
        }
        assert.deepEqual(Buffer.from(await esm.convert(bytes, { skipMarkup: true })), native.bytes, `${name} with skipMarkup`);
        assert.deepEqual(Buffer.from(await esm.convert(bytes, esm.defaults)), native.bytes, `${name} with the defaults given`);
        assert.deepEqual(Buffer.from(await esm.convert(bytes)), native.bytes, name);
        assert.deepEqual(Buffer.from(cjs.convertSync(bytes)), native.bytes, `${name} (CommonJS, synchronous)`);
    }
    const page = Buffer.from('<a title="&#3713;&#3762;&#3737;">&#3713;&#3762;&#3737;</a>\r\n');
    assert.equal(Buffer.from(await esm.convert(page)).toString(), '<a title="&#3713;&#3762;&#3737;">&#3713;&#3762;&#3737;&#8203;</a>\r\n');
});

test("each option of the text-only conversion changes its part of a page", async () => {
    const kan = "&#3713;&#3762;&#3737;";
    const cases = [
        [{}, `{{ "${kan}" }}<pre>${kan}</pre><p>${kan}</p>`, `{{ "${kan}" }}<pre>${kan}</pre><p>${kan}&#8203;</p>`],
        [{ noTemplates: true }, `{{ "${kan}" }}`, `{{ "${kan}&#8203;" }}`],
        [{ markCode: true }, `<pre>${kan}</pre><option>${kan}</option>`, `<pre>${kan}&#8203;</pre><option>${kan}&#8203;</option>`],
        [{ utf8: true }, `<p>${kan}</p>`, "<p>\u0e81\u0eb2\u0e99\u200b</p>"],
        [{ utf8: true }, `<meta charset="windows-1252"><p>${kan}</p>`, `<meta charset="windows-1252"><p>${kan}&#8203;</p>`],
        [{ words: true }, `<p>${kan}${kan}${kan}</p>`, `<p>${kan}&#8203;${kan}&#8203;${kan}</p>`],
        [{ words: true }, `<p>${kan}</p>`, `<p>${kan}</p>`],
    ];
    for (const [options, page, expected] of cases)
        assert.equal(Buffer.from(await esm.convert(Buffer.from(page), options)).toString(), expected, `${page} with ${describeOptions(options)}`);
});

test("showMarks gives what talvora-cli --show-marks prints", async () => {
    for (const options of OPTION_SETS) {
        for (const [name, bytes] of Object.entries(pages)) {
            const result = nativeResult(bytes, options, { showMarks: true });
            if (!result.ok) {
                await assert.rejects(esm.convert(bytes, { ...options, showMarks: true }), { code: result.code }, name);
                continue;
            }
            const native = result.bytes;
            if (options.windowRewrite && bytes.length === 0) {
                // Refused: the command line shows nothing for it.
                await assert.rejects(esm.convert(bytes, { ...options, showMarks: true }), { code: "no-line" });
                assert.equal(native.length, 0);
                continue;
            }
            let shown = Buffer.from(await esm.convert(bytes, { ...options, showMarks: true }));
            if (shown.length && shown[shown.length - 1] !== 0x0a) shown = Buffer.concat([shown, Buffer.from("\n")]);
            assert.deepEqual(shown, native, `${name} with ${describeOptions(options)}`);
        }
    }
});

test("convertInto: talvora-cli's bytes at the start of the target, their length returned; a short target is a RangeError with nothing written", async () => {
    const converter = await esm.load();
    const cjsConverter = await cjs.load();
    const ways = [
        ["ESM converter", (b, o, t) => converter.convertInto(b, o, t)],
        ["CommonJS converter", (b, o, t) => cjsConverter.convertInto(b, o, t)],
        ["ESM convertInto", (b, o, t) => esm.convertInto(b, o, t)],
        ["CommonJS convertInto", (b, o, t) => cjs.convertInto(b, o, t)],
    ];
    const rows = [
        ["generated-12.html", {}],
        ["generated-12.html", { utf8: true }],
        ["generated-12.html", { strip: true }],
        ["generated-12.html", { windowRewrite: true }],
        ["generated-12.html", { words: true }],
        ["generated-12.html", undefined],
    ];
    for (const [way, into] of ways) {
        for (const [name, options] of rows) {
            const what = `${way}: ${name} with ${JSON.stringify(options)}`;
            const native = nativeResult(pages[name], options ?? {}).bytes;
            // Larger than the result: the bytes after it stay as they were.
            const target = new Uint8Array(native.length + 5).fill(0xaa);
            assert.equal(await into(pages[name], options, target), native.length, what);
            assert.deepEqual(Buffer.from(target.subarray(0, native.length)), native, what);
            assert.deepEqual([...target.subarray(native.length)], [0xaa, 0xaa, 0xaa, 0xaa, 0xaa], what);
            const exact = Buffer.alloc(native.length);
            assert.equal(await into(pages[name], options, exact), native.length, what);
            assert.deepEqual(exact, native, what);
            const short = new Uint8Array(native.length - 1).fill(0x55);
            await assert.rejects(async () => into(pages[name], options, short), { name: "RangeError" }, what);
            assert.ok(short.every((b) => b === 0x55), `${what}: nothing written to a short target`);
        }
        const kept = new Uint8Array(16).fill(0x55);
        await assert.rejects(async () => into(pages["utf-16.html"], {}, kept), { name: "ConversionError", code: "utf-16" }, way);
        await assert.rejects(async () => into(pages["generated-12.html"], { strip: "yes" }, kept), { name: "TypeError" }, way);
        await assert.rejects(async () => into(pages["generated-12.html"], {}, new ArrayBuffer(1 << 20)), { name: "TypeError", message: /target/ }, way);
        assert.ok(kept.every((b) => b === 0x55), way);
    }
});

test("the input may be any kind of bytes, and is left as it was", async () => {
    const page = generatedPage(7, 200);
    const expected = Buffer.from(await esm.convert(page));
    const copy = Buffer.from(page);
    const inside = new Uint8Array(page.length + 8);
    inside.set(page, 4);
    for (const [kind, bytes] of [
        ["Buffer", page],
        ["Uint8Array", new Uint8Array(page)],
        ["ArrayBuffer", new Uint8Array(page).buffer],
        ["a view into a larger buffer", inside.subarray(4, 4 + page.length)],
        ["a DataView", new DataView(inside.buffer, 4, page.length)],
    ])
        assert.deepEqual(Buffer.from(await esm.convert(bytes)), expected, kind);
    assert.deepEqual(page, copy);
});

test("bad options and inputs are refused before anything is converted", async () => {
    const page = Buffer.from("&#3713;");
    const cases = [
        [{ skipMarkUp: true }, /unknown option skipMarkUp/],
        [{ engine: "fast" }, /engine must be/],
        [{ strip: "yes" }, /strip must be true or false/],
        [{ windowRewrite: true, skipMarkup: true }, /windowRewrite cannot go with/],
        [{ windowRewrite: true, strip: true }, /windowRewrite cannot go with/],
        [{ windowRewrite: true, utf8: true }, /windowRewrite cannot go with/],
        [{ windowRewrite: true, noTemplates: true, markCode: true }, /windowRewrite cannot go with noTemplates, markCode/],
        [{ windowRewrite: true, words: true }, /windowRewrite cannot go with words/],
        [{ skipMarkup: false }, /is the window's rewrite/],
        [{ words: true, strip: true }, /strip and words cannot go together/],
        [{ markCode: 1 }, /markCode must be true or false/],
        [null, /options must be an object/],
    ];
    for (const [options, message] of cases) {
        await assert.rejects(esm.convert(page, options), { name: "TypeError", message }, JSON.stringify(options));
        assert.throws(() => cjs.convertSync(page, options), { name: "TypeError", message }, JSON.stringify(options));
    }
    await assert.rejects(esm.convert("&#3713;"), { name: "TypeError", message: /not as a string/ });
});

test("one instance converts page after page, the large ones too, with nothing left over", async () => {
    const converter = await esm.load();
    const big = Buffer.concat(Array.from({ length: 40 }, (_, i) => generatedPage(100 + i, 8000)));
    const expected = nativeResult(big, {}).bytes;
    for (let round = 0; round < 2; ++round) {
        assert.deepEqual(Buffer.from(converter.convert(big)), expected, `round ${round}`);
        assert.deepEqual(Buffer.from(converter.convert(Buffer.from("&#3713;&#3762;&#3737;"))).toString(), "&#3713;&#3762;&#3737;&#8203;");
    }
});

test("a page too large for the module's memory fails as out of memory, and the next page converts", async () => {
    // TALVORA_SMALL_WASM: the module built with at most 64 MB of memory (talvora-64mb.wasm).
    const small = await esm.instantiate(readFileSync(process.env.TALVORA_SMALL_WASM));
    const big = Buffer.from("&#3713;&#3762;&#3737; ".repeat(1_200_000));
    const page = pages["generated-12.html"];
    for (const options of [{}, { utf8: true }, { noTemplates: true, markCode: true }]) {
        assert.throws(() => small.convert(big, options), { name: "ConversionError", code: "out-of-memory" }, describeOptions(options));
        assert.deepEqual(Buffer.from(small.convert(page, options)), nativeResult(page, options).bytes, describeOptions(options));
    }
    // Its instance is its own: the converter of load() is another one.
    assert.notEqual(small, await esm.load());
});
