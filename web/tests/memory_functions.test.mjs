// The module's own memcpy, memmove, memset, memchr and memcmp (web/memory_functions.cpp) against
// plain byte loops, its vsnprintf (web/small_format.cpp) and its operator new and delete
// (web/small_blocks.cpp), in talvora-memory-check.wasm (TALVORA_MEMORY_CHECK_WASM, built by
// scripts/build-web.sh beside talvora.wasm).
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const wasm = process.env.TALVORA_MEMORY_CHECK_WASM;
const { instance } = await WebAssembly.instantiate(readFileSync(wasm), {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: { proc_exit() {} },
});
instance.exports._initialize();

for (const name of ["memcpy", "memmove", "memset", "memchr", "memcmp"]) {
    test(`${name} gives a byte loop's result at every length and alignment`, () => {
        const failed = instance.exports[`talvora_check_${name}`]();
        const what = `length ${Math.floor(failed / 10000)}, offsets ${Math.floor(failed / 100) % 100} and ${failed % 100}`;
        assert.equal(failed, -1, `${name} differs at ${what}`);
    });
}

test("vsnprintf writes whole numbers, strings and characters, cut to the buffer", () => {
    const failed = instance.exports.talvora_check_format();
    assert.equal(failed, -1, `case ${failed} of talvora_check_format (web/tests/memory_functions_check.cpp) differs`);
});

test("operator new and delete: blocks apart and kept, small ones reused, too large ones refused", () => {
    const failed = instance.exports.talvora_check_blocks();
    assert.equal(failed, -1, `step ${failed} of talvora_check_blocks (web/tests/memory_functions_check.cpp) fails`);
});
