// node bench/web_bench.mjs SITE PAGE UTF8PAGE SMALLPAGE NATIVE.json: the WebAssembly module in
// Debian's chromium (and in node) against the native figures of NATIVE.json, per mode; the
// module's size gzipped; the time from dropping SMALLPAGE on the page to its log line.
// Run by bench/web_bench.sh, which builds everything first.
import { mkdtempSync, readFileSync, rmSync, symlinkSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";

const [site, page, utf8Page, smallPage, nativeFile] = process.argv.slice(2).map((p) => resolve(p));
const require = createRequire(join(resolve("web"), "package.json"));
const { chromium } = require("playwright-core");
const { serve } = await import(pathToFileURL(resolve("web/tests/serve.mjs")));

const RUNS = 10;
const MODES = {
    cli: { file: page, options: {} },
    "cli-utf8": { file: utf8Page, options: { utf8: true } },
    "cli-strip": { file: page, options: { strip: true } },
};
const native = JSON.parse(readFileSync(nativeFile, "utf8"));

// One folder to serve: the page's files and the pages measured, by link.
const root = mkdtempSync(join(tmpdir(), "talvora-web-bench-"));
for (const f of ["index.html", "app.mjs", "worker.mjs", "labels.mjs", "style.css", "talvora.mjs", "talvora.wasm", "talvora-words.wasm", "vendor"])
    symlinkSync(join(site, f), join(root, f));
for (const f of new Set([page, utf8Page, smallPage])) symlinkSync(f, join(root, basename(f)));
const server = await serve(root);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });

// The best of RUNS conversions of one page, in MB/s of input, after one to warm up.
async function speedIn(convertOnce, bytes) {
    convertOnce();
    let best = Infinity;
    for (let i = 0; i < RUNS; ++i) {
        const start = performance.now();
        await convertOnce();
        best = Math.min(best, performance.now() - start);
    }
    return bytes / (best / 1000) / 1e6;
}

try {
    const tab = await browser.newPage();
    await tab.goto(`${server.url}/`);
    // The module's own call, without the package's copies in and out: the engine's speed. The
    // bits are talvora_convert's (web/conversion_entry.cpp).
    const FLAGS = { cli: 2, "cli-utf8": 2 | 4, "cli-strip": 2 | 1 };
    const rawIn = async (page, mode) => {
        const { file } = MODES[mode];
        const script = async ({ name, flags, runs }) => {
            const fetched = await (await fetch(`/${name}`)).arrayBuffer();
            const wasm = await (await fetch("/talvora.wasm")).arrayBuffer();
            const { instance } = await WebAssembly.instantiate(wasm, {
                env: { emscripten_notify_memory_growth() {} },
                wasi_snapshot_preview1: { proc_exit() {} },
            });
            const x = instance.exports;
            x._initialize();
            const bytes = new Uint8Array(fetched);
            const at = x.talvora_alloc(bytes.length) >>> 0;
            new Uint8Array(x.memory.buffer, at, bytes.length).set(bytes);
            x.talvora_convert(at, bytes.length, flags);
            let best = Infinity;
            for (let i = 0; i < runs; ++i) {
                const start = performance.now();
                x.talvora_convert(at, bytes.length, flags);
                best = Math.min(best, performance.now() - start);
            }
            return bytes.length / (best / 1000) / 1e6;
        };
        return page.evaluate(script, { name: basename(file), flags: FLAGS[mode], runs: RUNS });
    };
    const chromiumRaw = {};
    for (const mode of Object.keys(MODES)) chromiumRaw[mode] = await rawIn(tab, mode);
    const chromiumSpeed = {};
    for (const [mode, { file, options }] of Object.entries(MODES)) {
        chromiumSpeed[mode] = await tab.evaluate(
            async ({ name, options, runs }) => {
                const t = await import("/talvora.mjs");
                const converter = await t.load();
                const bytes = new Uint8Array(await (await fetch(`/${name}`)).arrayBuffer());
                converter.convert(bytes, options);
                let best = Infinity;
                for (let i = 0; i < runs; ++i) {
                    const start = performance.now();
                    converter.convert(bytes, options);
                    best = Math.min(best, performance.now() - start);
                }
                return bytes.length / (best / 1000) / 1e6;
            },
            { name: basename(file), options, runs: RUNS },
        );
    }
    // The package's convertInto, into a target kept from run to run: no new array per result.
    const chromiumInto = {};
    for (const [mode, { file, options }] of Object.entries(MODES)) {
        chromiumInto[mode] = await tab.evaluate(
            async ({ name, options, runs }) => {
                const t = await import("/talvora.mjs");
                const converter = await t.load();
                const bytes = new Uint8Array(await (await fetch(`/${name}`)).arrayBuffer());
                const target = new Uint8Array(converter.convert(bytes, options).length);
                converter.convertInto(bytes, options, target);
                let best = Infinity;
                for (let i = 0; i < runs; ++i) {
                    const start = performance.now();
                    converter.convertInto(bytes, options, target);
                    best = Math.min(best, performance.now() - start);
                }
                return bytes.length / (best / 1000) / 1e6;
            },
            { name: basename(file), options, runs: RUNS },
        );
    }
    const t = await import(pathToFileURL(join(site, "talvora.mjs")));
    const converter = await t.load(new URL(pathToFileURL(join(site, "talvora.wasm"))));
    const nodeSpeed = {};
    for (const [mode, { file, options }] of Object.entries(MODES)) {
        const bytes = readFileSync(file);
        nodeSpeed[mode] = await speedIn(() => converter.convert(bytes, options), bytes.length);
    }

    // The first result for a dropped page: from the drop to its log line, the page open and its
    // module ready ("ready"), and dropped as soon as the page's script ran ("opening").
    const small = readFileSync(smallPage).toString("base64");
    const firstResult = {};
    for (const when of ["opening", "ready"]) {
        const times = [];
        for (let i = 0; i < 5; ++i) {
            const context = await browser.newContext();
            const p = await context.newPage();
            await p.goto(`${server.url}/`, { waitUntil: "domcontentloaded" });
            if (when === "ready") await p.waitForSelector("html[data-converter=ready]");
            times.push(
                await p.evaluate(async (base64) => {
                    const file = new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], "page.html");
                    const log = document.getElementById("log");
                    const done = new Promise((resolve) =>
                        new MutationObserver(() => {
                            if ([...log.children].some((li) => li.textContent.startsWith("page.html inserted"))) resolve(performance.now());
                        }).observe(log, { childList: true }),
                    );
                    const start = performance.now();
                    const transfer = new DataTransfer();
                    transfer.items.add(file);
                    document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
                    await new Promise((r) => {
                        const wait = () => (document.getElementById("convert").disabled ? setTimeout(wait, 0) : r());
                        wait();
                    });
                    document.getElementById("convert").click();
                    return (await done) - start;
                }, small),
            );
            await context.close();
        }
        times.sort((a, b) => a - b);
        firstResult[when] = times;
    }

    const wasm = readFileSync(join(site, "talvora.wasm"));
    const wordsWasm = readFileSync(join(site, "talvora-words.wasm"));
    const loader = readFileSync(join(site, "talvora.mjs"));
    console.log(`pages: ${basename(page)} ${readFileSync(page).length} bytes, ${basename(utf8Page)} ${readFileSync(utf8Page).length} bytes (for utf8)`);
    console.log(`chromium ${browser.version()}, node ${process.version}; best of ${RUNS} runs, MB/s of input`);
    console.log("chromium: the package's convert (copies in and out included); into: its convertInto, a kept target; module: the module's own call");
    console.log("mode         native  chromium  ratio    into  ratio  module  ratio    node  ratio");
    const cell = (x, n) => `${x.toFixed(0).padStart(7)} ${(x / n).toFixed(2).padStart(6)}`;
    for (const mode of Object.keys(MODES)) {
        const n = native[mode];
        console.log(`${mode.padEnd(11)} ${n.toFixed(0).padStart(7)}  ${cell(chromiumSpeed[mode], n)} ${cell(chromiumInto[mode], n)} ${cell(chromiumRaw[mode], n)} ${cell(nodeSpeed[mode], n)}`);
    }
    const sized = (name, bytes) => `${name}: ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} gzipped`;
    console.log(`${sized("talvora.wasm", wasm)}; ${sized("talvora.mjs", loader)}; the word mode's ${sized("talvora-words.wasm", wordsWasm)}`);
    for (const [when, times] of Object.entries(firstResult))
        console.log(`first result for a dropped ${readFileSync(smallPage).length}-byte page, ${when}: ${times.map((x) => x.toFixed(1)).join(" ")} ms (median ${times[2].toFixed(1)})`);
} finally {
    await browser.close();
    await server.close();
    rmSync(root, { recursive: true, force: true });
}
