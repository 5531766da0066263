#!/usr/bin/env python3
"""Writes the findings of earlier fuzzing runs that were fixed before findings were kept as
files, rebuilt from their descriptions, into lumeno/fuzz/regressions/<format>/. Findings of
later runs are kept as the fuzzer wrote them."""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent / "regressions"


def run_length(data: bytes) -> bytes:
    """PCX run-length coding: a run byte 0xC0 | count (count up to 63), then the value."""
    out = bytearray()
    i = 0
    while i < len(data):
        value = data[i]
        count = 1
        while i + count < len(data) and data[i + count] == value and count < 63:
            count += 1
        if count > 1 or value >= 0xC0:
            out += bytes([0xC0 | count, value])
        else:
            out.append(value)
        i += count
    return bytes(out)


def pcx_three_one_bit_planes() -> bytes:
    """1 bit in each of three planes (8 colours): a reader that took three planes for
    true colour read 8-bit samples past the end of each plane's short scan line."""
    width, height, planes, bits = 200, 8, 3, 1
    bytes_per_line = ((width * bits + 7) // 8 + 1) & ~1
    header = struct.pack("<BBBBHHHHHH", 0x0A, 5, 1, bits, 0, 0, width - 1, height - 1, 72, 72)
    header += bytes(range(0, 48 * 5, 5))  # the 16-colour header palette
    header += struct.pack("<BBHH", 0, planes, bytes_per_line, 1)
    header += bytes(128 - len(header))
    scan = bytearray()
    for y in range(height):
        for plane in range(planes):
            scan += bytes((0x55 << plane | y) & 0xFF for _ in range(bytes_per_line))
    return header + run_length(bytes(scan))


def ico_shared_entries() -> bytes:
    """4097 directory entries naming one 256 x 256 1-bit image: a few kilobytes that decode
    to 2^28 + 2^16 pixels, one entry over the budget of a picture."""
    size, count = 256, 4097
    stride = size // 8
    image = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 1, 0, 0, 0, 0, 0, 0)
    image += bytes([0, 0, 0, 0, 255, 255, 255, 0])  # black and white
    image += bytes([0xAA] * stride * size)  # colour bits
    image += bytes(stride * size)  # AND mask: all shown
    offset = 6 + 16 * count
    directory = b"".join(
        struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 1, len(image), offset) for _ in range(count)
    )
    return struct.pack("<HHH", 0, 1, count) + directory + image


def emf_record(kind: int, body: bytes) -> bytes:
    return struct.pack("<II", kind, 8 + len(body)) + body


def emf(records: list) -> bytes:
    """A 64 x 64 metafile at 96 dpi with its 108-byte header, the records and the end."""
    body = b"".join(records) + emf_record(14, struct.pack("<III", 0, 16, 20))
    header = struct.pack("<4i4iIIIIHHIIIiiiiIIIii", 0, 0, 63, 63, 0, 0, 1693, 1693, 0x464D4520,
                         0x10000, 0, len(records) + 2, 1, 0, 0, 0, 0, 960, 960, 254, 254, 0, 0,
                         0, 254000, 254000)
    data = emf_record(1, header) + body
    return data[:48] + struct.pack("<I", len(data)) + data[52:]


ARC_RECORDS = {"arc": 45, "chord": 46, "pie": 47, "arcto": 55}


def emf_arc_in_a_point_box(kind: int, in_path: bool) -> bytes:
    """An arc record whose box is 1 x 1: GDI leaves out its right and bottom edges for the
    default pen, Qt makes no arc of the null box left, and the reader read the first element of
    the empty arc (168 bytes, the size the fuzzer found)."""
    arc = emf_record(kind, struct.pack("<8i", 10, 10, 11, 11, 20, 10, 10, 20))
    if not in_path:
        return emf([arc])
    return emf([emf_record(59, b""), arc, emf_record(60, b""), emf_record(63, b"")])


def main() -> None:
    findings = {
        "pcx/three_one_bit_planes.pcx": pcx_three_one_bit_planes(),
        "ico/shared_entries.ico": ico_shared_entries(),
    }
    for name, kind in ARC_RECORDS.items():
        findings[f"emf/{name}_in_a_1x1_box.emf"] = emf_arc_in_a_point_box(kind, False)
        findings[f"emf/{name}_in_a_1x1_box_in_a_path.emf"] = emf_arc_in_a_point_box(kind, True)
    for name, data in findings.items():
        path = OUT / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"{path} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
