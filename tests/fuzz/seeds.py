#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into corpus/<target>/.

Each seed spells out one typical sequence in the byte encoding that the
target decodes (see fuzz_input.h and the targets). Inputs that the fuzzers
found are added to the corpus as files of their own and are not made here.
"""

import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent


def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def small(v):  # Input::coordinate, small form: -16 to 111
    assert -16 <= v <= 111
    return bytes([v + 16])


def full(v):  # Input::coordinate, any 32-bit value
    return bytes([0x80]) + u32(v)


def quarter(v):  # Input::any_float, ordinary form: -64 to 319.75 in quarter steps
    n = int(v * 4) + 256
    return bytes([0x80 | n >> 8, n & 0xFF])


SPECIALS = {"0": 0, "-0": 1, "inf": 2, "-inf": 3, "nan": 4, "max": 5, "-max": 6, "denorm": 7,
            "1e30": 8, "-1e30": 9, "2^31": 10, "-2^31": 11, "1e10": 12, "1e7": 13, "2^24": 14, "1/60": 15}


def special(name):
    return bytes([SPECIALS[name]])


def write(target, name, data):
    directory = here / "corpus" / target
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_bytes(data)


# ---- surface: operation, slot a, slot b, arguments --------------------------
CONSTRUCT, FILL, FILL_RECT, DRAW_RECT, DRAW_LINE, ACCESS, COPY, MOVE, COPY_MOVE, SWAP = range(10)


def op(code, a=0, b=0):
    return bytes([code, a, b])


def small_size(w, h, fill):
    return bytes([0, w + 4, h + 4]) + u32(fill)


def raw_size(w, h, fill):
    return bytes([1]) + u32(w) + u32(h) + u32(fill)


def rect(x0, y0, x1, y1, coord=small):
    return coord(x0) + coord(y0) + coord(x1) + coord(y1)


write("surface", "drawing",
      op(CONSTRUCT, 0) + small_size(12, 9, 0x11111111)
      + op(FILL_RECT, 0) + u32(0x22222222) + rect(-3, -3, 4, 5)
      + op(DRAW_RECT, 0) + u32(0x33333333) + rect(10, 8, 2, 1)
      + op(DRAW_LINE, 0) + u32(0x44444444) + rect(0, 0, 11, 3)
      + op(DRAW_LINE, 0) + u32(0x55555555) + rect(5, 8, 2, 0)
      + op(ACCESS, 0) + small(3) + small(2) + bytes([1]) + u32(0x66666666)
      + op(ACCESS, 0) + small(12) + small(0)
      + op(ACCESS, 0) + small(0) + small(9)
      + op(FILL, 0) + u32(0x77777777))

write("surface", "value_semantics",
      op(CONSTRUCT, 0) + small_size(2, 8, 0x01010101)
      + op(CONSTRUCT, 1) + small_size(4, 4, 0x02020202)
      + op(COPY, 1, 0)
      + op(CONSTRUCT, 2) + small_size(5, 3, 0x03030303)
      + op(COPY, 0, 2)
      + op(MOVE, 1, 0)
      + op(MOVE, 1, 1)
      + op(COPY, 2, 2)
      + op(COPY_MOVE, 0, 1)
      + op(SWAP, 0, 2)
      + op(CONSTRUCT, 2) + small_size(-1, 7, 0))

write("surface", "extremes",
      op(CONSTRUCT, 0) + raw_size(0x7FFFFFFF, 0x7FFFFFFF, 0)
      + op(CONSTRUCT, 0) + raw_size(0x80000000, 5, 0)
      + op(CONSTRUCT, 0) + raw_size(70000, 70000, 0x12345678)
      + op(FILL_RECT, 0) + u32(1) + rect(-2**31, -2**31, 2**31 - 1, 2**31 - 1, full)
      + op(DRAW_RECT, 0) + u32(2) + rect(2**31 - 1, -2**31, -2**31, 2**31 - 1, full)
      + op(DRAW_LINE, 0) + u32(3) + rect(0, 0, 2**31 - 1, 0, full)
      + op(ACCESS, 0) + full(-2**31) + full(2**31 - 1))

# ---- text: size, pen, ink, then the text -------------------------------------
write("text", "menu", bytes([0, 64 + 4, 30 + 4]) + small(2) + small(3) + u32(0x0000FFFF)
      + b"< fire > FPS: 60.0")
write("text", "all_bytes", bytes([0, 70 + 4, 12 + 4]) + small(-5) + small(-4) + u32(1) + bytes(range(256)))
write("text", "far_pen", bytes([0, 20 + 4, 10 + 4]) + full(2**31 - 8) + full(-2**31) + u32(1) + b"Wj@~")

# ---- simulation ----------------------------------------------------------------
SPAWN, UPDATE_ANY, UPDATE_FRAME, DRAW, RESET = 0, 2, 3, 4, 5
NAMES = ["example", "fire", "sparks", "swarm", "rain", "firework"]


def spawn(name, x, y):
    return bytes([SPAWN, NAMES.index(name)]) + x + y


def frame(n=4):  # n / 240 seconds; 4 is one frame at 60 Hz
    return bytes([UPDATE_FRAME, n])


def draw_256():
    return bytes([DRAW, 0, 0, 255, 0, 255])


every_effect = b"".join(spawn(n, quarter(100 + 10 * i), quarter(60 + 5 * i)) for i, n in enumerate(NAMES))
write("simulation", "every_effect",
      every_effect + b"".join(frame(4) + (draw_256() if i % 8 == 7 else b"") for i in range(40))
      + frame(63) + frame(63) + draw_256() + bytes([RESET]) + draw_256())

write("simulation", "odd_values",
      spawn("sparks", special("nan"), quarter(10)) + spawn("rain", special("inf"), special("-max"))
      + spawn("firework", quarter(-64), special("1e10")) + spawn("swarm", special("-0"), special("denorm"))
      + bytes([UPDATE_ANY]) + special("0") + frame(40) + frame(40)
      + bytes([UPDATE_ANY]) + quarter(-2) + frame(20)
      + bytes([DRAW, 1, 8 + 8, 8 + 8]) + bytes([DRAW, 1, 0, 3]) + draw_256())

write("simulation", "unknown_names",
      bytes([SPAWN, 224, 4]) + b"Fire" + quarter(1) + quarter(1)
      + bytes([SPAWN, 230, 8]) + b"sparks\x00x" + quarter(1) + quarter(1)
      + bytes([SPAWN, 240, 0]) + quarter(1) + quarter(1)
      + spawn("fire", quarter(5), quarter(5)) + frame(12) + draw_256())

# Spawned at x = 2^24 and drawn on surfaces of 2^24 + 1 and 2^24 + 3 columns.
write("simulation", "wide_surface",
      spawn("sparks", special("2^24"), special("0")) + spawn("rain", special("2^24"), special("-0"))
      + frame(8) + frame(8) + bytes([DRAW, 255, 0]) + bytes([DRAW, 255, 1]))

write("simulation", "not_a_number_step",
      spawn("example", quarter(128), quarter(128)) + spawn("fire", quarter(30), quarter(30))
      + frame(12) + bytes([UPDATE_ANY]) + special("nan") + frame(12) + draw_256()
      + bytes([UPDATE_ANY]) + special("-inf") + frame(12) + draw_256())
