#!/usr/bin/env python3
"""Shortens a sampling profile of the benchmark program to what a reader
needs: the share of the samples, the function without its template
arguments, and the catalogue effect whose pool or store it runs for. The
samples of read_particles, which the frame benchmarks call after each frame
with the timer stopped to count the live particles, are left out.

    perf report --stdio --no-children --sort symbol | profile_summary.py

The effect is recognised from the first particle type in the function's
template arguments (the six definitions of particles/catalogue.h).
"""

import re
import sys

# (effect, a piece of its first particle type's components), first match
# wins. Namespaces are stripped before matching.
EFFECTS = [
    ("example", "ExampleParticle"),
    ("example", "ExampleStore"),
    ("firework", "AxesImpl<VelocityData, Polar, Polar>"),
    ("swarm", "AxesImpl<AccelerationData, Polar, Polar>"),
    ("rain", "LifetimeImpl<Constant>, AxesImpl<PositionData, Random, Constant>"),
    ("sparks", "AxesImpl<VelocityData, Random, Random>, AxesImpl<AccelerationData"),
    ("fire", "AxesImpl<VelocityData, Random, Random> >"),
]

LINE = re.compile(r"^\s*([0-9.]+)%\s+(?:\S+\s+)?\[\.\]\s+(.*?)\s*$")


def collapsed(symbol):
    """The symbol with every template argument list and parameter list
    taken out."""
    previous = None
    while previous != symbol:
        previous = symbol
        symbol = re.sub(r"<[^<>]*>", "", symbol)
        symbol = re.sub(r"\([^()]*\)", "", symbol)
    return symbol


def describe(symbol):
    plain = re.sub(r"\b(?:particles::detail|particles|std)::", "", symbol)
    name = collapsed(plain)
    if name.startswith("Plotter::each"):
        source = "records" if "Plotter::records" in plain else "columns"
        name = f"Plotter::each (the draw's plot, from {source})"
    effect = next((e for e, piece in EFFECTS if piece in plain), None)
    return f"{name} [{effect}]" if effect else name


def main():
    shares = {}
    counting = 0.0
    for line in sys.stdin:
        match = LINE.match(line)
        if match:
            # perf pads the symbol's column, and may add columns after it.
            key = describe(re.split(r"\s{2,}", match.group(2))[0])
            share = float(match.group(1))
            if key.startswith("EffectPool::read"):
                # read_particles: the benchmark's count of the live
                # particles after each frame, with the timer stopped.
                counting += share
            else:
                shares[key] = shares.get(key, 0.0) + share
    rest = 100.0 - counting
    print(f"(read_particles, the benchmark's untimed count after each frame: {counting:.1f} % of the samples, "
          "left out; the shares below are of the rest)")
    for key, share in sorted(shares.items(), key=lambda item: -item[1]):
        print(f"{100.0 * share / rest:6.2f} %  {key}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
