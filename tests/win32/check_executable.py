#!/usr/bin/python3
"""Checks the built Talvora.exe from its bytes: a 32-bit x86 GUI program that imports only
Windows' own DLLs, with the version resource (strings, translation, numeric versions, file
type) and the three-image icon. Prints one line per failed check; exit status 1 if any."""
import struct
import sys

import pefile

EXPECTED_STRINGS = {
    "CompanyName": "Zorta Corporation",
    "ProductName": "Talvora",
    "InternalName": "Talvora",
    "OriginalFilename": "Talvora.exe",
    "FileVersion": "1.00.0003",
    "ProductVersion": "1.00.0003",
}
# (width, height, bits per pixel) of the icon's images.
EXPECTED_ICON = {(32, 32, 1), (32, 32, 4), (16, 16, 4)}
# DLLs that every Windows has; a MinGW runtime DLL (libstdc++, libgcc, libwinpthread) would
# mean the static linking failed.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "msimg32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "windowscodecs.dll",
}
VFT_APP = 0x1


def check(pe):
    failures = []

    def expect(condition, text):
        if not condition:
            failures.append(text)

    expect(pe.OPTIONAL_HEADER.Magic == 0x10B, "not PE32 (optional header magic %#x)" % pe.OPTIONAL_HEADER.Magic)
    expect(pe.FILE_HEADER.Machine == 0x14C, "not an i386 program (machine %#x)" % pe.FILE_HEADER.Machine)
    expect(pe.OPTIONAL_HEADER.Subsystem == 2, "not a GUI program (subsystem %d)" % pe.OPTIONAL_HEADER.Subsystem)

    imports = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    expect(imports, "imports nothing")
    for dll in sorted(imports - SYSTEM_DLLS):
        failures.append("imports %s, which Windows does not have" % dll)

    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    expect(fixed, "no version resource")
    if fixed:
        f = fixed[0]
        expect(f.Signature == 0xFEEF04BD, "bad fixed version signature")
        expect((f.FileVersionMS, f.FileVersionLS) == (0x00010000, 0x00000003),
               "file version %#x.%#x, not 1.0.0.3" % (f.FileVersionMS, f.FileVersionLS))
        expect((f.ProductVersionMS, f.ProductVersionLS) == (0x00010000, 0x00000003),
               "product version %#x.%#x, not 1.0.0.3" % (f.ProductVersionMS, f.ProductVersionLS))
        expect(f.FileType == VFT_APP, "file type %d, not application" % f.FileType)
        expect(f.FileFlags & f.FileFlagsMask == 0, "file flags %#x set" % f.FileFlags)

    tables = []
    translations = []
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                tables.extend(entry.StringTable)
            elif entry.Key == b"VarFileInfo":
                for var in entry.Var:
                    value = var.entry.get(b"Translation", var.entry.get("Translation"))
                    translations.append(value.decode() if isinstance(value, bytes) else value)
    expect(len(tables) == 1, "%d string tables, not one" % len(tables))
    for table in tables:
        expect(table.LangID.upper() == b"040904B0", "string table %s, not 040904B0" % table.LangID.decode())
        strings = {k.decode(): v.decode() for k, v in table.entries.items()}
        expect(strings == EXPECTED_STRINGS, "strings %r, expected %r" % (strings, EXPECTED_STRINGS))
    expect([t.lower() for t in translations if t] == ["0x0409 0x04b0"], "translation %r, not 0409 04B0" % translations)

    manifest = b""
    for kind in getattr(getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None), "entries", []):
        if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]:
            for name in kind.directory.entries:
                for language in name.directory.entries:
                    data = language.data.struct
                    manifest += pe.get_data(data.OffsetToData, data.Size)
    # Drawn at the screen's DPI: per monitor (V2 where there is one), never stretched.
    expect(b"<dpiAwareness" in manifest and b"PerMonitorV2" in manifest,
           "the manifest asks for no per-monitor DPI awareness (PerMonitorV2)")
    expect(b">true/pm</dpiAware>" in manifest, "the manifest has no dpiAware fallback true/pm")

    expect(icon_images(pe) == EXPECTED_ICON,
           "icon images %r, expected %r" % (sorted(icon_images(pe)), sorted(EXPECTED_ICON)))
    return failures


def icon_images(pe):
    """The (width, height, bits per pixel) of each image of the first icon group."""
    groups = [e for e in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries
              if e.id == pefile.RESOURCE_TYPE["RT_GROUP_ICON"]] if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
    if not groups:
        return set()
    leaf = groups[0].directory.entries[0].directory.entries[0].data.struct
    data = pe.get_data(leaf.OffsetToData, leaf.Size)
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        return set()
    images = set()
    for k in range(count):
        width, height, _colours, _, _planes, bits, _size, _id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * k)
        images.add((width or 256, height or 256, bits))
    return images


def main():
    if len(sys.argv) != 2:
        print("usage: check_executable.py Talvora.exe", file=sys.stderr)
        return 2
    failures = check(pefile.PE(sys.argv[1]))
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("Talvora.exe: PE32 GUI, Windows DLLs only, version resource and icon as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
