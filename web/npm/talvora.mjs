// Talvora's conversion in WebAssembly: break marks (&#8203;) in the Lao text of HTML pages,
// the same bytes as talvora-cli. talvora.cjs is made from this file by web/build.mjs.

// talvora-cli's default conversion: only the text a reader sees, each page's own spelling,
// template code kept, no marks in pre, code, kbd, samp and option, every other byte kept.
export const defaults = Object.freeze({
    skipMarkup: true,
    strip: false,
    utf8: false,
    noTemplates: false,
    markCode: false,
    words: false,
    engine: "compiled",
    windowRewrite: false,
    showMarks: false,
});

const FLAG = {
    strip: 1,
    textOnly: 2,
    utf8: 4,
    reference: 8,
    windowRewrite: 16,
    showMarks: 32,
    noTemplates: 64,
    markCode: 128,
    words: 256,
};
const STATUS = ["done", "no-line", "out-of-memory", "bad-options", "failed", "utf-16", "utf-32", "no-words"];
const MESSAGE = {
    "no-line": "the file holds no line",
    "out-of-memory": "not enough memory for this page",
    "bad-options": "these options cannot go together",
    failed: "the conversion failed",
    "utf-16": "UTF-16 page: not converted",
    "utf-32": "UTF-32 page: not converted",
    "no-words": "the word mode is not loaded: await loadWords() first",
};

// A conversion that did not give a page: code is "no-line", "out-of-memory", "bad-options",
// "failed", "utf-16" or "utf-32" for a page in an encoding whose bytes the rules would corrupt,
// or "no-words" when the word mode (talvora-words.wasm) for the words option is not loaded or
// could not be.
export class ConversionError extends Error {
    constructor(code, message, options) {
        super(message ?? MESSAGE[code] ?? code, options);
        this.name = "ConversionError";
        this.code = code;
    }
}

// The option bits for the module, or a TypeError for an option it does not know or a set
// that cannot go together (the window's rewrite takes no option but the engine).
export function optionFlags(options = {}) {
    if (options === null || typeof options !== "object") throw new TypeError("options must be an object");
    for (const key of Object.keys(options))
        if (!(key in defaults)) throw new TypeError(`unknown option ${key}`);
    for (const key of Object.keys(defaults))
        if (key !== "engine" && options[key] !== undefined && typeof options[key] !== "boolean")
            throw new TypeError(`option ${key} must be true or false`);
    const engine = options.engine ?? defaults.engine;
    if (engine !== "compiled" && engine !== "reference")
        throw new TypeError(`engine must be "compiled" or "reference", not ${String(engine)}`);
    const set = (key) => options[key] ?? defaults[key];
    const windowRewrite = set("windowRewrite");
    const textChoices = ["strip", "utf8", "noTemplates", "markCode", "words"].filter(set);
    if (windowRewrite && (options.skipMarkup || textChoices.length))
        throw new TypeError(`windowRewrite cannot go with ${options.skipMarkup ? "skipMarkup" : textChoices.join(", ")}`);
    // Marks in markup are only the window's rewrite, as on the command line.
    if (!windowRewrite && options.skipMarkup === false)
        throw new TypeError("skipMarkup: false (marks in markup too) is the window's rewrite: windowRewrite: true");
    if (set("words") && set("strip")) throw new TypeError("strip and words cannot go together");
    let flags = windowRewrite ? FLAG.windowRewrite : FLAG.textOnly;
    for (const key of ["strip", "utf8", "noTemplates", "markCode", "words", "showMarks"])
        if (set(key)) flags |= FLAG[key];
    if (engine === "reference") flags |= FLAG.reference;
    return flags;
}

function asBytes(bytes) {
    if (bytes instanceof Uint8Array) return bytes;
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
    if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    throw new TypeError("a page is given as bytes (Uint8Array, ArrayBuffer or Buffer), not as a string");
}

// The module with the word mode, by default beside this file as talvora.wasm: ICU's Lao
// dictionary makes it two and a half times the size of talvora.wasm, which has every other mode.
const WORDS_WASM = new URL("./talvora-words.wasm", import.meta.url);

// One call of a module's talvora_convert: the converted page as a view of the module's
// memory, which the next conversion writes into again (and a growth of the memory detaches).
function resultIn(x, input, flags) {
    // Addresses above 2 GB come back from wasm as negative numbers.
    const at = x.talvora_alloc(input.length) >>> 0;
    if (at === 0) throw new ConversionError("out-of-memory");
    let status;
    try {
        new Uint8Array(x.memory.buffer, at, input.length).set(input);
        status = x.talvora_convert(at, input.length, flags);
    } finally {
        x.talvora_free(at);
    }
    if (status !== 0) throw new ConversionError(STATUS[status] ?? "failed");
    const data = x.talvora_result_data() >>> 0;
    const size = x.talvora_result_size() >>> 0;
    return new Uint8Array(x.memory.buffer, data, size);
}

function asTarget(target) {
    if (!(target instanceof Uint8Array)) throw new TypeError("the target of convertInto is a Uint8Array (or a Buffer)");
    return target;
}

// The result copied to the start of target: its length, or a RangeError, with nothing written,
// when target is shorter.
function copyInto(result, target) {
    if (result.length > target.length)
        throw new RangeError(`the converted page is ${result.length} bytes, the target ${target.length}: nothing written`);
    target.set(result);
    return result.length;
}

function started(instance) {
    instance.exports._initialize();
    return instance.exports;
}

// A converter over one instance of the module: convert() is synchronous. The words option
// converts in an instance of talvora-words.wasm, which loadWords() loads.
class Converter {
    #x;
    #words = null; // the exports of talvora-words.wasm once loaded
    #loadingWords = null;
    constructor(instance) {
        this.#x = started(instance);
    }

    get wordsLoaded() {
        return this.#words !== null;
    }

    // Loads the word mode once, from source (a URL or the bytes of talvora-words.wasm, or a
    // WebAssembly.Module), by default the file beside this one. A failure is a ConversionError
    // "no-words"; a later call tries again.
    async loadWords(source) {
        if (this.#words) return;
        this.#loadingWords ??= (async () => {
            try {
                this.#words = started(await WebAssembly.instantiate(await compiled(source ?? WORDS_WASM), imports));
            } catch (e) {
                throw new ConversionError("no-words", `the word mode could not be loaded: ${e?.message ?? e}`, { cause: e });
            }
        })();
        try {
            await this.#loadingWords;
        } finally {
            this.#loadingWords = null;
        }
    }

    convert(bytes, options = {}) {
        return this.#result(bytes, options).slice();
    }

    // The converted page written to the start of target, a Uint8Array kept from call to call
    // (a new array for each result costs more than the copy in a browser): its length.
    convertInto(bytes, options, target) {
        asTarget(target);
        return copyInto(this.#result(bytes, options), target);
    }

    #result(bytes, options) {
        const flags = optionFlags(options);
        const input = asBytes(bytes);
        if ((flags & FLAG.words) === 0) return resultIn(this.#x, input, flags);
        if (!this.#words) throw new ConversionError("no-words");
        return resultIn(this.#words, input, flags);
    }
}

const imports = {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
        proc_exit(code) {
            throw new Error(`the conversion module stopped (${code})`);
        },
    },
};

let loading = null;
let loaded = null;

async function wasmBytes(source) {
    if (source instanceof URL && source.protocol === "file:") {
        const { readFile } = await import("node:fs/promises");
        return readFile(source);
    }
    if (typeof source === "string" || source instanceof URL) {
        const response = await fetch(source);
        if (!response.ok) throw new Error(`cannot load ${source}: ${response.status} ${response.statusText}`.trimEnd());
        return new Uint8Array(await response.arrayBuffer());
    }
    return asBytes(source);
}

async function compiled(source) {
    return source instanceof WebAssembly.Module ? source : WebAssembly.compile(await wasmBytes(source));
}

// A converter over an instance of its own of the module: source is where talvora.wasm is (a
// URL or its bytes, or a WebAssembly.Module); by default the file beside this one.
export async function instantiate(source) {
    return new Converter(await WebAssembly.instantiate(await compiled(source ?? new URL("./talvora.wasm", import.meta.url)), imports));
}

// Loads the module once and gives its synchronous converter, the one convert() uses.
export async function load(source) {
    if (loaded) return loaded;
    loading ??= (async () => {
        loaded = await instantiate(source);
        return loaded;
    })();
    try {
        return await loading;
    } catch (e) {
        loading = null;
        throw e;
    }
}

// The converter when load() has finished, for synchronous use: convertSync(bytes, options).
export function convertSync(bytes, options = {}) {
    if (!loaded) throw new Error("call and await load() before convertSync()");
    return loaded.convert(bytes, options);
}

// Loads the word mode for the converter of load(): convert() does it itself the first time it
// is asked for words, convertSync() needs it done.
export async function loadWords(source) {
    await (await load()).loadWords(source);
}

// The converted page as a new Uint8Array.
export async function convert(bytes, options = {}) {
    optionFlags(options);
    const converter = await load();
    if (options.words) await converter.loadWords();
    return converter.convert(bytes, options);
}

// The converted page written to the start of target (a Uint8Array): its length. A RangeError,
// with nothing written, when target is shorter than the result.
export async function convertInto(bytes, options, target) {
    optionFlags(options);
    asTarget(target);
    const converter = await load();
    if (options?.words) await converter.loadWords();
    return converter.convertInto(bytes, options, target);
}
