// The npm package as installed: run from a project that has it in node_modules (45-web.sh
// installs the tarball there), through its ESM and its CommonJS entry.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { test } from "node:test";

import * as esm from "talvora";

import { OPTION_SETS, describeOptions, generatedPage, nativeResult, testPages } from "./pages.mjs";

const cjs = createRequire(import.meta.url)("talvora");
const pages = testPages();

for (const [entry, api] of [["ESM", esm], ["CommonJS", cjs]]) {
    test(`${entry}: every option set gives talvora-cli's bytes on every page`, async () => {
        const converter = await api.load();
        for (const options of OPTION_SETS) {
            for (const [name, bytes] of Object.entries(pages)) {
                const native = nativeResult(bytes, options);
                const what = `${name} with ${describeOptions(options)}`;
                if (!native.ok) {
                    await assert.rejects(api.convert(bytes, options), { name: "ConversionError", code: native.code }, what);
                    assert.throws(() => converter.convert(bytes, options), { name: "ConversionError", code: native.code }, what);
                    continue;
                }
                assert.deepEqual(Buffer.from(await api.convert(bytes, options)), native.bytes, what);
                assert.deepEqual(Buffer.from(converter.convert(bytes, options)), native.bytes, `${what} (synchronous)`);
            }
        }
    });
}

test("without options the conversion is the text-only one, every other byte kept", async () => {
    assert.equal(esm.defaults.skipMarkup, true);
    for (const [name, bytes] of Object.entries(pages)) {
        const native = nativeResult(bytes, { skipMarkup: true });
        if (!native.ok) {
            await assert.rejects(esm.convert(bytes), { code: native.code }, name);
            continue;
        }
        assert.deepEqual(Buffer.from(await esm.convert(bytes)), native.bytes, name);
        assert.deepEqual(Buffer.from(cjs.convertSync(bytes)), native.bytes, `${name} (CommonJS, synchronous)`);
    }
    const page = Buffer.from('<a title="&#3713;&#3762;&#3737;">&#3713;&#3762;&#3737;</a>\r\n');
    assert.equal(Buffer.from(await esm.convert(page)).toString(), '<a title="&#3713;&#3762;&#3737;">&#3713;&#3762;&#3737;&#8203;</a>\r\n');
});

test("showMarks gives what talvora-cli --show-marks prints", async () => {
    // talvora-cli's plain whole-page conversion of a file is the window's rewrite: that set is
    // the windowRewrite one here.
    for (const options of OPTION_SETS.filter((o) => o.windowRewrite || o.skipMarkup || o.strip || o.utf8)) {
        for (const [name, bytes] of Object.entries(pages)) {
            const refused = nativeResult(bytes, options, { showMarks: true });
            if (!refused.ok) {
                await assert.rejects(esm.convert(bytes, { ...options, showMarks: true }), { code: refused.code });
                continue;
            }
            const native = refused.bytes;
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
    const expected = nativeResult(big, { skipMarkup: false }).bytes;
    for (let round = 0; round < 2; ++round) {
        assert.deepEqual(Buffer.from(converter.convert(big, { skipMarkup: false })), expected, `round ${round}`);
        assert.deepEqual(Buffer.from(converter.convert(Buffer.from("&#3713;&#3762;&#3737;"), { skipMarkup: false })).toString(), "&#3713;&#3762;&#3737;&#8203;");
    }
});

test("a page too large for the module's memory fails as out of memory, and the next page converts", async () => {
    // TALVORA_SMALL_WASM: the module built with at most 64 MB of memory (talvora-64mb.wasm).
    const small = await esm.instantiate(readFileSync(process.env.TALVORA_SMALL_WASM));
    const big = Buffer.from("&#3713;&#3762;&#3737; ".repeat(1_200_000));
    const page = pages["generated-11.html"];
    for (const options of [{ skipMarkup: false }, { skipMarkup: true }, { skipMarkup: false, utf8: true }]) {
        assert.throws(() => small.convert(big, options), { name: "ConversionError", code: "out-of-memory" }, describeOptions(options));
        assert.deepEqual(Buffer.from(small.convert(page, options)), nativeResult(page, options).bytes, describeOptions(options));
    }
    // Its instance is its own: the converter of load() is another one.
    assert.notEqual(small, await esm.load());
});
