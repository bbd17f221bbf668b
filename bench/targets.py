#!/usr/bin/env python3
"""Prints the figures the performance targets name, from one run of each
benchmark (scripts/run-benchmarks --targets), with each target beside it.

    targets.py one-core.json threads.json cores web.txt

one-core.json is Google Benchmark's JSON output of emberfx_particles_bench
on one core, threads.json that of its threaded frame benchmarks, cores the
number of cores that run gave the threads, web.txt the lines of
bench/update_bench natively ("native: ...") and in WebAssembly ("wasm:
..."), or a line "not measured: why". A missing or empty file leaves its
figures "n/a".
"""

import re
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from summarise import fmt, load_runs, ns, quotient  # noqa: E402

SIZES = ["100k", "1M"]
SCENES = [("mixed", "the mixed scene"), ("mixed31k", "the mixed scene over 31 thousand instances")]
THREADS = 8
# Each catalogue particle type, and whether it draws a direction (a sine and
# a cosine) at its spawn.
SPAWNS = [("example", False), ("fire", False), ("sparks", False), ("swarm", True), ("rain", False),
          ("firework_rocket", True), ("firework_burst", True)]

MAX_FRAME_OVER_FLOOR = 1.5
MAX_THREADS = {"100k": 0.35, "1M": 0.2}
MAX_SPAWN_NS = {False: 8.0, True: 16.0}
MAX_WEB_OVER_NATIVE = 1.3


def verdict(value, limit):
    if value is None:
        return "n/a"
    return "met" if value <= limit else "not met"


def judged_ratio(ratio, detail, limit):
    return "n/a" if ratio is None else f"{ratio:.2f}{detail}: {verdict(ratio, limit)}"


def web_figures(path):
    """The update's times natively and in WebAssembly (us): each run's
    median frame, or its mean where a line has no median; or why there
    are none."""
    if not Path(path).exists():
        return [], [], "not measured"
    native, wasm, why = [], [], None
    for line in Path(path).read_text().splitlines():
        key, _, rest = line.partition(":")
        match = re.search(r"median frame: ([0-9.]+) us", rest) or re.search(r"update: ([0-9.]+) us", rest)
        if key == "native" and match:
            native.append(float(match.group(1)))
        elif key == "wasm" and match:
            wasm.append(float(match.group(1)))
        elif key == "not measured":
            why = "not measured:" + rest
    return native, wasm, why


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    context, runs = load_runs(argv[1])
    _, thread_runs = load_runs(argv[2])
    cores = int(argv[3])
    out = [f"Run of {context.get('date', 'unknown date')}, {context.get('num_cpus', '?')} CPUs."]

    out.append("")
    out.append("One core, CPU time, ns per live particle per frame: the frame (update, clear, draw) over the "
               "workload floor (the vectorised pass reading and writing 40 bytes a record, and one pixel stored "
               "a record without a test). Paired: over_floor/<scene>/frame/<size>, both timed in the same "
               "iterations, alternating (the target's figure); separate: engine/<scene>/frame/<size> over "
               "floor/workload/<size>, and over floor/vectorised/<size> (the stream alone).")
    out.append("")
    out.append(f"| scene | size | live | update | draw | frame | floor | paired: frame / floor (at most "
               f"{MAX_FRAME_OVER_FLOOR}) | separate: frame / floor | frame / stream |")
    out.append("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for scene, _ in SCENES:
        for size in SIZES:
            update, draw, frame = (ns(runs.get(f"engine/{scene}/{kind}/{size}")) for kind in ("update", "draw",
                                                                                             "frame"))
            floor = ns(runs.get(f"floor/workload/{size}"))
            stream = ns(runs.get(f"floor/vectorised/{size}"))
            live = runs.get(f"engine/{scene}/frame/{size}", {}).get("live")
            pair = runs.get(f"over_floor/{scene}/frame/{size}", {})
            ratio = pair.get("ratio")
            detail = f" ({pair['frame_ns']:.2f} / {pair['floor_ns']:.2f})" if "frame_ns" in pair else ""
            out.append(f"| {scene} | {size} | {fmt(live, 0)} | {fmt(update)} | {fmt(draw)} | {fmt(frame)} | "
                       f"{fmt(floor)} | {judged_ratio(ratio, detail, MAX_FRAME_OVER_FLOOR)} | "
                       f"{fmt(quotient(frame, floor))} | {fmt(quotient(frame, stream))} |")

    out.append("")
    shared = cores < THREADS
    if shared:
        out.append(f"{THREADS} threads over 1, wall time, the whole frame: ONLY {cores} CORES, so the {THREADS} "
                   f"threads share them; these ratios do not measure {THREADS} threads and no target is judged.")
    else:
        out.append(f"{THREADS} threads over 1, wall time, the whole frame, both on the same {cores} cores in the "
                   f"same run.")
    out.append("")
    out.append(f"Paired: threads/<scene>/frame/<size>/threads:{THREADS}, two scenes built alike, one on 1 thread "
               f"and one on {THREADS}, timed in the same iterations, alternating (the target's figure); separate: "
               f"engine/<scene>/frame/<size>/threads:{{1,{THREADS}}}, one after the other.")
    out.append("")
    out.append(f"| scene | size | live | 1 thread ns | {THREADS} threads ns | paired: {THREADS} / 1 | at most | "
               f"separate: {THREADS} / 1 |")
    out.append("|---|---|---:|---:|---:|---:|---:|---:|")
    for scene, _ in SCENES:
        for size in SIZES:
            one = thread_runs.get(f"engine/{scene}/frame/{size}/threads:1")
            many = thread_runs.get(f"engine/{scene}/frame/{size}/threads:{THREADS}")
            pair = thread_runs.get(f"threads/{scene}/frame/{size}/threads:{THREADS}", {})
            ratio = pair.get("ratio")
            detail = f" ({pair['threads_ns']:.2f} / {pair['one_thread_ns']:.2f})" if "threads_ns" in pair else ""
            judged = f"{MAX_THREADS[size]}: " + ("not judged" if shared else verdict(ratio, MAX_THREADS[size]))
            out.append(f"| {scene} | {size} | {fmt((one or {}).get('live'), 0)} | {fmt(ns(one))} | "
                       f"{fmt(ns(many))} | {fmt(ratio, 3)}{detail} | {judged} | "
                       f"{fmt(quotient(ns(many), ns(one)), 3)} |")
    out.append("")
    out.append(f"What {THREADS} threads make of the floor itself (threads/floor/<pass>/<size>/threads:{THREADS}, "
               f"paired as above, the records split in {THREADS} equal shares; workload: the pixels stored into "
               "one shared surface, marked: into a byte mask of each thread's, then merged): the least a frame on "
               "the team can take of one thread's.")
    out.append("")
    out.append(f"| floor | size | 1 thread ns | {THREADS} threads ns | {THREADS} / 1 |")
    out.append("|---|---|---:|---:|---:|")
    for floor in ("vectorised", "workload", "marked"):
        for size in SIZES:
            pair = thread_runs.get(f"threads/floor/{floor}/{size}/threads:{THREADS}", {})
            out.append(f"| {floor} | {size} | {fmt(pair.get('one_thread_ns'))} | {fmt(pair.get('threads_ns'))} | "
                       f"{fmt(pair.get('ratio'), 3)} |")

    out.append("")
    out.append("Spawn of one record of each catalogue particle type, one core (polar: draws a direction, a sine "
               "and a cosine).")
    out.append("")
    out.append("| particle type | polar | ns per record | at most |")
    out.append("|---|---|---:|---:|")
    for name, polar in SPAWNS:
        value = ns(runs.get(f"spawn/{name}"))
        limit = MAX_SPAWN_NS[polar]
        out.append(f"| {name} | {'yes' if polar else 'no'} | {fmt(value)} | {limit:g}: {verdict(value, limit)} |")

    out.append("")
    native, wasm, why = web_figures(argv[4])
    if why or not native or not wasm:
        out.append(f"The web build's update over native: {why or 'not measured'}.")
    else:
        ratio = quotient(statistics.median(wasm), statistics.median(native))
        out.append("The web build's update over native (bench/update_bench in turns of 5 frames with native on one "
                   "core, bench/update_turns, the median frame of 1000 a run; "
                   f"native {', '.join(f'{v:.1f}' for v in native)} us, WebAssembly "
                   f"{', '.join(f'{v:.1f}' for v in wasm)} us): median over median {fmt(ratio)}, at most "
                   f"{MAX_WEB_OVER_NATIVE}: {verdict(ratio, MAX_WEB_OVER_NATIVE)}.")
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
