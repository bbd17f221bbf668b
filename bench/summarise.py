#!/usr/bin/env python3
"""Turns the benchmark results into the Markdown tables of docs/performance.md.

    summarise.py particles.json frame.json [build-dir [threads.json]]

particles.json is Google Benchmark's JSON output of emberfx_particles_bench
on one core, frame.json the output of emberfx_frame_bench, threads.json the
output of the threaded frame benchmarks (run on several cores; optional).
With the build directory the compiler of the build is named too. When the
benchmarks ran with repetitions, the medians are used. A missing or empty
results file leaves its tables with "n/a".
"""

import json
import re
import subprocess
import sys
from pathlib import Path

SIZES = ["10k", "100k", "1M"]
SCENES = ["example", "fire", "sparks", "swarm", "rain", "firework", "mixed", "mixed31k"]
KINDS = ["update", "draw", "frame"]
SPAWNS = ["example", "fire", "sparks", "swarm", "rain", "firework_rocket", "firework_burst"]

THREADED_SCENES = ["mixed", "mixed31k", "sparks"]
THREADS = 8
CLIENT_SCENES = ["sparks", "mixed"]

# The targets of the performance work.
MAX_RATIO = 1.05
MAX_CLIENT_RATIO = 1.05
# Most a painted "sparks" (a colour gradient and a size) may cost per frame
# over plain "sparks".
MAX_PAINTED_RATIO = 1.5
MAX_MIXED_FRAME_NS = 3.0
MAX_SPAWN_NS = 12.0
MAX_FRAME_OVER_FLOOR = 4.0
MAX_THREADS_RATIO_1M = 0.35


def plain_name(name):
    """A benchmark's name without the suffixes Google Benchmark adds for a
    fixed iteration count and for wall time."""
    return re.sub(r"/(iterations:\d+|real_time)(?=/|$)", "", name)


def load_runs(path):
    if path is None or not Path(path).exists() or Path(path).stat().st_size == 0:
        return {}, {}
    data = json.loads(Path(path).read_text())
    runs = {}
    medians = {}
    for run in data.get("benchmarks", []):
        name = plain_name(run.get("run_name", run["name"]))
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                medians[name] = run
        else:
            runs.setdefault(name, run)
    runs.update(medians)
    return data.get("context", {}), runs


def ns(run, counter="per_particle"):
    """A per-particle counter (seconds) in nanoseconds."""
    if run is None or counter not in run:
        return None
    return run[counter] * 1e9


def quotient(a, b):
    return a / b if a is not None and b else None


def cpu_ns(run):
    if run is None:
        return None
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
    return run["cpu_time"] * scale


def fmt(value, digits=2):
    return "n/a" if value is None else f"{value:.{digits}f}"


def machine():
    model, cores = "unknown", "unknown"
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            key, _, value = line.partition(":")
            if key.strip() == "Model name":
                model = value.strip()
            elif key.strip() == "CPU(s)":
                cores = value.strip()
    except (OSError, subprocess.CalledProcessError):
        pass
    return model, cores


def compiler(build_dir):
    if build_dir is None:
        return "unknown"
    cache = Path(build_dir) / "CMakeCache.txt"
    if not cache.exists():
        return "unknown"
    match = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache.read_text(), re.MULTILINE)
    if not match:
        return "unknown"
    try:
        out = subprocess.run([match.group(1), "--version"], capture_output=True, text=True, check=True).stdout
        return out.splitlines()[0]
    except (OSError, subprocess.CalledProcessError, IndexError):
        return match.group(1)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    context, runs = load_runs(argv[1])
    frames = json.loads(Path(argv[2]).read_text()) if Path(argv[2]).exists() else []
    build_dir = argv[3] if len(argv) > 3 else None
    _, thread_runs = load_runs(argv[4] if len(argv) > 4 else None)
    model, cores = machine()

    out = []
    out.append(f"Run of {context.get('date', 'unknown date')} on {model}, {cores} CPUs "
               f"({context.get('mhz_per_cpu', '?')} MHz reported), one core; compiler: {compiler(build_dir)}; "
               f"build type Release.")
    out.append("")
    out.append("### Nanoseconds per live particle per frame (CPU time)")
    out.append("")
    out.append("| scene | size | live | update | draw | frame | bytes per live particle |")
    out.append("|---|---|---:|---:|---:|---:|---:|")
    for size in SIZES:
        for scene in SCENES:
            cells = [ns(runs.get(f"engine/{scene}/{kind}/{size}")) for kind in KINDS]
            live = runs.get(f"engine/{scene}/update/{size}", {}).get("live")
            memory = runs.get(f"engine/{scene}/frame/{size}", {}).get("bytes_per_live")
            out.append(f"| {scene} | {size} | {fmt(live, 0)} | " + " | ".join(fmt(c) for c in cells) +
                       f" | {fmt(memory, 1)} |")
        cells = [ns(runs.get(f"by_hand/sparks/{kind}/{size}")) for kind in KINDS]
        live = runs.get(f"by_hand/sparks/update/{size}", {}).get("live")
        out.append(f"| sparks by hand | {size} | {fmt(live, 0)} | " + " | ".join(fmt(c) for c in cells) + " | |")
    out.append("")

    out.append("### The composed engine against the hand-written loop (\"sparks\", same run)")
    out.append("")
    out.append("Ratio of the library's time to the hand-written loop's; below 1 the library is faster. "
               "Update and draw come from the paired benchmarks, which time both in the same iterations; "
               "the frame ratio compares the two separate frame benchmarks.")
    out.append("")
    out.append("| size | update | draw | frame | update ns: library / by hand | draw ns: library / by hand |")
    out.append("|---|---:|---:|---:|---:|---:|")
    worst_ratio = {}
    for size in SIZES:
        cells = []
        pairs = []
        for kind in ["update", "draw"]:
            run = runs.get(f"paired/sparks/{kind}/{size}")
            ratio = run.get("ratio") if run else None
            if ratio is not None:
                worst_ratio[kind] = max(worst_ratio.get(kind, 0.0), ratio)
                pairs.append(f"{run['engine_ns']:.2f} / {run['by_hand_ns']:.2f}")
            else:
                pairs.append("n/a")
            cells.append(fmt(ratio, 3))
        engine = ns(runs.get(f"engine/sparks/frame/{size}"))
        by_hand = ns(runs.get(f"by_hand/sparks/frame/{size}"))
        cells.append(fmt(engine / by_hand if engine and by_hand else None, 3))
        out.append(f"| {size} | " + " | ".join(cells) + " | " + " | ".join(pairs) + " |")
    out.append("")

    out.append("### A client's effects against the catalogue's (same run)")
    out.append("")
    out.append("The catalogue's effects against the same definitions compiled into the benchmark program as a "
               "client's (`tests/particles/client_copies.h`, made with `particles::make_simulation`), timed in "
               "the same iterations, alternating which goes first; both hold the same particles frame after "
               "frame. Ratio of the client's time to the catalogue's; 1 is the same cost. One thread on one core "
               f"(CPU time), and the frame at 1M on {THREADS} threads (wall time).")
    out.append("")
    out.append("| scene | size | live | update | draw | frame | frame ns: catalogue / client |")
    out.append("|---|---|---:|---:|---:|---:|---:|")
    worst_client = None
    for scene in CLIENT_SCENES:
        rows = [(size, runs, [f"client/{scene}/{kind}/{size}" for kind in KINDS]) for size in SIZES]
        rows.append((f"1M, {THREADS} threads", thread_runs, [None, None, f"client/{scene}/frame/1M/threads:{THREADS}"]))
        for label, results, names in rows:
            cells = []
            for name in names:
                ratio = results.get(name, {}).get("ratio") if name else None
                if ratio is not None and name and "/frame/" in name:
                    worst_client = max(worst_client or 0.0, ratio)
                cells.append(fmt(ratio, 3) if name else "")
            frame = results.get(names[2], {})
            live = frame.get("live")
            pair = (f"{frame['catalogue_ns']:.2f} / {frame['client_ns']:.2f}" if "catalogue_ns" in frame else "n/a")
            out.append(f"| {scene} | {label} | {fmt(live, 0)} | " + " | ".join(cells) + f" | {pair} |")
    out.append("")

    out.append("### Painted \"sparks\" against plain \"sparks\" (same run)")
    out.append("")
    out.append("The catalogue's \"sparks\" against a client's copy with a colour gradient that fades out and a "
               "size (`tests/particles/painted_effects.h`), timed in the same iterations, alternating which goes "
               "first; both hold the same particles frame after frame. Ratio of the painted time to the plain; "
               f"one thread on one core (CPU time), and the frame at 1M on {THREADS} threads (wall time).")
    out.append("")
    out.append("| size | live | update | draw | frame | frame ns: plain / painted |")
    out.append("|---|---:|---:|---:|---:|---:|")
    worst_painted = None
    rows = [(size, runs, [f"painted/sparks/{kind}/{size}" for kind in KINDS]) for size in SIZES]
    rows.append((f"1M, {THREADS} threads", thread_runs, [None, None, f"painted/sparks/frame/1M/threads:{THREADS}"]))
    for label, results, names in rows:
        cells = []
        for name in names:
            ratio = results.get(name, {}).get("ratio") if name else None
            if ratio is not None and name and "/frame/" in name:
                worst_painted = max(worst_painted or 0.0, ratio)
            cells.append(fmt(ratio, 3) if name else "")
        frame = results.get(names[2], {})
        pair = f"{frame['sparks_ns']:.2f} / {frame['painted_ns']:.2f}" if "sparks_ns" in frame else "n/a"
        out.append(f"| {label} | {fmt(frame.get('live'), 0)} | " + " | ".join(cells) + f" | {pair} |")
    out.append("")

    if any(name.startswith("baseline/") for name in list(runs) + list(thread_runs)):
        out.append("### This build against the baseline library (same run)")
        out.append("")
        out.append("The same scene made by this build of the library and by the one given with `--baseline`, "
                   "timed in the same iterations, alternating which goes first. Ratio of this build's time to "
                   "the baseline's; below 1 this build is faster. One thread on one core (CPU time), and the "
                   f"frame on 1 and {THREADS} threads (wall time, in the threaded run).")
        out.append("")
        out.append(f"| scene | size | update | draw | frame | frame, 1 thread | frame, {THREADS} threads |")
        out.append("|---|---|---:|---:|---:|---:|---:|")
        for size in SIZES:
            for scene in SCENES:
                cells = [runs.get(f"baseline/{scene}/{kind}/{size}", {}).get("ratio") for kind in KINDS]
                cells += [thread_runs.get(f"baseline/{scene}/frame/{size}/threads:{n}", {}).get("ratio")
                          for n in (1, THREADS)]
                if any(c is not None for c in cells):
                    out.append(f"| {scene} | {size} | " + " | ".join(fmt(c, 3) for c in cells) + " |")
        out.append("")

    out.append("### The mixed scene's frame against the floor (one core, CPU time)")
    out.append("")
    out.append("The floor reads and writes 40 bytes (ten floats) per record, over as many records as the scene has "
               "live particles, once per frame: plain is one record at a time, vectorised four at a time (SSE2). "
               "The workload floor is the vectorised pass and one pixel stored per record without a test. "
               "The ratios are the frame's ns per live particle over the floor's ns per record.")
    out.append("")
    out.append("| size | frame ns | floor plain ns | floor vectorised ns | floor vectorised GB/s | "
               "frame / plain | frame / vectorised | workload floor ns | frame / workload |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    frame_over_floor = {}
    for size in SIZES:
        frame = ns(runs.get(f"engine/mixed/frame/{size}"))
        plain = ns(runs.get(f"floor/plain/{size}"))
        vectorised_run = runs.get(f"floor/vectorised/{size}")
        vectorised = ns(vectorised_run)
        workload = ns(runs.get(f"floor/workload/{size}"))
        rate = vectorised_run.get("bytes_per_second") if vectorised_run else None
        frame_over_floor[size] = (quotient(frame, plain), quotient(frame, vectorised))
        out.append(f"| {size} | {fmt(frame)} | {fmt(plain)} | {fmt(vectorised)} | "
                   f"{fmt(rate / 1e9 if rate else None, 1)} | {fmt(frame_over_floor[size][0])} | "
                   f"{fmt(frame_over_floor[size][1])} | {fmt(workload)} | {fmt(quotient(frame, workload))} |")
    out.append("")

    out.append(f"### The whole frame on {THREADS} threads against 1 thread (wall time, same run)")
    out.append("")
    out.append(f"Both on the same set of cores; below 1 the {THREADS} threads are faster.")
    out.append("")
    out.append(f"| scene | size | live | 1 thread ns | {THREADS} threads ns | {THREADS} / 1 |")
    out.append("|---|---|---:|---:|---:|---:|")
    threads_ratio = {}
    for scene in THREADED_SCENES:
        for size in SIZES:
            one = thread_runs.get(f"engine/{scene}/frame/{size}/threads:1")
            many = thread_runs.get(f"engine/{scene}/frame/{size}/threads:{THREADS}")
            threads_ratio[(scene, size)] = quotient(ns(many), ns(one))
            live = (one or {}).get("live")
            out.append(f"| {scene} | {size} | {fmt(live, 0)} | {fmt(ns(one))} | {fmt(ns(many))} | "
                       f"{fmt(threads_ratio[(scene, size)], 3)} |")
    out.append("")

    out.append("### Spawning one record, and one Random draw")
    out.append("")
    out.append("| particle type | ns per record |")
    out.append("|---|---:|")
    worst_spawn = None
    for spawn in SPAWNS:
        value = ns(runs.get(f"spawn/{spawn}"))
        if value is not None:
            worst_spawn = max(worst_spawn or 0.0, value)
        out.append(f"| {spawn} | {fmt(value)} |")
    out.append(f"| one `Random` draw | {fmt(cpu_ns(runs.get('random/draw')))} |")
    out.append("")

    out.append("### The flarebox frame (Mesa llvmpipe on Xvfb, vsync off, medians, wall time)")
    out.append("")
    out.append("| scene | live | frame ms | game drawing ms | events, upload, blit, swap ms |")
    out.append("|---|---:|---:|---:|---:|")
    for f in frames:
        out.append(f"| {f['label']} | {f['live']:.0f} | {f['frame_ms']:.3f} | {f['update_ms']:.3f} | "
                   f"{f['present_ms']:.3f} |")
    if not frames:
        out.append("| not measured | | | | |")
    out.append("")

    out.append("### Targets")
    out.append("")
    for kind in ["update", "draw"]:
        ratio = worst_ratio.get(kind)
        verdict = "n/a" if ratio is None else ("met" if ratio <= MAX_RATIO else "not met")
        out.append(f"- engine / hand-written, {kind}: worst {fmt(ratio, 3)} (at most {MAX_RATIO}): {verdict}")
    for size in ["100k", "1M"]:
        value = ns(runs.get(f"engine/mixed/frame/{size}"))
        verdict = "n/a" if value is None else ("met" if value <= MAX_MIXED_FRAME_NS else "not met")
        out.append(f"- mixed frame at {size}: {fmt(value)} ns (at most {MAX_MIXED_FRAME_NS}): {verdict}")
    for size in SIZES:
        plain, vectorised = frame_over_floor[size]
        verdict = "n/a" if vectorised is None else ("met" if vectorised <= MAX_FRAME_OVER_FLOOR else "not met")
        out.append(f"- mixed frame over the vectorised floor at {size}: {fmt(vectorised)} "
                   f"(over the plain floor {fmt(plain)}; at most {MAX_FRAME_OVER_FLOOR} over the floor): {verdict}")
    value = threads_ratio.get(("mixed", "1M"))
    verdict = "n/a" if value is None else ("met" if value <= MAX_THREADS_RATIO_1M else "not met")
    out.append(f"- mixed frame at 1M, {THREADS} threads over 1: {fmt(value, 3)} "
               f"(at most {MAX_THREADS_RATIO_1M}): {verdict}")
    verdict = "n/a" if worst_client is None else ("met" if worst_client <= MAX_CLIENT_RATIO else "not met")
    out.append(f"- client / catalogue, frame: worst {fmt(worst_client, 3)} (at most {MAX_CLIENT_RATIO}): {verdict}")
    verdict = "n/a" if worst_painted is None else ("met" if worst_painted <= MAX_PAINTED_RATIO else "not met")
    out.append(f"- painted / plain sparks, frame: worst {fmt(worst_painted, 3)} (at most {MAX_PAINTED_RATIO}): "
               f"{verdict}")
    verdict = "n/a" if worst_spawn is None else ("met" if worst_spawn <= MAX_SPAWN_NS else "not met")
    out.append(f"- slowest spawn: {fmt(worst_spawn)} ns (at most {MAX_SPAWN_NS}): {verdict}")
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
