#!/usr/bin/env python3
"""Writes the seed corpus of the comment fuzz target: JPEG segment structures of every kind the
segment walk and the comment reader meet, with and without comments, sound and damaged."""
import pathlib
import struct

SOI, EOI = b"\xff\xd8", b"\xff\xd9"


def segment(code, payload):
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


def com(text):
    return segment(0xFE, text)


APP0 = segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
DQT = segment(0xDB, b"\x00" + bytes(range(1, 65)))
SOF0 = segment(0xC0, b"\x08\x00\x08\x00\x08\x01\x01\x11\x00")
DHT = segment(0xC4, b"\x00" + b"\x01" + b"\x00" * 15 + b"\x00")
SOS = segment(0xDA, b"\x01\x01\x00\x00\x3f\x00") + b"\x12\x34\xff\x00\x56"
HEAD = APP0 + DQT + SOF0 + DHT
LONG = bytes((i % 26) + 0x61 for i in range(0xFFFD))

SEEDS = {
    "no_comment": SOI + HEAD + SOS + EOI,
    "one_comment": SOI + com(b"a comment\r\nof two lines") + HEAD + SOS + EOI,
    "comment_after_tables": SOI + HEAD + com(b"late") + SOS + EOI,
    "two_comments": SOI + com(b"first") + APP0 + com(b"second") + SOS + EOI,
    "comment_after_scan": SOI + HEAD + SOS + com(b"not read") + EOI,
    "fill_bytes": SOI + b"\xff\xff\xff" + com(b"after fill") + SOS + EOI,
    "standalone_markers": SOI + b"\xff\x01\xff\xd0" + com(b"x") + SOS + EOI,
    "empty_comment": SOI + com(b"") + SOS + EOI,
    "nul_in_comment": SOI + com(b"before\x00after") + SOS + EOI,
    "lf_and_cr": SOI + com(b"one\ntwo\rthree\r\n") + SOS + EOI,
    "full_segments": SOI + com(LONG) + com(b"goes on") + SOS + EOI,
    "length_ffff": SOI + b"\xff\xfe\xff\xff" + LONG + b"xy" + SOS + EOI,
    "length_below_two": SOI + b"\xff\xfe\x00\x01" + SOS + EOI,
    "comment_past_end": SOI + b"\xff\xfe\x00\x40short",
    "segment_past_end": SOI + b"\xff\xe1\x7f\x00" + b"exif",
    "no_marker_prefix": SOI + b"\x12\x34" + com(b"x"),
    "not_jpeg": b"\x89PNG\r\n\x1a\n" + com(b"x"),
    "soi_only": SOI,
    "truncated_length": SOI + b"\xff\xfe\x00",
}


def main():
    folder = pathlib.Path(__file__).resolve().parent / "corpus"
    folder.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (folder / f"{name}.jpg").write_bytes(data)


if __name__ == "__main__":
    main()
