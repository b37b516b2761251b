// The page: choosing pages, the options, the log, downloads and the preview. The conversion
// itself runs in worker.mjs.
import { LABELS, format } from "./labels.mjs";

const $ = (id) => document.getElementById(id);
const PREVIEW_BYTES = 1 << 20;

let lang = (navigator.language || "").toLowerCase().startsWith("lo") ? "lo" : "en";
let chosen = []; // {path, file}
let results = []; // {path, bytes} of the last run, in the order of the log
let skipped = []; // names dropped or picked that are not pages
let running = false; // one run at a time: pages chosen during a run wait for the next

const t = (key, ...args) => format(LABELS[lang][key] ?? LABELS.en[key], ...args);

function applyLanguage() {
    document.documentElement.lang = lang;
    for (const el of document.querySelectorAll("[data-label]")) el.textContent = t(el.dataset.label);
    $("lang-en").setAttribute("aria-pressed", String(lang === "en"));
    $("lang-lo").setAttribute("aria-pressed", String(lang === "lo"));
    showChosen();
}

// --- The worker ------------------------------------------------------------------------------
let worker = null;
let pending = new Map();
let nextId = 1;

function startWorker() {
    worker = new Worker(new URL("./worker.mjs", import.meta.url), { type: "module" });
    worker.onmessage = ({ data }) => {
        if (data.id === 0) {
            if (data.ok) document.documentElement.dataset.converter = "ready";
            else logLine(t("loadFailed", data.message), "error");
            return;
        }
        const job = pending.get(data.id);
        pending.delete(data.id);
        if (job) job(data);
    };
    // A worker that dies (the browser took its memory) fails what it had; a new one goes on.
    worker.onerror = (event) => {
        event.preventDefault();
        const jobs = [...pending.values()];
        pending = new Map();
        worker.terminate();
        startWorker();
        for (const job of jobs) job({ ok: false, code: "failed", message: event.message || "" });
    };
}

function ask(message, transfer = []) {
    return new Promise((resolve) => {
        const id = nextId++;
        pending.set(id, resolve);
        worker.postMessage({ id, ...message }, transfer);
    });
}

// --- Choosing pages ---------------------------------------------------------------------------
const isPage = (name) => /\.html?$/i.test(name);
const hidden = (path) => path.split("/").some((part) => part.startsWith("."));

function choose(list) {
    chosen = [];
    skipped = [];
    for (const { path, file } of list) {
        if (isPage(path) && !hidden(path)) chosen.push({ path, file });
        else if (!hidden(path)) skipped.push(path);
    }
    chosen.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    showChosen();
}

function showChosen() {
    $("convert").disabled = running || chosen.length === 0;
    $("chosen").textContent = chosen.length === 0 ? "" : t("chosen", chosen.length);
}

function fromInput(input) {
    const list = [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
    // Cleared, or choosing the same files again would not be seen.
    input.value = "";
    choose(list);
}

function readEntries(reader) {
    return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

async function walk(entry, into) {
    if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        into.push({ path: entry.fullPath.replace(/^\//, ""), file });
    } else if (entry.isDirectory && !entry.name.startsWith(".")) {
        const reader = entry.createReader();
        // A folder gives its entries a batch at a time, until an empty one.
        for (let batch; (batch = await readEntries(reader)).length; )
            for (const child of batch) await walk(child, into);
    }
}

async function fromDrop(dataTransfer) {
    const entries = [...dataTransfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
    const list = [];
    if (entries.length) for (const entry of entries) await walk(entry, list);
    else for (const file of dataTransfer.files) list.push({ path: file.name, file });
    choose(list);
}

// --- The options ------------------------------------------------------------------------------
function options() {
    const mode = document.querySelector("input[name=mode]:checked").value;
    if (mode === "window") return { windowRewrite: true, engine: $("engine").value };
    const chosen = { engine: $("engine").value };
    for (const id of TEXT_OPTIONS) chosen[id] = $(id).checked;
    return chosen;
}

// talvora-cli's options of the text-only conversion; the window's rewrite takes none of them.
const TEXT_OPTIONS = ["strip", "utf8", "noTemplates", "markCode", "words"];

function syncOptions() {
    const asWindow = document.querySelector("input[name=mode]:checked").value === "window";
    for (const id of TEXT_OPTIONS) $(id).disabled = asWindow;
    // Removing marks and placing them by words exclude each other.
    if (!asWindow) {
        $("strip").disabled = $("words").checked;
        $("words").disabled = $("strip").checked;
    }
}

// --- The run --------------------------------------------------------------------------------------
function logLine(text, kind = "", actions = []) {
    const li = document.createElement("li");
    li.textContent = text;
    if (kind) li.className = kind;
    for (const [label, act] of actions) {
        const b = document.createElement("button");
        b.type = "button";
        b.textContent = label;
        b.addEventListener("click", act);
        li.append(b);
    }
    $("log").append(li);
    li.scrollIntoView({ block: "nearest" });
    return li;
}

function reason(result) {
    const known = { "no-line": "noLine", "out-of-memory": "outOfMemory", "bad-options": "badOptions", unreadable: "unreadable", "utf-16": "utf16", "utf-32": "utf32", "no-words": "noWords" };
    return t(known[result.code] ?? "failed", result.message);
}

function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function preview(entry, opts) {
    $("preview-box").hidden = false;
    $("preview-name").textContent = entry.path;
    $("preview").textContent = t("working");
    let bytes;
    try {
        bytes = await entry.file.arrayBuffer();
    } catch (e) {
        $("preview").textContent = reason({ code: "unreadable", message: String(e?.message ?? e) });
        return;
    }
    const r = await ask({ kind: "convert", bytes, options: { ...opts, showMarks: true } }, [bytes]);
    if (!r.ok) {
        $("preview").textContent = reason(r);
        return;
    }
    const shown = new TextDecoder().decode(r.bytes.subarray(0, PREVIEW_BYTES));
    $("preview").textContent = r.bytes.length > PREVIEW_BYTES ? shown + "\n" + t("previewCut") : shown;
    $("preview").focus();
}

async function run() {
    const opts = options();
    const entries = chosen;
    running = true;
    results = [];
    $("log").replaceChildren();
    $("summary").textContent = "";
    $("convert").disabled = true;
    $("download-all").disabled = true;
    const bar = $("progress");
    bar.hidden = false;
    bar.max = entries.length;
    bar.value = 0;
    logLine(t("start", entries.length));
    for (const name of skipped) logLine(t("skipped", name));
    let errors = 0;
    for (const entry of entries) {
        let r;
        try {
            const bytes = await entry.file.arrayBuffer();
            r = await ask({ kind: "convert", bytes, options: opts }, [bytes]);
        } catch (e) {
            r = { ok: false, code: "unreadable", message: String(e?.message ?? e) };
        }
        if (r.ok) {
            const done = { path: entry.path, bytes: r.bytes };
            results.push(done);
            const name = entry.path.split("/").pop();
            logLine(t("inserted", entry.path), "", [
                [t("download"), () => download(done.bytes, name, "text/html")],
                [t("preview"), () => preview(entry, opts)],
            ]);
        } else {
            ++errors;
            logLine(t("notInserted", entry.path, reason(r)), "error");
        }
        bar.value += 1;
    }
    bar.hidden = true;
    const summary = errors ? t("summaryErrors", entries.length - errors, errors) : t("summary", entries.length);
    logLine(summary, errors ? "error" : "");
    $("summary").textContent = summary;
    running = false;
    $("convert").disabled = chosen.length === 0;
    $("download-all").disabled = results.length === 0;
}

async function downloadAll() {
    const files = {};
    // Copies: the worker takes them, the single downloads keep theirs.
    for (const { path, bytes } of results) files[path] = bytes.slice();
    $("download-all").disabled = true;
    const r = await ask({ kind: "zip", files }, Object.values(files).map((b) => b.buffer));
    $("download-all").disabled = false;
    if (r.ok) download(r.bytes, "talvora-pages.zip", "application/zip");
    else logLine(t("zipFailed", r.message), "error");
}

// --- Wiring -----------------------------------------------------------------------------------
startWorker();
$("files").addEventListener("change", (e) => fromInput(e.target));
$("folder").addEventListener("change", (e) => fromInput(e.target));
$("convert").addEventListener("click", run);
$("download-all").addEventListener("click", downloadAll);
for (const radio of document.querySelectorAll("input[name=mode]")) radio.addEventListener("change", syncOptions);
for (const id of ["strip", "words"]) $(id).addEventListener("change", syncOptions);
const drop = $("drop");
drop.addEventListener("click", () => $("files").click());
drop.addEventListener("keydown", (e) => {
    if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        $("files").click();
    }
});
drop.addEventListener("dragover", (e) => {
    e.preventDefault();
    drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    fromDrop(e.dataTransfer);
});
for (const l of ["en", "lo"])
    $(`lang-${l}`).addEventListener("click", () => {
        lang = l;
        applyLanguage();
    });
syncOptions();
applyLanguage();
