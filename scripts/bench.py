#!/usr/bin/env python3
"""Builds the benchmark programs in a release tree of their own and prints each figure of a set
beside its yardstick.

    scripts/bench.py [--set bench/figures.tsv] [--only REGEX] [--build build/bench] [--jobs N]

The set is a tab-separated table: program, benchmark, yardstick, target, what. A benchmark and
its yardstick are Google Benchmark names as the program prints them without the run suffixes
(`/iterations:N`, `/manual_time`, `/real_time`), e.g. `BM_RunDay/10000`. The yardstick is the
plain statement or the raw transaction of the same rows, or the same benchmark at half the data
(the doubling line). A line whose yardstick is "-" has an absolute target instead, a time with
its unit ("150ms"): its ratio is the figure over that time, met at 1.0 or below. The table
printed names the machine's cores and load, then for each line the figure, the yardstick, their
ratio and the target, and whether the target is met.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUFFIX = re.compile(r"(/(iterations:\d+|manual_time|real_time|min_time:[0-9.]+s?))+$")
UNIT = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def read_set(path, only):
    lines = []
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            raw = raw.rstrip("\n")
            if not raw.strip() or raw.startswith("#"):
                continue
            cells = raw.split("\t")
            if len(cells) != 5:
                sys.exit(f"{path}:{n}: want 5 tab-separated cells, have {len(cells)}")
            program, bench, yardstick, target, what = cells
            if only and not re.search(only, f"{program} {bench} {what}"):
                continue
            line = {"program": program, "bench": bench, "yardstick": yardstick, "what": what}
            if yardstick == "-":
                m = re.fullmatch(r"([0-9.]+)(ns|us|ms|s)", target)
                if not m:
                    sys.exit(f"{path}:{n}: an absolute target is a time such as 150ms")
                line["limit"] = float(m.group(1)) * UNIT[m.group(2)]
                line["target"] = 1.0
            else:
                line["target"] = float(target)
            lines.append(line)
    return lines


def build(tree, jobs, programs):
    if not os.path.exists(os.path.join(tree, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", tree, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVORLO_BENCH=ON",
                        "-DVORLO_WEB=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree, "-j", str(jobs), "--target", *sorted(programs)],
                   check=True)


# glibc's allocator hands large blocks back to the system when they are freed and faults them
# in again at the next allocation, until the frees of a run have raised its thresholds: the
# first benchmarks of a program paid that on every iteration and the later ones did not, so a
# figure and its yardstick compared different states of the heap depending on their order (a
# plain read of 25,000 charge lines took 177–192 ms as the program's first benchmark and
# 69–83 ms after the report's). Fixed thresholds give every benchmark the settled heap.
MALLOC = "glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=33554432"


def run(tree, program, names):
    """Runs one program on the benchmarks named and returns milliseconds by name."""
    exe = os.path.join(tree, "bench", program)
    wanted = sorted({re.escape(n.split("/")[0]) for n in names})
    env = dict(os.environ)
    env.setdefault("GLIBC_TUNABLES", MALLOC)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([exe, f"--benchmark_filter=^({'|'.join(wanted)})(/|$)",
                        f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL, cwd=tree, env=env)
        data = json.load(open(out.name, encoding="utf-8"))
    times = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        # A benchmark that skipped itself (a yardstick whose program is not installed) has no
        # figure: the line says "no run of" it rather than dividing by zero.
        if b.get("error_occurred"):
            continue
        name = SUFFIX.sub("", b["name"])
        times[name] = b["real_time"] * UNIT[b.get("time_unit", "ns")]
    return times


def figure(ms):
    if ms >= 100:
        return f"{ms:.0f} ms"
    if ms >= 1:
        return f"{ms:.2f} ms"
    return f"{ms * 1000:.1f} µs"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--set", default=os.path.join(ROOT, "bench", "figures.tsv"))
    ap.add_argument("--only", default="")
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    ap.add_argument("--jobs", type=int, default=max(1, min(os.cpu_count() or 1, 8)))
    ap.add_argument("--no-build", action="store_true")
    args = ap.parse_args()
    # The programs run from their own folders, so a tree named relative to here is made absolute.
    args.build = os.path.abspath(args.build)

    lines = read_set(args.set, args.only)
    if not lines:
        sys.exit("no line of the set matches")
    programs = {l["program"] for l in lines}
    if not args.no_build:
        build(args.build, args.jobs, programs)
    load = os.getloadavg()
    print(f"# {os.cpu_count()} cores, load {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} at the start")
    times = {}
    for program in sorted(programs):
        names = [n for l in lines if l["program"] == program for n in (l["bench"], l["yardstick"])
                 if n != "-"]
        times[program] = run(args.build, program, names)
    print(f"{'what':<46} {'figure':>10} {'yardstick':>10} {'ratio':>6} {'target':>6}")
    missed = 0
    for l in lines:
        got = times[l["program"]]
        a, b = got.get(l["bench"]), l.get("limit", got.get(l["yardstick"]))
        if a is None or b is None:
            print(f"{l['what']:<46} {'no run of ' + (l['bench'] if a is None else l['yardstick'])}")
            missed += 1
            continue
        ratio = a / b if b > 0 else float("inf")
        ok = ratio <= l["target"]
        missed += 0 if ok else 1
        stick = f"≤ {figure(b)}" if "limit" in l else figure(b)
        print(f"{l['what']:<46} {figure(a):>10} {stick:>10} {ratio:>5.2f}× {l['target']:>5.1f}×"
              f"{'' if ok else '  missed'}")
    load = os.getloadavg()
    print(f"# load {load[0]:.2f} at the end; {missed} of {len(lines)} lines miss their target")


if __name__ == "__main__":
    main()
