// Talvora's conversion in WebAssembly: break marks (&#8203;) in the Lao text of HTML pages,
// the same bytes as talvora-cli. talvora.cjs is made from this file by web/build.mjs.

// The conversion a careful publisher expects: the page's text only, every other byte kept.
export const defaults = Object.freeze({
    skipMarkup: true,
    strip: false,
    utf8: false,
    engine: "compiled",
    windowRewrite: false,
    showMarks: false,
});

const FLAG = { strip: 1, skipMarkup: 2, utf8: 4, reference: 8, windowRewrite: 16, showMarks: 32 };
const STATUS = ["done", "no-line", "out-of-memory", "bad-options", "failed", "utf-16", "utf-32"];
const MESSAGE = {
    "no-line": "the file holds no line",
    "out-of-memory": "not enough memory for this page",
    "bad-options": "these options cannot go together",
    failed: "the conversion failed",
    "utf-16": "UTF-16 page: not converted",
    "utf-32": "UTF-32 page: not converted",
};

// A conversion that did not give a page: code is "no-line", "out-of-memory", "bad-options",
// "utf-16" or "utf-32" (a page in those encodings, which the conversion would corrupt), or
// "failed".
export class ConversionError extends Error {
    constructor(code) {
        super(MESSAGE[code] ?? code);
        this.name = "ConversionError";
        this.code = code;
    }
}

// The option bits for the module, or a TypeError for an option it does not know or a set
// that cannot go together (the window's rewrite is the whole page with CR LF line ends).
export function optionFlags(options = {}) {
    if (options === null || typeof options !== "object") throw new TypeError("options must be an object");
    for (const key of Object.keys(options))
        if (!(key in defaults)) throw new TypeError(`unknown option ${key}`);
    for (const key of ["skipMarkup", "strip", "utf8", "windowRewrite", "showMarks"])
        if (options[key] !== undefined && typeof options[key] !== "boolean")
            throw new TypeError(`option ${key} must be true or false`);
    const engine = options.engine ?? defaults.engine;
    if (engine !== "compiled" && engine !== "reference")
        throw new TypeError(`engine must be "compiled" or "reference", not ${String(engine)}`);
    const windowRewrite = options.windowRewrite ?? false;
    const skipMarkup = options.skipMarkup ?? !windowRewrite;
    const strip = options.strip ?? false;
    const utf8 = options.utf8 ?? false;
    if (windowRewrite && (skipMarkup || strip || utf8))
        throw new TypeError("windowRewrite cannot go with skipMarkup, strip or utf8");
    return (
        (strip ? FLAG.strip : 0) |
        (skipMarkup ? FLAG.skipMarkup : 0) |
        (utf8 ? FLAG.utf8 : 0) |
        (engine === "reference" ? FLAG.reference : 0) |
        (windowRewrite ? FLAG.windowRewrite : 0) |
        (options.showMarks ? FLAG.showMarks : 0)
    );
}

function asBytes(bytes) {
    if (bytes instanceof Uint8Array) return bytes;
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
    if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    throw new TypeError("a page is given as bytes (Uint8Array, ArrayBuffer or Buffer), not as a string");
}

// A converter over one instance of the module: convert() is synchronous.
class Converter {
    #x;
    constructor(instance) {
        this.#x = instance.exports;
        this.#x._initialize();
    }

    convert(bytes, options = {}) {
        const flags = optionFlags(options);
        const input = asBytes(bytes);
        const x = this.#x;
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
        try {
            const data = x.talvora_result_data() >>> 0;
            const size = x.talvora_result_size() >>> 0;
            return new Uint8Array(x.memory.buffer, data, size).slice();
        } finally {
            x.talvora_release();
        }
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
        if (!response.ok) throw new Error(`cannot load ${source}: ${response.status}`);
        return new Uint8Array(await response.arrayBuffer());
    }
    return asBytes(source);
}

// A converter over an instance of its own of the module: source is where talvora.wasm is (a
// URL or its bytes, or a WebAssembly.Module); by default the file beside this one.
export async function instantiate(source) {
    const from = source ?? new URL("./talvora.wasm", import.meta.url);
    const module = from instanceof WebAssembly.Module ? from : await WebAssembly.compile(await wasmBytes(from));
    return new Converter(await WebAssembly.instantiate(module, imports));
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

// The converted page as a new Uint8Array.
export async function convert(bytes, options = {}) {
    optionFlags(options);
    return (await load()).convert(bytes, options);
}
