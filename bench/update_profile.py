#!/usr/bin/env python3
"""Where bench/update_bench's update goes, natively and in WebAssembly, side
by side: the time of a frame in each effect's advance and settle, from a
sampling profile of each build (perf natively, node's --cpu-prof of the
module built with --profiling-funcs), the shares of the samples turned into
microseconds with a frame time each build measured without a profiler.

    update_profile.py NATIVE_REPORT NATIVE_US WASM_CPUPROFILE WASM_US

NATIVE_REPORT is `perf report --stdio --no-children --sort symbol` of the
native run; NATIVE_US and WASM_US the update's time a frame in runs without
a profiler (update_bench's median frame, say). Only the samples inside the
update count (the scene's set-up and the program's start are left out).
GCC and clang inline differently, so the rows are what both builds name
alike: the effect (as bench/profile_summary.py recognises it) and the phase.
"""

import json
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from profile_summary import EFFECTS, LINE, collapsed  # noqa: E402

# The phase of a function, from its name without namespaces and template
# arguments; first match wins. The advance is the particles' step, the
# stores' removal of their dead and the instances' clocks (with the store's
# close after it), the settle the emission, the bursts, the removal of the
# dead of the instances' own vectors and the spawns' draws.
PHASES = [
    ("advance", re.compile(r"advance|close|step_all|integrate|remove_dead_range|all_alive")),
    ("settle", re.compile(r"settle|emit|remove_dead|burst|spawn|make_particle|init|push_back|reserve")),
    ("engine", re.compile(r"RandomEngine|refill|twist")),
    ("sin, cos", re.compile(r"\b_*(sin|cos|sincos)(f|df)?(_fma)?\b")),
    ("memory", re.compile(r"malloc|free|memcpy|memmove|memset|operator new|operator delete")),
]


def row(symbol):
    plain = re.sub(r"\b(?:particles::detail|particles|std::__2|std)::", "", symbol)
    plain = plain.replace("\\2c\\20", ", ").replace("\\20", " ").replace("\\28", "(").replace("\\29", ")")
    name = collapsed(plain)
    phase = next((phase for phase, pattern in PHASES if pattern.search(name)), "other")
    effect = next((effect for effect, piece in EFFECTS if piece in plain), None)
    if phase in ("engine", "sin, cos", "memory") or effect is None:
        return (phase, "")
    return (phase, effect)


def native_shares(path):
    shares = {}
    for line in Path(path).read_text().splitlines():
        match = LINE.match(line)
        if match:
            key = row(re.split(r"\s{2,}", match.group(2))[0])
            shares[key] = shares.get(key, 0.0) + float(match.group(1))
    # Only the update's samples: those of the functions it runs.
    total = sum(share for (phase, _), share in shares.items() if phase != "other")
    return {key: share / total for key, share in shares.items() if key[0] != "other"}


def wasm_shares(path):
    profile = json.loads(Path(path).read_text())
    nodes = {node["id"]: node for node in profile["nodes"]}
    parent = {}
    for node in profile["nodes"]:
        for child in node.get("children", []):
            parent[child] = node["id"]
    inside = {}

    def in_update(node_id):
        # Whether the sample's stack holds the simulation's update.
        if node_id not in inside:
            name = nodes[node_id]["callFrame"]["functionName"]
            up = parent.get(node_id)
            inside[node_id] = "ParticleSimulationImpl::update" in name or (up is not None and in_update(up))
        return inside[node_id]

    shares = {}
    for sample, delta in zip(profile["samples"], profile["timeDeltas"]):
        if in_update(sample):
            key = row(nodes[sample]["callFrame"]["functionName"])
            shares[key] = shares.get(key, 0.0) + delta
    total = sum(share for (phase, _), share in shares.items() if phase != "other") or 1.0
    return {key: share / total for key, share in shares.items() if key[0] != "other"}


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    native_us, wasm_us = float(argv[2]), float(argv[4])
    native, wasm = native_shares(argv[1]), wasm_shares(argv[3])
    keys = sorted(set(native) | set(wasm), key=lambda key: -(wasm.get(key, 0.0) * wasm_us))
    print(f"{'phase':<9} {'effect':<9} {'native us':>10} {'wasm us':>9} {'ratio':>6}")
    for key in keys:
        n, w = native.get(key, 0.0) * native_us, wasm.get(key, 0.0) * wasm_us
        if max(n, w) < 0.01 * wasm_us:
            continue
        ratio = f"{w / n:6.2f}" if n > 0 else "     -"
        print(f"{key[0]:<9} {key[1] or '(all)':<9} {n:10.1f} {w:9.1f} {ratio}")
    for phase in ("advance", "settle"):
        n = sum(share for key, share in native.items() if key[0] == phase) * native_us
        w = sum(share for key, share in wasm.items() if key[0] == phase) * wasm_us
        print(f"{phase:<9} {'(sum)':<9} {n:10.1f} {w:9.1f} {w / n if n else 0:6.2f}")
    print(f"{'update':<9} {'':<9} {native_us:10.1f} {wasm_us:9.1f} {wasm_us / native_us:6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
