// The page's worker: every conversion and the zip run here, so that the page never waits.
// Messages in: {id, kind: "convert", bytes, options} or {id, kind: "zip", files: {path: bytes}}.
// Messages out: {id, ok: true, bytes} or {id, ok: false, code, message}.
import { ConversionError, load } from "./talvora.mjs";
import { zipSync } from "./vendor/fflate.mjs";

const ready = load();

self.onmessage = async ({ data }) => {
    const { id, kind } = data;
    try {
        const converter = await ready;
        const bytes =
            kind === "zip" ? zipSync(data.files, { level: 6 }) : converter.convert(new Uint8Array(data.bytes), data.options);
        self.postMessage({ id, ok: true, bytes }, [bytes.buffer]);
    } catch (e) {
        const code = e instanceof ConversionError ? e.code : e instanceof RangeError ? "out-of-memory" : "failed";
        self.postMessage({ id, ok: false, code, message: String(e?.message ?? e) });
    }
};
ready.then(
    () => self.postMessage({ id: 0, ok: true, ready: true }),
    (e) => self.postMessage({ id: 0, ok: false, code: "load", message: String(e?.message ?? e) }),
);
