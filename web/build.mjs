// Puts the web page and the npm package together from the built talvora.wasm:
//   node web/build.mjs WASM OUT
// OUT/site: the static page (served from any folder); OUT/npm: the package that npm pack packs.
// Both also get talvora-words.wasm from beside WASM, the module with the word mode, and the
// notices of ICU's Lao dictionary in it.
// fflate comes from web/node_modules (npm ci in web/), the package's lock fixes its version.
import { chmodSync, cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const [wasm, out] = process.argv.slice(2);
if (!wasm || !out) {
    console.error("usage: node web/build.mjs WASM OUT");
    process.exit(2);
}

// 1.00.0003 (CMakeLists.txt) is the npm version 1.0.3.
const versionText = readFileSync(join(here, "..", "CMakeLists.txt"), "utf8").match(/set\(TALVORA_VERSION_TEXT (\S+)\)/)[1];
const version = versionText.split(".").map(Number).join(".");

// The CommonJS form of talvora.mjs: the same code, with node's require for the file beside it.
function commonJs(esm) {
    const names = [];
    let cjs = esm.replace(/^export (const|class|async function|function) (\w+)/gm, (_, kind, name) => {
        names.push(name);
        return `${kind} ${name}`;
    });
    const swaps = [
        ['new URL("./talvora.wasm", import.meta.url)', 'require("node:url").pathToFileURL(require("node:path").join(__dirname, "talvora.wasm"))'],
        ['new URL("./talvora-words.wasm", import.meta.url)', 'require("node:url").pathToFileURL(require("node:path").join(__dirname, "talvora-words.wasm"))'],
        ['await import("node:fs/promises")', 'require("node:fs/promises")'],
        ["talvora.cjs is made from this file by web/build.mjs.", "Made from talvora.mjs by web/build.mjs."],
    ];
    for (const [from, to] of swaps) {
        if (!cjs.includes(from)) throw new Error(`talvora.mjs no longer holds ${from}`);
        cjs = cjs.replace(from, to);
    }
    if (/\bexport\b|import\.meta/.test(cjs.replace(/\/\/.*$/gm, ""))) throw new Error("talvora.mjs has an export the CommonJS form lacks");
    return `"use strict";\n${cjs}\nmodule.exports = { ${names.join(", ")} };\n`;
}

const esm = readFileSync(join(here, "npm", "talvora.mjs"), "utf8");
const wordsWasm = join(dirname(wasm), "talvora-words.wasm");
const wordsNotice = join(here, "..", "transform", "words", "NOTICE");
const site = join(out, "site");
const npm = join(out, "npm");
rmSync(site, { recursive: true, force: true });
rmSync(npm, { recursive: true, force: true });
mkdirSync(join(site, "vendor"), { recursive: true });
mkdirSync(npm, { recursive: true });

for (const f of ["index.html", "app.mjs", "worker.mjs", "labels.mjs", "style.css"]) cpSync(join(here, "page", f), join(site, f));
cpSync(join(here, "npm", "talvora.mjs"), join(site, "talvora.mjs"));
cpSync(wasm, join(site, "talvora.wasm"));
cpSync(wordsWasm, join(site, "talvora-words.wasm"));
cpSync(wordsNotice, join(site, "talvora-words-NOTICE.txt"));
const fflate = join(here, "node_modules", "fflate");
cpSync(join(fflate, "esm", "browser.js"), join(site, "vendor", "fflate.mjs"));
cpSync(join(fflate, "LICENSE"), join(site, "vendor", "fflate-LICENSE"));

cpSync(join(here, "npm", "talvora.mjs"), join(npm, "talvora.mjs"));
writeFileSync(join(npm, "talvora.cjs"), commonJs(esm));
for (const f of ["talvora.d.ts", "README.md"]) cpSync(join(here, "npm", f), join(npm, f));
cpSync(join(here, "npm", "talvora.d.ts"), join(npm, "talvora.d.cts"));
cpSync(join(here, "..", "LICENSE"), join(npm, "LICENSE"));
cpSync(wasm, join(npm, "talvora.wasm"));
cpSync(wordsWasm, join(npm, "talvora-words.wasm"));
cpSync(wordsNotice, join(npm, "talvora-words-NOTICE.txt"));
// The linker marks the module executable; it is data.
for (const dir of [site, npm]) for (const f of ["talvora.wasm", "talvora-words.wasm"]) chmodSync(join(dir, f), 0o644);
const manifest = JSON.parse(readFileSync(join(here, "npm", "package.json"), "utf8"));
manifest.version = version;
writeFileSync(join(npm, "package.json"), JSON.stringify(manifest, null, 2) + "\n");
console.log(`web: ${site} and ${npm} (talvora ${version})`);
