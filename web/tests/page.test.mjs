// The page in Debian's chromium through playwright-core: served on 127.0.0.1, pages given by
// the file input, a drop and a folder, and every download compared with talvora-cli.
// TALVORA_SITE: the built page (build-web/site); TALVORA_SHOTS: where the screenshots go;
// TALVORA_SMALL_WASM: the module with at most 64 MB of memory.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";

import { unzipSync } from "fflate";
import { chromium } from "playwright-core";

import { OPTION_SETS, describeOptions, generatedPage, nativeResult, testPages } from "./pages.mjs";
import { serve } from "./serve.mjs";

const site = process.env.TALVORA_SITE;
const shots = process.env.TALVORA_SHOTS;
assert.ok(site && shots && process.env.TALVORA_SMALL_WASM, "TALVORA_SITE, TALVORA_SHOTS and TALVORA_SMALL_WASM are set");

let server, browser, work;
const pages = testPages();

before(async () => {
    server = await serve(site);
    browser = await chromium.launch({
        executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
        args: ["--no-sandbox", "--disable-dev-shm-usage"],
    });
    work = mkdtempSync(join(tmpdir(), "talvora-page-"));
});

after(async () => {
    await browser?.close();
    await server?.close();
    if (work) rmSync(work, { recursive: true, force: true });
});

function writePages(folder, files) {
    const paths = [];
    for (const [name, bytes] of Object.entries(files)) {
        const path = join(work, folder, name);
        mkdirSync(dirname(path), { recursive: true });
        writeFileSync(path, bytes);
        paths.push(path);
    }
    return paths;
}

async function openPage(contextOptions = {}) {
    const context = await browser.newContext({ acceptDownloads: true, locale: "en-GB", ...contextOptions });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e));
    await page.goto(`${server.url}/`);
    await page.waitForSelector("html[data-converter=ready]");
    return { context, page, errors };
}

const TEXT_OPTIONS = ["strip", "utf8", "noTemplates", "markCode", "words"];
const textOptions = (on = {}) => ({ strip: false, utf8: false, noTemplates: false, markCode: false, words: false, engine: "compiled", ...on });

async function setOptions(page, o) {
    await page.check(`input[name=mode][value=${o.windowRewrite ? "window" : "text"}]`);
    if (!o.windowRewrite) {
        // Cleared first: strip and words each disable the other while checked.
        for (const id of TEXT_OPTIONS) if (!o[id]) await page.setChecked(`#${id}`, false);
        for (const id of TEXT_OPTIONS) if (o[id]) await page.setChecked(`#${id}`, true);
    }
    await page.selectOption("#engine", o.engine);
}

async function convert(page) {
    await page.click("#convert");
    await page.waitForFunction(() => document.getElementById("summary").textContent !== "");
    return page.$$eval("#log li", (items) => items.map((li) => li.firstChild.textContent));
}

async function downloaded(page, click) {
    const [download] = await Promise.all([page.waitForEvent("download"), click()]);
    return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

async function zipOfAll(page) {
    const { name, bytes } = await downloaded(page, () => page.click("#download-all"));
    assert.equal(name, "talvora-pages.zip");
    return Object.fromEntries(Object.entries(unzipSync(bytes)).map(([path, b]) => [path, Buffer.from(b)]));
}

const REASONS = { "no-line": "the file holds no line", "utf-16": "UTF-16 page: not converted", "utf-32": "UTF-32 page: not converted" };

// The log, the zip and the single download of one page against talvora-cli.
function checkRun(files, options, log, zip, prefix = "") {
    const what = describeOptions(options);
    let errors = 0;
    for (const [name, bytes] of Object.entries(files)) {
        const native = nativeResult(bytes, options);
        const path = prefix + name;
        if (native.ok) {
            assert.ok(log.includes(`${path} inserted`), `${path} with ${what}: ${log.join(" | ")}`);
            assert.deepEqual(zip[path], native.bytes, `${path} in the zip with ${what}`);
        } else {
            ++errors;
            assert.ok(log.includes(`${path} not inserted: ${REASONS[native.code]}`), `${path} with ${what}: ${log.join(" | ")}`);
            assert.equal(zip[path], undefined, `${path} with ${what}`);
        }
    }
    const n = Object.keys(files).length;
    assert.equal(log.at(-1), errors ? `${n - errors} files inserted, ${errors} files error` : `${n} files inserted`, what);
    assert.equal(Object.keys(zip).length, n - errors, what);
}

test("the file input: in every option set the zip and a single download hold talvora-cli's bytes", async () => {
    const { context, page, errors } = await openPage();
    await page.setInputFiles("#files", writePages("input", pages));
    const single = "generated-11.html";
    for (const options of OPTION_SETS) {
        await setOptions(page, options);
        const log = await convert(page);
        checkRun(pages, options, log, await zipOfAll(page));
        const { name, bytes } = await downloaded(page, () =>
            page.locator("#log li", { hasText: `${single} inserted` }).getByRole("button", { name: "Download" }).click(),
        );
        assert.equal(name, single);
        assert.deepEqual(bytes, nativeResult(pages[single], options).bytes, `${single} alone with ${describeOptions(options)}`);
    }
    // Choosing the same file again is seen: the input is cleared after each choice.
    await page.setInputFiles("#files", [join(work, "input", single)]);
    await page.setInputFiles("#files", [join(work, "input", single)]);
    assert.equal(await page.textContent("#chosen"), "1 pages chosen");
    assert.deepEqual(errors, []);
    await context.close();
});

test("a drop of pages and another file: the pages converted, the other file skipped", async () => {
    const { context, page, errors } = await openPage();
    const files = { "dropped-a.html": generatedPage(31, 300), "dropped-b.HTM": generatedPage(32, 300) };
    const given = Object.entries({ ...files, "notes.txt": Buffer.from("&#3713;&#3762;&#3737;") }).map(([name, b]) => [name, b.toString("base64")]);
    await page.evaluate((list) => {
        const transfer = new DataTransfer();
        for (const [name, base64] of list)
            transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
        const drop = document.getElementById("drop");
        drop.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        drop.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, given);
    await page.waitForFunction(() => document.getElementById("chosen").textContent === "2 pages chosen");
    const options = textOptions();
    const log = await convert(page);
    assert.ok(log.includes("notes.txt skipped: not an .html or .htm page"), log.join(" | "));
    checkRun(files, options, log, await zipOfAll(page));
    assert.deepEqual(errors, []);
    await context.close();
});

test("a folder: its pages in the zip under the same folders, hidden folders and other files left out", async () => {
    const { context, page, errors } = await openPage();
    const tree = {
        "index.html": generatedPage(41, 200),
        "news/today.htm": generatedPage(42, 200),
        "news/old/2019.html": generatedPage(43, 200),
        "news/readme.txt": Buffer.from("&#3713;&#3762;&#3737;"),
        ".git/page.html": Buffer.from("&#3713;&#3762;&#3737;"),
    };
    writePages("folder/site", tree);
    await page.setInputFiles("#folder", join(work, "folder", "site"));
    await page.waitForFunction(() => document.getElementById("chosen").textContent === "3 pages chosen");
    const options = textOptions({ utf8: true, markCode: true });
    await setOptions(page, options);
    const log = await convert(page);
    const pagesOnly = Object.fromEntries(Object.entries(tree).filter(([p]) => /\.html?$/.test(p) && !p.startsWith(".")));
    checkRun(pagesOnly, options, log, await zipOfAll(page), "site/");
    assert.deepEqual(errors, []);
    await context.close();
});

test("the preview shows the converted page as talvora-cli --show-marks does", async () => {
    const { context, page, errors } = await openPage();
    // Begun with markup, so that it is not taken for UTF-16 by chance.
    const files = { "shown.html": Buffer.concat([Buffer.from("<p>"), generatedPage(51, 400)]) };
    await page.setInputFiles("#files", writePages("preview", files));
    for (const options of [
        textOptions(),
        textOptions({ utf8: true, noTemplates: true, engine: "reference" }),
        textOptions({ words: true }),
    ]) {
        await setOptions(page, options);
        await convert(page);
        await page.locator("#log li", { hasText: "shown.html inserted" }).getByRole("button", { name: "Preview" }).click();
        await page.waitForFunction(() => !document.getElementById("preview").textContent.startsWith("Working"));
        let native = nativeResult(files["shown.html"], options, { showMarks: true }).bytes;
        // talvora-cli ends what it prints with a line end; the preview shows the page as it is.
        const own = nativeResult(files["shown.html"], { ...options }).bytes;
        if (own.at(-1) !== 0x0a) native = native.subarray(0, native.length - 1);
        assert.equal(await page.textContent("#preview"), new TextDecoder().decode(native), describeOptions(options));
    }
    assert.deepEqual(errors, []);
    await context.close();
});

test("a 10 MB page and a page that fails: a clear line for the one, the others go on", async () => {
    const { context, page, errors } = await openPage();
    const big = Buffer.concat(Array.from({ length: 18 }, (_, i) => generatedPage(61 + i, 25000)));
    assert.ok(big.length > 10_000_000, `${big.length} bytes`);
    const files = {
        "a-big.html": big,
        "b-empty.html": Buffer.alloc(0),
        "c-markup.html": pages["markup.html"],
        "d-utf-16.html": pages["utf-16.html"],
    };
    await page.setInputFiles("#files", writePages("big", files));
    const options = { windowRewrite: true, engine: "compiled" };
    await setOptions(page, options);
    const log = await convert(page);
    checkRun(files, options, log, await zipOfAll(page));
    const { bytes } = await downloaded(page, () =>
        page.locator("#log li", { hasText: "a-big.html inserted" }).getByRole("button", { name: "Download" }).click(),
    );
    assert.deepEqual(bytes, nativeResult(big, options).bytes);
    assert.deepEqual(errors, []);
    await context.close();
});

test("a page too large for the module's memory: its line says so and the next page is converted", async () => {
    // The page served with the module of at most 64 MB of memory (TALVORA_SMALL_WASM).
    const root = join(work, "small-site");
    mkdirSync(root);
    for (const f of readdirSync(site)) symlinkSync(f === "talvora.wasm" ? process.env.TALVORA_SMALL_WASM : join(site, f), join(root, f));
    const small = await serve(root);
    try {
        const context = await browser.newContext({ acceptDownloads: true, locale: "en-GB" });
        const page = await context.newPage();
        await page.goto(`${small.url}/`);
        await page.waitForSelector("html[data-converter=ready]");
        const files = { "a-too-large.html": Buffer.from("&#3713;&#3762;&#3737; ".repeat(1_200_000)), "b-next.html": pages["generated-11.html"] };
        await page.setInputFiles("#files", writePages("small", files));
        await setOptions(page, textOptions());
        const log = await convert(page);
        assert.ok(log.includes("a-too-large.html not inserted: not enough memory for this page"), log.join(" | "));
        assert.ok(log.includes("b-next.html inserted"), log.join(" | "));
        assert.equal(log.at(-1), "1 files inserted, 1 files error");
        const zip = await zipOfAll(page);
        assert.deepEqual(Object.keys(zip), ["b-next.html"]);
        assert.deepEqual(zip["b-next.html"], nativeResult(files["b-next.html"], textOptions()).bytes);
        await context.close();
    } finally {
        await small.close();
    }
});

test("the word mode's module is fetched only when words are first asked for; when it cannot be, each page's line says so and a later run loads it", async () => {
    // The page served without talvora-words.wasm at first.
    const root = join(work, "words-site");
    mkdirSync(root);
    for (const f of readdirSync(site)) if (f !== "talvora-words.wasm") symlinkSync(join(site, f), join(root, f));
    const seen = [];
    const served = await serve(root, { seen });
    try {
        const context = await browser.newContext({ acceptDownloads: true, locale: "en-GB" });
        const page = await context.newPage();
        await page.goto(`${served.url}/`);
        await page.waitForSelector("html[data-converter=ready]");
        const files = { "a-page.html": pages["generated-11.html"], "b-page.html": pages["markup.html"] };
        await page.setInputFiles("#files", writePages("words", files));
        for (const options of [textOptions(), textOptions({ strip: true }), { windowRewrite: true, engine: "compiled" }]) {
            await setOptions(page, options);
            checkRun(files, options, await convert(page), await zipOfAll(page));
        }
        assert.ok(!seen.includes("/talvora-words.wasm"), `fetched before the word mode was asked for: ${seen.join(" ")}`);
        const words = textOptions({ words: true });
        await setOptions(page, words);
        const log = await convert(page);
        for (const name of Object.keys(files))
            assert.ok(log.some((line) => line.startsWith(`${name} not inserted: the word mode could not be loaded (`) && line.includes("404")), log.join(" | "));
        assert.equal(log.at(-1), "0 files inserted, 2 files error");
        assert.ok(seen.includes("/talvora-words.wasm"), seen.join(" "));
        symlinkSync(join(site, "talvora-words.wasm"), join(root, "talvora-words.wasm"));
        checkRun(files, words, await convert(page), await zipOfAll(page));
        await context.close();
    } finally {
        await served.close();
    }
});

test("the package in chromium: convertInto writes talvora-cli's bytes into a kept target", async () => {
    const { context, page } = await openPage();
    try {
        // Growing: the target made for the first is too short for the next.
        const names = ["no-line-end.html", "mixed.html", "generated-12.html", "markup.html"];
        for (const options of [{}, { utf8: true }, { strip: true }, { windowRewrite: true }]) {
            const results = await page.evaluate(
                async ({ list, options }) => {
                    const t = await import("/talvora.mjs");
                    const converter = await t.load();
                    let target = new Uint8Array(16);
                    const out = [];
                    for (const base64 of list) {
                        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
                        let size;
                        try {
                            size = converter.convertInto(bytes, options, target);
                        } catch (e) {
                            if (!(e instanceof RangeError)) throw e;
                            target = new Uint8Array(converter.convert(bytes, options).length);
                            size = converter.convertInto(bytes, options, target);
                        }
                        let text = "";
                        for (const b of target.subarray(0, size)) text += String.fromCharCode(b);
                        out.push(btoa(text));
                    }
                    return out;
                },
                { list: names.map((n) => pages[n].toString("base64")), options },
            );
            names.forEach((name, k) =>
                assert.deepEqual(Buffer.from(results[k], "base64"), nativeResult(pages[name], options).bytes, `${name} with ${describeOptions(options)}`),
            );
        }
    } finally {
        await context.close();
    }
});

test("once loaded the page converts offline", async () => {
    const { context, page, errors } = await openPage();
    await context.setOffline(true);
    const files = { "offline.html": pages["markup.html"] };
    await page.setInputFiles("#files", writePages("offline", files));
    const log = await convert(page);
    checkRun(files, textOptions(), log, await zipOfAll(page));
    assert.deepEqual(errors, []);
    await context.close();
});

const CONTROLS = ["#lang-en", "#lang-lo", "#drop", "#files", "#folder", "input[name=mode][value=text]", "#strip", "#utf8", "#noTemplates", "#markCode", "#words", "#engine", "#convert", "#download-all"];

async function checkControls(page, name) {
    mkdirSync(shots, { recursive: true });
    const file = join(shots, `${name}.png`);
    await page.screenshot({ path: file, fullPage: true });
    const png = readFileSync(file);
    assert.equal(png.subarray(1, 4).toString(), "PNG", file);
    const width = png.readUInt32BE(16);
    for (const selector of CONTROLS) {
        // The file inputs are drawn as their labels.
        const shown = selector === "#files" || selector === "#folder" ? `label:has(${selector})` : selector;
        const box = await page.locator(shown).boundingBox();
        assert.ok(box && box.width > 0 && box.height > 0, `${selector} is not drawn in ${name}`);
        assert.ok(box.x >= 0 && box.x + box.width <= width + 1, `${selector} is outside the screenshot ${name}`);
    }
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.equal(overflow, 0, `${name} scrolls sideways`);
}

test("the controls: drawn on a desktop and a phone, reached with the keyboard, in English and Lao", async () => {
    const desktop = await openPage({ viewport: { width: 1280, height: 900 } });
    await checkControls(desktop.page, "page");
    // Tab reaches every control, in the order of the page.
    const reached = new Set();
    for (let i = 0; i < 30; ++i) {
        await desktop.page.keyboard.press("Tab");
        reached.add(await desktop.page.evaluate(() => document.activeElement.id || document.activeElement.name));
    }
    for (const id of ["lang-en", "lang-lo", "drop", "files", "folder", "mode", "strip", "utf8", "noTemplates", "markCode", "words", "engine"])
        assert.ok(reached.has(id), `Tab does not reach ${id}: ${[...reached].join(" ")}`);
    // The drop area opens the file chooser from the keyboard.
    await desktop.page.evaluate(() => {
        const input = document.getElementById("files");
        input.click = () => (document.documentElement.dataset.chooserOpened = "yes");
    });
    await desktop.page.focus("#drop");
    await desktop.page.keyboard.press("Enter");
    await desktop.page.waitForSelector("html[data-chooser-opened=yes]");
    await desktop.page.click("#lang-lo");
    assert.equal(await desktop.page.textContent("#convert"), "ແປງ");
    assert.equal(await desktop.page.getAttribute("html", "lang"), "lo");
    await checkControls(desktop.page, "page-lo");
    assert.deepEqual(desktop.errors, []);
    await desktop.context.close();

    const phone = await openPage({ viewport: { width: 360, height: 740 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    await checkControls(phone.page, "page-phone");
    for (const selector of ["#convert", "#download-all", "label:has(#files)"]) {
        const box = await phone.page.locator(selector).boundingBox();
        assert.ok(box.height >= 40, `${selector} is ${box.height} px high on a phone`);
    }
    assert.deepEqual(phone.errors, []);
    await phone.context.close();
});
