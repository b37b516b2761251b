// The page's worker: every conversion and the zip run here, so that the page never waits.
// Messages in: {id, kind: "convert", bytes, options} or {id, kind: "zip", files: {path: bytes}}.
// Messages out: {id, ok: true, bytes} or {id, ok: false, code, message}.
import { ConversionError, load } from "./talvora.mjs";
import { zipSync } from "./vendor/fflate.mjs";

// The module's first conversion builds the rule tables and makes the browser compile the code
// it runs: done here on a short page, in every mode the options reach, before the worker says it
// is ready, so that the first page a user drops does not wait for it. The word mode is another
// module, loaded only when a page is first converted with it.
const WARM_UP = new TextEncoder().encode("<p>&#3713;&#3762;&#3737; <b>&#3713;</b>&#8203;\u0E81</p>\r\n");
const ready = load().then((converter) => {
    for (const options of [{}, { windowRewrite: true }, { utf8: true }, { strip: true }]) converter.convert(WARM_UP, options);
    return converter;
});

self.onmessage = async ({ data }) => {
    const { id, kind } = data;
    try {
        const converter = await ready;
        if (kind === "convert" && data.options?.words) await converter.loadWords();
        const bytes =
            kind === "zip" ? zipSync(data.files, { level: 6 }) : converter.convert(new Uint8Array(data.bytes), data.options);
        self.postMessage({ id, ok: true, bytes }, [bytes.buffer]);
    } catch (e) {
        const code = e instanceof ConversionError ? e.code : e instanceof RangeError ? "out-of-memory" : "failed";
        // The cause alone: the page's line for the code says what failed.
        self.postMessage({ id, ok: false, code, message: String(e?.cause?.message ?? e?.message ?? e) });
    }
};
ready.then(
    () => self.postMessage({ id: 0, ok: true, ready: true }),
    (e) => self.postMessage({ id: 0, ok: false, code: "load", message: String(e?.message ?? e) }),
);
