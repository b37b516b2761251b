#!/usr/bin/env python3
"""Makes the window's pictures and the program's icon; the results are committed.

ImageMagick draws them (the Lao word "ພາສາລາວ", Lao language, the letter KO and the product
name); this script writes the files itself, so that palettes and bit depths are exact:
  banner.gif   558 x 145, a palette of two colours                       (Image1)
  logo.gif     129 x 129, a palette of 256 colours, one transparent      (Image2)
  banner@2x.gif, logo@2x.gif   the same at twice the size, for screens scaled by 2 or more
  talvora.ico  32 x 32 monochrome, 32 x 32 and 16 x 16 with 16 colours   (the window's icon)
  talvora-16.png, talvora-32.png   the icon for Linux desktops, as in talvora.ico
  talvora-N.png for N in 22, 24, 48, 64, 128, 256   the same icon drawn smooth at larger sizes
Run it by hand (./make_pictures.py) after changing a picture; ./make_pictures.py --desktop-icons
writes the larger PNG icons alone. Needs imagemagick, fonts-lao and fonts-dejavu-core.
"""
import os
import struct
import sys
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LAO = "/usr/share/fonts/truetype/lao/Phetsarath_OT.ttf"
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
BOOK = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
INK = (0x00, 0x33, 0x66)
PAPER = (0xC0, 0xFF, 0xFF)  # the window's colour


def magick(*args):
    return subprocess.run(["convert", *args], check=True, stdout=subprocess.PIPE).stdout


def rgba(png, w, h):
    data = magick(png, "-depth", "8", "rgba:-")
    assert len(data) == w * h * 4, png
    return [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


# --- GIF ------------------------------------------------------------------------------------

def lzw(indices, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, acc, nbits = bytearray(), 0, 0
    size = min_code_size + 1

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1

    table, nxt = reset()
    emit(clear)
    w = bytes([indices[0]])
    for k in indices[1:]:
        wk = w + bytes([k])
        if wk in table:
            w = wk
            continue
        emit(table[w])
        if nxt < 4096:
            table[wk] = nxt
            nxt += 1
            # The decoder learns each entry one code later, so it widens one code later too.
            if nxt > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table, nxt = reset()
            size = min_code_size + 1
        w = bytes([k])
    emit(table[w])
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def write_gif(path, w, h, palette, indices, transparent=None):
    bits = max(1, (len(palette) - 1).bit_length())
    assert len(palette) == 1 << bits, "the palette must fill its table"
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", w, h, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    for c in palette:
        out += bytes(c)
    if transparent is not None:
        out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 1, 0, transparent, 0)
    out += struct.pack("<BHHHHB", 0x2C, 0, 0, w, h, 0)
    min_code = max(2, bits)
    data = lzw(indices, min_code)
    out.append(min_code)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00\x3B"
    with open(path, "wb") as f:
        f.write(out)


# --- ICO ------------------------------------------------------------------------------------

def ico_image(w, h, palette, indices, opaque):
    """A BMP icon image: header, palette, XOR bitmap (bottom-up) and AND mask."""
    bpp = {2: 1, 16: 4}[len(palette)]
    row_bytes = ((w * bpp + 31) // 32) * 4
    xor = bytearray()
    for y in reversed(range(h)):
        row, acc, n = bytearray(), 0, 0
        for x in range(w):
            acc = (acc << bpp) | indices[y * w + x]
            n += bpp
            if n == 8:
                row.append(acc)
                acc, n = 0, 0
        row += b"\0" * (row_bytes - len(row))
        xor += row
    mask_bytes = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(h)):
        row, acc, n = bytearray(), 0, 0
        for x in range(w):
            acc = (acc << 1) | (0 if opaque[y * w + x] else 1)
            n += 1
            if n == 8:
                row.append(acc)
                acc, n = 0, 0
        row += b"\0" * (mask_bytes - len(row))
        mask += row
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bpp, 0, len(xor) + len(mask), 0, 0,
                         len(palette), 0)
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    return header + pal + bytes(xor) + bytes(mask), bpp


def write_ico(path, images):
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    blobs, offset = [], 6 + 16 * len(images)
    for (w, h, palette, indices, opaque) in images:
        blob, bpp = ico_image(w, h, palette, indices, opaque)
        colours = len(palette) if len(palette) < 256 else 0
        out += struct.pack("<BBBBHHII", w, h, colours, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    for b in blobs:
        out += b
    with open(path, "wb") as f:
        f.write(out)


def indexed(pixels, limit, fill=(0, 0, 0)):
    """Palette (padded to limit entries) and indices of the opaque pixels; others get 0."""
    colours = sorted({p[:3] for p in pixels if p[3] >= 128})
    assert len(colours) <= limit, (len(colours), limit)
    palette = colours + [fill] * (limit - len(colours))
    where = {c: i for i, c in enumerate(colours)}
    return palette, [where[p[:3]] if p[3] >= 128 else 0 for p in pixels]


# The desktop's icon theme sizes beyond the two of the Windows icon.
SMOOTH_ICON_SIZES = (22, 24, 48, 64, 128, 256)


def desktop_icons(tmp):
    """KO on a blue disc, anti-aliased in full colour with transparency, one PNG per size."""
    for size in SMOOTH_ICON_SIZES:
        r = size / 2.0
        out = os.path.join(HERE, "talvora-%d.png" % size)
        magick("-size", "%dx%d" % (size, size), "xc:none", "-fill", "#0077AA",
               "-draw", "circle %.1f,%.1f %.1f,0.5" % (r - 0.5, r - 0.5, r - 0.5),
               "-fill", "white", "-font", LAO, "-pointsize", str(round(size * 0.8)),
               "-gravity", "center", "-annotate", "+0-%d" % max(1, size // 32), "ກ",
               "-strip", "PNG32:" + out)


def banner(t, hexc, s, path):
    """The banner at s times its size, drawn without anti-aliasing, then every pixel is one of
    the two colours."""
    w, h = 558 * s, 145 * s
    magick("-size", "%dx%d" % (w, h), "xc:" + hexc(INK), "+antialias",
           "-fill", hexc(PAPER), "-draw", "rectangle %d,%d %d,%d" % (6 * s, 6 * s, 552 * s - 1, 139 * s - 1),
           "-fill", hexc(INK), "-draw", "rectangle %d,%d %d,%d" % (10 * s, 10 * s, 548 * s - 1, 135 * s - 1),
           "-fill", hexc(PAPER), "-font", BOLD, "-pointsize", str(58 * s),
           "-annotate", "+%d+%d" % (28 * s, 82 * s), "Talvora",
           "-font", LAO, "-pointsize", str(44 * s), "-annotate", "+%d+%d" % (318 * s, 80 * s), "ພາສາລາວ",
           "-font", BOOK, "-pointsize", str(17 * s), "-annotate", "+%d+%d" % (30 * s, 118 * s),
           "line breaks for Lao HTML pages", t("banner.png"))
    pixels = rgba(t("banner.png"), w, h)
    near_paper = lambda p: sum(p[:3]) > sum(INK) + (sum(PAPER) - sum(INK)) // 2
    write_gif(path, w, h, [INK, PAPER], [1 if near_paper(p) else 0 for p in pixels])


def logo(t, hexc, s, path):
    """The logo at s times its size: a shaded disc with KO and the name; outside the disc is the
    transparent colour."""
    n = 129 * s
    magick("-size", "%dx%d" % (n, n), "radial-gradient:#FFFFFF-#0077AA",
           "(", "-size", "%dx%d" % (n, n), "xc:black", "-fill", "white",
           "-draw", "circle %s,%s %s,%d" % (half(n), half(n), half(n), 2 * s), ")",
           "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-compose", "Over",
           "-fill", hexc(INK), "-font", LAO, "-pointsize", str(78 * s), "-gravity", "center",
           "-annotate", "+0-%d" % (6 * s), "ກ",
           "-font", BOLD, "-pointsize", str(13 * s), "-gravity", "south",
           "-annotate", "+0+%d" % (20 * s), "Talvora",
           "-channel", "A", "-threshold", "50%", "+channel",
           "-background", hexc(PAPER), "-dither", "None", "-colors", "255", t("logo.png"))
    pixels = rgba(t("logo.png"), n, n)
    palette, idx = indexed(pixels, 255)
    transparent = 255
    idx = [i if p[3] >= 128 else transparent for i, p in zip(idx, pixels)]
    write_gif(path, n, n, palette + [PAPER], idx, transparent)


def half(n):
    """The centre of n pixels, as ImageMagick's coordinates give it (64 for 129)."""
    return "%g" % ((n - 1) / 2)


def main():
    tmp = tempfile.mkdtemp()
    if sys.argv[1:] == ["--desktop-icons"]:
        desktop_icons(tmp)
        return
    t = lambda name: os.path.join(tmp, name)
    hexc = lambda c: "#%02X%02X%02X" % c

    for scale, suffix in ((1, ""), (2, "@2x")):
        banner(t, hexc, scale, os.path.join(HERE, "banner%s.gif" % suffix))
        logo(t, hexc, scale, os.path.join(HERE, "logo%s.gif" % suffix))

    # Icon: KO on a blue disc.
    def icon(size, pointsize, name):
        r = size // 2
        magick("-size", "%dx%d" % (size, size), "xc:none", "-fill", "#0077AA",
               "-draw", "circle %d,%d %d,0" % (r, r, r),
               "-fill", "white", "-font", LAO, "-pointsize", str(pointsize), "-gravity", "center",
               "-annotate", "+0-1", "ກ", "-channel", "A", "-threshold", "50%", "+channel",
               "-dither", "None", "-colors", "15", t(name))
        return rgba(t(name), size, size)

    images = []
    p32 = icon(32, 26, "i32.png")
    mono = [(0, 0, 0, 255) if p[3] >= 128 and sum(p[:3]) < 3 * 160 else
            (255, 255, 255, 255 if p[3] >= 128 else 0) for p in p32]
    opaque = [p[3] >= 128 for p in mono]
    images.append((32, 32, [(0, 0, 0), (255, 255, 255)],
                   [0 if p[:3] == (0, 0, 0) else 1 for p in mono], opaque))
    for size, pointsize, name in ((32, 26, "i32.png"), (16, 13, "i16.png")):
        px = icon(size, pointsize, name)
        palette, idx = indexed(px, 16)
        images.append((size, size, palette, idx, [p[3] >= 128 for p in px]))
        magick(t(name), os.path.join(HERE, "talvora-%d.png" % size))
    write_ico(os.path.join(HERE, "talvora.ico"), images)
    desktop_icons(tmp)


if __name__ == "__main__":
    main()
