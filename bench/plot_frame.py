#!/usr/bin/env python3
"""Draws the frame plot of docs/performance.md: ns per live particle per
frame against live particles, both on log scales, for the library's mixed
scene on 1 and 8 threads, the hand-written "sparks" loop and the floor.

    plot_frame.py particles.json threads.json out.png [out.png...]

particles.json is the one-core run of emberfx_particles_bench, threads.json
the run of its threaded benchmarks (may be missing: the 8-thread line is then
left out). Needs matplotlib (Debian's python3-matplotlib).
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from summarise import SIZES, THREADS, load_runs  # noqa: E402

# (label, results, benchmark name with {size}, style)
SERIES = [
    ("library, mixed scene, 1 thread (one core, CPU time)", "particles", "engine/mixed/frame/{size}",
     dict(color="tab:red", marker="o")),
    (f"library, mixed scene, {THREADS} threads (wall time)", "threads",
     f"engine/mixed/frame/{{size}}/threads:{THREADS}", dict(color="tab:red", marker="o", linestyle="--")),
    ("hand-written \"sparks\" loop (one core)", "particles", "by_hand/sparks/frame/{size}",
     dict(color="tab:blue", marker="s")),
    ("floor, plain: 40 B read and written per record", "particles", "floor/plain/{size}",
     dict(color="tab:gray", marker="^")),
    ("floor, vectorised (SSE2)", "particles", "floor/vectorised/{size}",
     dict(color="black", marker="v")),
]


def points(runs, pattern):
    xs, ys = [], []
    for size in SIZES:
        run = runs.get(pattern.format(size=size))
        if run is None or "per_particle" not in run or "live" not in run:
            continue
        xs.append(run["live"])
        ys.append(run["per_particle"] * 1e9)
    return xs, ys


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    results = {"particles": load_runs(argv[1])[1], "threads": load_runs(argv[2])[1]}
    fig, ax = plt.subplots(figsize=(8, 6), dpi=110)
    drawn = 0
    for label, source, pattern, style in SERIES:
        xs, ys = points(results[source], pattern)
        if xs:
            ax.plot(xs, ys, label=label, **style)
            drawn += 1
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("live particles (records for the floor)")
    ax.set_ylabel("ns per live particle per frame")
    ax.set_title("One frame per live particle: the library, the hand-written loop, the floor")
    ax.grid(True, which="both", alpha=0.3)
    if drawn:
        # Below the axes, where it hides no point.
        ax.legend(fontsize="small", loc="upper center", bbox_to_anchor=(0.5, -0.12), ncol=2)
    for out in argv[3:]:
        fig.savefig(out, bbox_inches="tight")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
