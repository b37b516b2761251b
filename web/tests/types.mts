// Compiled by tsc (45-web.sh) against the installed package's types: what must type-check does,
// and each @ts-expect-error line must be refused.
import { ConversionError, convert, convertInto, convertSync, defaults, instantiate, load, loadWords, type Converter, type Options } from "talvora";

const page = new Uint8Array([38, 35, 51, 55, 49, 51, 59]);
const options: Options = { skipMarkup: true, strip: false, utf8: true, noTemplates: true, markCode: true, words: false, engine: "reference", showMarks: false };
const out: Uint8Array = await convert(page, options);
const converter: Converter = await load(new URL("file:///talvora.wasm"));
const own: Converter = await instantiate(new Uint8Array(8));
const again: Uint8Array = converter.convert(page.buffer, { windowRewrite: true });
const sync: Uint8Array = convertSync(new DataView(page.buffer), defaults);
const skip: boolean = defaults.skipMarkup;
const target = new Uint8Array(64);
const written: number = converter.convertInto(page, undefined, target);
const writtenLater: number = await convertInto(page, { strip: true }, target);
await loadWords();
await converter.loadWords(new URL("file:///talvora-words.wasm"));
const loaded: boolean = converter.wordsLoaded;
try {
    await convert(page);
} catch (e) {
    if (e instanceof ConversionError) {
        const code: "no-line" | "out-of-memory" | "bad-options" | "failed" | "utf-16" | "utf-32" | "no-words" = e.code;
        console.log(code);
    }
}
// @ts-expect-error an option the conversion does not have
await convert(page, { skipMarkUp: true });
// @ts-expect-error no such engine
await convert(page, { engine: "fast" });
// @ts-expect-error a page is bytes, not a string
await convert("&#3713;");
// @ts-expect-error the synchronous converter gives bytes, not a promise
const wrong: Promise<Uint8Array> = converter.convert(page);
// @ts-expect-error convertInto writes into a Uint8Array, not an ArrayBuffer
converter.convertInto(page, {}, new ArrayBuffer(64));
// @ts-expect-error it gives the length written, not a promise
const notLater: Promise<number> = converter.convertInto(page, {}, target);
// @ts-expect-error whether the word mode is loaded is for loadWords() to change
converter.wordsLoaded = true;
console.log(out, again, sync, skip, wrong, own, loaded, written, writtenLater, notLater);
