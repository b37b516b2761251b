/** The conversion's options; every one left out takes its value from `defaults`. */
export interface Options {
    /** Change only the page's text: never tags, attributes, comments, script, style, textarea or title (default true; false when windowRewrite is set). */
    skipMarkup?: boolean;
    /** Remove every break mark (&#8203;, &#x200B;, &ZeroWidthSpace;, U+200B) instead of placing marks. */
    strip?: boolean;
    /** Also take Lao and U+200B written as UTF-8 characters, and write them as UTF-8 characters. */
    utf8?: boolean;
    /** "compiled" (default) or "reference" (the 155 rules as literal passes): both give the same bytes. */
    engine?: "compiled" | "reference";
    /** The desktop window's rewrite: the whole page, every line ending in CR LF. Goes with no other option but engine. */
    windowRewrite?: boolean;
    /** The converted text with Lao as characters and each mark as "|", as talvora-cli --show-marks prints it. */
    showMarks?: boolean;
}

/** The options used when none is given: the text only, every other byte kept. */
export declare const defaults: Readonly<Required<Options>>;

/** A page the conversion could not give. */
export declare class ConversionError extends Error {
    readonly code: "no-line" | "out-of-memory" | "bad-options" | "utf-16" | "utf-32" | "failed";
}

/** A page's bytes: a Uint8Array (Buffer too), another typed array or an ArrayBuffer. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

export interface Converter {
    /** The converted page as a new Uint8Array; throws ConversionError or TypeError. */
    convert(bytes: Bytes, options?: Options): Uint8Array;
}

/** A converter over an instance of its own of talvora.wasm (from source, or the file beside this module). */
export declare function instantiate(source?: string | URL | Bytes | WebAssembly.Module): Promise<Converter>;

/** Loads talvora.wasm once (from source, or the file beside this module) and gives the synchronous converter. */
export declare function load(source?: string | URL | Bytes | WebAssembly.Module): Promise<Converter>;

/** The converted page, converted synchronously; load() must have finished first. */
export declare function convertSync(bytes: Bytes, options?: Options): Uint8Array;

/** The converted page as a new Uint8Array. */
export declare function convert(bytes: Bytes, options?: Options): Promise<Uint8Array>;

/** The module's option bits for options; throws TypeError for an unknown option or a set that cannot go together. */
export declare function optionFlags(options?: Options): number;
