#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: small pictures of every variant the readers
know, made here byte by byte, plus the library formats converted by ImageMagick.

usage: make_corpus.py [OUTPUT_DIR]   (default: corpus/ beside this script)
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

W, H = 5, 3
PIXELS = [[((x * 60) % 256, (y * 100) % 256, ((x + y) * 40) % 256) for x in range(W)] for y in range(H)]
PALETTE = [(i * 16 % 256, 255 - i * 16 % 256, i * 37 % 256) for i in range(16)]


def index(x, y):
    return (x + 2 * y) % 16


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


# --- BMP -----------------------------------------------------------------------------
def bmp_rows(bits, top_down=False):
    rows = []
    for y in range(H):
        if bits == 24:
            row = b"".join(bytes((b, g, r)) for r, g, b in PIXELS[y])
        elif bits == 32:
            row = b"".join(bytes((b, g, r, 0)) for r, g, b in PIXELS[y])
        elif bits == 16:
            row = b"".join(struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | b >> 3) for r, g, b in PIXELS[y])
        elif bits == 8:
            row = bytes(index(x, y) for x in range(W))
        elif bits == 4:
            vals = [index(x, y) for x in range(W)] + [0]
            row = bytes(vals[i] << 4 | vals[i + 1] for i in range(0, W, 2))
        else:
            v = 0
            for x in range(W):
                v |= (index(x, y) & 1) << (7 - x)
            row = bytes((v,))
        rows.append(pad4(row))
    if not top_down:
        rows.reverse()
    return b"".join(rows)


def bmp(bits, compression=0, top_down=False, header=40, pixels=None, masks=b""):
    colours = 1 << bits if bits <= 8 else 0
    table = b"".join(bytes((b, g, r)) + (b"" if header == 12 else b"\0") for r, g, b in PALETTE[:colours])
    table += (b"\0" * (3 if header == 12 else 4)) * max(0, colours - len(PALETTE))
    data = pixels if pixels is not None else bmp_rows(bits, top_down)
    if header == 12:
        info = struct.pack("<IHHHH", 12, W, H, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, W, -H if top_down else H, 1, bits, compression,
                           len(data), 2835, 2835, 0, 0)
        if header > 40:
            info += masks.ljust(16, b"\0") + b"\0" * (header - 56)
            masks = b""
    offset = 14 + len(info) + len(masks) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + masks + table + data


def rle8():
    out = b""
    for y in range(H):
        out += bytes((2, index(0, y), 0, 3, index(2, y), index(3, y), index(4, y), 0)) + b"\0\0"
    return out + b"\0\1"


def rle4():
    return b"\x05\x12\0\0\x00\x02\x01\x01\x03\x34\0\0\0\1"


# --- Targa ---------------------------------------------------------------------------
def tga(image_type, depth, descriptor=0, rle=False):
    mapped = image_type in (1, 9)
    header = struct.pack("<BBBHHBHHHHBB", 0, 1 if mapped else 0, image_type, 0, 16 if mapped else 0,
                         24 if mapped else 0, 0, 0, W, H, depth, descriptor)
    cmap = b"".join(bytes((b, g, r)) for r, g, b in PALETTE) if mapped else b""
    pixels = []
    for y in range(H):
        for x in range(W):
            r, g, b = PIXELS[y][x]
            if mapped:
                pixels.append(bytes((index(x, y),)))
            elif image_type in (3, 11):
                pixels.append(bytes((g,)))
            elif depth in (15, 16):
                pixels.append(struct.pack("<H", 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3))
            elif depth == 24:
                pixels.append(bytes((b, g, r)))
            else:
                pixels.append(bytes((b, g, r, x * 60)))
    if rle:
        body, i = b"", 0
        while i < len(pixels):
            run = 1
            while i + run < len(pixels) and run < 128 and pixels[i + run] == pixels[i]:
                run += 1
            if run > 1:
                body += bytes((0x80 | (run - 1),)) + pixels[i]
            else:
                body += b"\0" + pixels[i]
            i += run
    else:
        body = b"".join(pixels)
    return header + cmap + body


# --- PCX -----------------------------------------------------------------------------
def pcx_rle(line):
    out = b""
    for v in line:
        out += bytes((0xC1, v)) if v >= 0xC0 else bytes((v,))
    return out


def pcx(bits, planes):
    bpl = (W * bits + 7) // 8
    bpl += bpl % 2
    palette16 = b"".join(bytes(c) for c in PALETTE)
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, bits, 0, 0, W - 1, H - 1, 72, 72) + palette16
    header += b"\0" + bytes((planes,)) + struct.pack("<HH", bpl, 1) + b"\0" * 58
    body = b""
    for y in range(H):
        for p in range(planes):
            line = bytearray(bpl)
            for x in range(W):
                if planes == 3:
                    line[x] = PIXELS[y][x][p]
                elif bits == 8:
                    line[x] = index(x, y)
                elif bits == 4:
                    line[x // 2] |= index(x, y) << (4 if x % 2 == 0 else 0)
                else:
                    line[x // 8] |= ((index(x, y) >> p) & 1) << (7 - x % 8)
            body += pcx_rle(line)
    tail = b"\x0c" + b"".join(bytes(PALETTE[i % 16]) for i in range(256)) if bits == 8 and planes == 1 else b""
    return header + body + tail


# --- PNM -----------------------------------------------------------------------------
def pnm(kind, maxval=255):
    head = f"P{kind}\n# seed\n{W} {H}\n" + ("" if kind in (1, 4) else f"{maxval}\n")
    if kind == 1:
        return (head + "\n".join(" ".join(str(index(x, y) & 1) for x in range(W)) for y in range(H))).encode()
    if kind == 4:
        return head.encode() + b"".join(bytes((sum((index(x, y) & 1) << (7 - x) for x in range(W)),))
                                        for y in range(H))
    samples = [c * maxval // 255 for row in PIXELS for p in row for c in (p if kind in (3, 6) else p[:1])]
    if kind in (2, 3):
        return (head + " ".join(map(str, samples))).encode()
    fmt = ">H" if maxval > 255 else ">B"
    return head.encode() + b"".join(struct.pack(fmt, s) for s in samples)


# --- ICO -----------------------------------------------------------------------------
def png_bytes():
    raw = b"".join(b"\0" + b"".join(bytes((r, g, b, 200)) for r, g, b in row) for row in PIXELS)
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ico(entries):
    head = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    directory, blobs = b"", b""
    for bits, blob in entries:
        directory += struct.pack("<BBBBHHII", W, H, 0, 0, 1, bits, len(blob), offset + len(blobs))
        blobs += blob
    return head + directory + blobs


def ico_dib(bits):
    dib = bmp(bits)[14:]
    info = bytearray(dib[:40])
    struct.pack_into("<i", info, 8, 2 * H)
    mask = b"".join(pad4(bytes((0b10100000,))) for _ in range(H))
    return bytes(info) + dib[40:] + mask


# --- EMF -----------------------------------------------------------------------------
def emf_record(kind, body):
    return struct.pack("<II", kind, 8 + len(body)) + body


def emf(records):
    body = b"".join(records) + emf_record(14, struct.pack("<III", 0, 16, 20))
    header_body = struct.pack("<4i4iIIIIHHIIIiiii", 0, 0, W - 1, H - 1, 0, 0, W * 26, H * 26, 0x464D4520,
                              0x10000, 0, len(records) + 2, 4, 0, 0, 0, 0, 960, 960, 254, 254)
    header = emf_record(1, header_body)
    data = header + body
    return data[:48] + struct.pack("<I", len(data)) + data[52:]


def emf_drawing():
    pen = emf_record(38, struct.pack("<IIiiI", 1, 0, 1, 0, 0x0000FF))
    brush = emf_record(39, struct.pack("<IIII", 2, 0, 0x00FF00, 0))
    return emf([pen, brush, emf_record(37, struct.pack("<I", 1)), emf_record(37, struct.pack("<I", 2)),
                emf_record(43, struct.pack("<4i", 0, 0, 4, 2)),
                emf_record(42, struct.pack("<4i", 1, 0, 5, 3)),
                emf_record(27, struct.pack("<ii", 0, 0)), emf_record(54, struct.pack("<ii", 4, 2)),
                emf_record(86, struct.pack("<4iI", 0, 0, 4, 2, 3) + struct.pack("<6h", 0, 0, 4, 0, 2, 2)),
                emf_record(33, b""), emf_record(17, struct.pack("<I", 8)),
                emf_record(9, struct.pack("<ii", 10, 10)), emf_record(11, struct.pack("<ii", 5, 5)),
                emf_record(34, struct.pack("<i", -1)), emf_record(40, struct.pack("<I", 1))])


def emf_text():
    """A font (EXTCREATEFONTINDIRECTW), its selection, a text colour and EXTTEXTOUTW."""
    face = "DejaVu Sans".encode("utf-16-le").ljust(64, b"\0")
    font = emf_record(82, struct.pack("<6i", 1, -6, 0, 0, 0, 700) + bytes(8) + face)
    text = "Ab".encode("utf-16-le")
    out = emf_record(84, struct.pack("<4iIff2i4I4i", 0, 0, W - 1, H - 1, 1, 1.0, 1.0, 0, 0, 2, 76, 0,
                                     0, 0, 0, 0, 0) + text.ljust(4, b"\0"))
    return emf([font, emf_record(37, struct.pack("<I", 1)), emf_record(24, struct.pack("<I", 0xFF)), out])


def emf_bitmap():
    dib = bmp(24)[14:]
    fixed = struct.pack("<4i10I", 0, 0, W - 1, H - 1, 0, 0, 0, 0, W, H, 80, 40, 120, len(dib) - 40)
    fixed += struct.pack("<IIii", 0, 0x00CC0020, W, H)
    return emf([emf_record(81, fixed + dib)])


def own_formats():
    return {
        "bmp": {
            "1bit.bmp": bmp(1), "4bit.bmp": bmp(4), "8bit.bmp": bmp(8), "16bit.bmp": bmp(16),
            "24bit.bmp": bmp(24), "32bit.bmp": bmp(32), "topdown.bmp": bmp(24, top_down=True),
            "core.bmp": bmp(8, header=12), "rle8.bmp": bmp(8, 1, pixels=rle8()),
            "rle4.bmp": bmp(4, 2, pixels=rle4()),
            "bitfields565.bmp": bmp(16, 3, masks=struct.pack("<III", 0xF800, 0x7E0, 0x1F),
                                    pixels=bmp_rows(16)),
            "v5bitfields.bmp": bmp(32, 3, header=124, masks=struct.pack("<III", 0xFF00, 0xFF0000, 0xFF000000)),
        },
        "targa": {
            "type1.tga": tga(1, 8), "type2_16.tga": tga(2, 16, 1), "type2_24.tga": tga(2, 24),
            "type2_32.tga": tga(2, 32, 0x28), "type3.tga": tga(3, 8, 0x20), "type9.tga": tga(9, 8, rle=True),
            "type10_24.tga": tga(10, 24, rle=True), "type10_32.tga": tga(10, 32, 0x18, rle=True),
            "type11.tga": tga(11, 8, rle=True),
        },
        "pcx": {"1bit.pcx": pcx(1, 1), "4planes.pcx": pcx(1, 4), "4bit.pcx": pcx(4, 1), "8bit.pcx": pcx(8, 1),
                "24bit.pcx": pcx(8, 3)},
        "pnm": {f"p{k}.pnm": pnm(k) for k in range(1, 7)} | {"p6_16bit.ppm": pnm(6, 65535),
                                                              "p5_max7.pgm": pnm(5, 7)},
        "ico": {"bmp_entries.ico": ico([(4, ico_dib(4)), (24, ico_dib(24)), (32, ico_dib(32))]),
                "png_entry.ico": ico([(32, png_bytes())]), "1bit.ico": ico([(1, ico_dib(1))])},
        "emf": {"drawing.emf": emf_drawing(), "stretchdibits.emf": emf_bitmap(), "text.emf": emf_text()},
    }


LIBRARY_FORMATS = {"jpeg": ["jpg", "progressive.jpg:-interlace:JPEG", "grey.jpg:-colorspace:Gray"],
                   "png": ["png", "palette.png:-type:Palette", "alpha.png:-alpha:set"],
                   "gif": ["gif", "interlaced.gif:-interlace:GIF"],
                   "tiff": ["tif", "lzw.tif:-compress:LZW"],
                   "jpeg2000": ["jp2", "codestream.j2k"],
                   # Quality 100 is ImageMagick's lossless WebP.
                   "webp": ["webp", "lossless.webp:-quality:100",
                            "alpha.webp:-alpha:set:-channel:A:-evaluate:set:50%:+channel"],
                   "heif": ["heic", "seed.avif"]}

# The marking of a JPEG by its coded data takes the photo's own Huffman tables, restart markers
# and sampling: a photo of a few MCUs written by ImageMagick (optimised tables), and jpegtran's
# codings of it.
JPEG_MARK_VARIANTS = {"standard.jpg": [], "optimised.jpg": ["-optimize"], "restarts.jpg": ["-restart", "1"],
                      "optimised_restarts.jpg": ["-optimize", "-restart", "3B"],
                      "progressive.jpg": ["-progressive"], "grey.jpg": ["-grayscale"]}


def jpeg_mark_seeds(out, convert):
    jpegtran = shutil.which("jpegtran")
    if not jpegtran:
        print("jpegtran is missing: no seeds for jpeg_mark", file=sys.stderr)
        return
    folder = os.path.join(out, "jpeg_mark")
    os.makedirs(folder, exist_ok=True)
    photo = os.path.join(folder, "photo.jpg")
    subprocess.run([convert, "-size", "48x40", "-seed", "7", "plasma:fractal", "-quality", "90", photo], check=True)
    subprocess.run([convert, photo, "-sampling-factor", "1x1", os.path.join(folder, "444.jpg")], check=True)
    for name, options in JPEG_MARK_VARIANTS.items():
        subprocess.run([jpegtran, *options, "-outfile", os.path.join(folder, name), photo], check=True)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    for target, files in own_formats().items():
        os.makedirs(os.path.join(out, target), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(out, target, name), "wb") as f:
                f.write(data)
    convert = shutil.which("convert", path="/usr/bin")
    if not convert:
        print("ImageMagick's /usr/bin/convert is missing: no seeds for the library formats", file=sys.stderr)
        return
    source = os.path.join(out, "pnm", "p6.pnm")
    for target, variants in LIBRARY_FORMATS.items():
        os.makedirs(os.path.join(out, target), exist_ok=True)
        for variant in variants:
            name, *options = variant.split(":")
            name = name if "." in name else f"seed.{name}"
            subprocess.run([convert, source, *options, os.path.join(out, target, name)], check=True)
    jpeg_mark_seeds(out, convert)


if __name__ == "__main__":
    main()
