/** The conversion's options; every one left out takes its value from `defaults`. */
export interface Options {
    /** Change only the page's text, as talvora-cli does: the default and the only choice besides windowRewrite (false is accepted with windowRewrite only). */
    skipMarkup?: boolean;
    /** talvora-cli --strip: remove every break mark (&#8203;, &#x200B;, &ZeroWidthSpace;, U+200B) instead of placing marks. */
    strip?: boolean;
    /** talvora-cli --utf8: write the Lao of the text and its marks as UTF-8 characters (not in a page declared in another encoding). */
    utf8?: boolean;
    /** talvora-cli --no-templates: read {{ }}, {% %}, {# #}, <% %>, <?php ?> and front matter as text. */
    noTemplates?: boolean;
    /** talvora-cli --mark-code: also mark the text of pre, code, kbd, samp and option. */
    markCode?: boolean;
    /** talvora-cli --words: marks at the word boundaries of ICU's Lao dictionary instead of the rules' marks (not with strip). */
    words?: boolean;
    /** "compiled" (default) or "reference" (the 155 rules as literal passes): both give the same bytes. */
    engine?: "compiled" | "reference";
    /** talvora-cli --as-window, the desktop window's rewrite: the whole page, every line ending in CR LF. Goes with no other option but engine and showMarks. */
    windowRewrite?: boolean;
    /** The converted text with Lao as characters and each mark as "|", as talvora-cli --show-marks prints it. */
    showMarks?: boolean;
}

/** The options used when none is given: talvora-cli's default, the text only in each page's own spelling, every other byte kept. */
export declare const defaults: Readonly<Required<Options>>;

/** A page the conversion could not give. */
export declare class ConversionError extends Error {
    /** "no-words": the words option before loadWords() (convertSync, Converter.convert), or talvora-words.wasm could not be loaded. */
    readonly code: "no-line" | "out-of-memory" | "bad-options" | "failed" | "utf-16" | "utf-32" | "no-words";
}

/** A page's bytes: a Uint8Array (Buffer too), another typed array or an ArrayBuffer. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

export interface Converter {
    /** The converted page as a new Uint8Array; throws ConversionError or TypeError. The words option needs loadWords() first. */
    convert(bytes: Bytes, options?: Options): Uint8Array;
    /** The converted page written to the start of target (kept from call to call, which saves allocating a new array per result): its length in bytes. Throws RangeError, with nothing written, when target is shorter than the result; ConversionError or TypeError as convert does. */
    convertInto(bytes: Bytes, options: Options | undefined, target: Uint8Array): number;
    /** Loads the word mode, talvora-words.wasm (from source, or the file beside this module), once; a failure is a ConversionError "no-words". */
    loadWords(source?: string | URL | Bytes | WebAssembly.Module): Promise<void>;
    /** Whether loadWords() has loaded the word mode. */
    readonly wordsLoaded: boolean;
}

/** A converter over an instance of its own of talvora.wasm (from source, or the file beside this module). */
export declare function instantiate(source?: string | URL | Bytes | WebAssembly.Module): Promise<Converter>;

/** Loads talvora.wasm once (from source, or the file beside this module) and gives the synchronous converter. */
export declare function load(source?: string | URL | Bytes | WebAssembly.Module): Promise<Converter>;

/** Loads the word mode for the converter of load(); convert() loads it itself when first asked for words. */
export declare function loadWords(source?: string | URL | Bytes | WebAssembly.Module): Promise<void>;

/** The converted page, converted synchronously; load() must have finished first, and loadWords() for the words option. */
export declare function convertSync(bytes: Bytes, options?: Options): Uint8Array;

/** The converted page as a new Uint8Array. */
export declare function convert(bytes: Bytes, options?: Options): Promise<Uint8Array>;

/** The converted page written to the start of target: its length in bytes; rejects with RangeError, nothing written, when target is shorter than the result. */
export declare function convertInto(bytes: Bytes, options: Options | undefined, target: Uint8Array): Promise<number>;

/** The module's option bits for options; throws TypeError for an unknown option or a set that cannot go together. */
export declare function optionFlags(options?: Options): number;
