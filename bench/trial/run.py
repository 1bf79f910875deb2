#!/usr/bin/env python3
"""Transform trial benchmark: for every file of a folder and for the folder as one tree,
orvik with the default switches (each detected transform tried on a sample) against
orvik -td (detection alone, the bytes of earlier releases): archive size, compression
time (median of interleaved runs) and the choice made; and the time of the trial itself,
measured by tools/transform-trial, against the default's compression time. A third size
column gives the file with the switch that turns its detected transform off (-tt-, -ta-,
-i1, -te-), so that a dropped transform can be checked against it.

  bench/trial/run [--corpus DIR] [--runs N] [--build DIR] [--out FILE]

Prints a Markdown section; with --out it replaces the section that follows the marker
"<!-- transform-trial -->" in that file (or appends one).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

MARKER = "<!-- transform-trial -->"

OFF_SWITCH = {"text transform": "-tt-", "audio codec": "-ta-", "interleave": "-i1", "x86 transform": "-te-"}


def run_orvik(orvik, switches, cwd, archive, names):
    if os.path.exists(archive):
        os.remove(archive)
    start = time.perf_counter()
    out = subprocess.run([orvik, "a", "-v"] + switches + [archive] + names, cwd=cwd, capture_output=True,
                         text=True, check=True).stdout
    return time.perf_counter() - start, os.path.getsize(archive), out


def verdicts(output):
    return [line for line in output.splitlines() if " pay" in line or "kept untried" in line]


def choice_of(lines):
    if not lines:
        return "no transform proposed"
    short = []
    for line in lines:
        m = re.match(r"(group \d+: )?(.*?) (pays: kept|does not pay here: ([a-z ]+)|kept untried)", line)
        if not m:
            short.append(line)
            continue
        group, name, verdict, fallback = m.group(1) or "", m.group(2), m.group(3), m.group(4)
        if verdict.startswith("does not"):
            short.append(f"{group}{name} dropped: {fallback.strip()}")
        elif verdict == "kept untried":
            short.append(f"{group}{name} kept untried")
        else:
            short.append(f"{group}{name} kept")
    return "; ".join(short)


def off_switch(lines):
    for line in lines:
        for name, switch in OFF_SWITCH.items():
            if name in line:
                return switch
    return None


def trial_seconds(tool, files, cwd):
    out = subprocess.run([tool] + files, cwd=cwd, capture_output=True, text=True, check=True).stdout
    return float(re.search(r"total trial seconds: ([0-9.]+)", out).group(1))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", default=os.environ.get("ORVIK_CORPUS", os.path.join(root, "..", "shared", "corpus")))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(root, "build-release"))
    parser.add_argument("--out")
    args = parser.parse_args()
    orvik = os.path.join(args.build, "orvik")
    tool = os.path.join(args.build, "tools", "transform-trial")
    corpus = os.path.abspath(args.corpus)

    cases = [(name, [name]) for name in sorted(os.listdir(corpus)) if os.path.isfile(os.path.join(corpus, name))]
    tree_files = []
    for dirpath, _, filenames in os.walk(corpus):
        tree_files += [os.path.relpath(os.path.join(dirpath, f), corpus) for f in filenames]
    work = tempfile.mkdtemp(prefix="orvik-trial-")
    rows = []
    try:
        for name, _ in cases:
            os.makedirs(os.path.join(work, "in"), exist_ok=True)
            shutil.copy(os.path.join(corpus, name), os.path.join(work, "in", name))
        archive = os.path.join(work, "a.kq")
        todo = [(name, os.path.join(work, "in"), [name], [name]) for name, _ in cases]
        todo.append(("whole corpus tree", corpus, ["-r"], tree_files))
        for label, cwd, names, trial_files in todo:
            times = {"": [], "-td": []}
            sizes, outs = {}, {}
            for _ in range(args.runs):
                for sw in ("", "-td"):
                    switches = [sw] if sw else []
                    if label == "whole corpus tree":
                        switches.append("-r")
                        t, size, out = run_orvik(orvik, switches, cwd, archive, [])
                    else:
                        t, size, out = run_orvik(orvik, switches, cwd, archive, names)
                    times[sw].append(t)
                    sizes[sw], outs[sw] = size, out
            lines = verdicts(outs[""])
            trials = [trial_seconds(tool, trial_files, cwd) for _ in range(args.runs)]
            off = None if label == "whole corpus tree" else off_switch(lines)
            off_size = run_orvik(orvik, ["-td", off], cwd, archive, names)[1] if off else None
            rows.append({
                "file": label,
                "bytes": sum(os.path.getsize(os.path.join(cwd, f)) for f in trial_files),
                "choice": "per file" if label == "whole corpus tree" else choice_of(lines),
                "size_td": sizes["-td"], "size": sizes[""], "off": off, "off_size": off_size,
                "time_td": statistics.median(times["-td"]), "time": statistics.median(times[""]),
                "trial": statistics.median(trials),
            })
    finally:
        shutil.rmtree(work)

    commit = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    out = [MARKER, "## Transform trial", "",
           f"Made by `bench/trial/run --runs {args.runs}` at commit {commit} on "
           f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}. Before = `orvik a -td` (detection alone, "
           "the bytes of the releases before the trial), after = `orvik a` (default switches). Times are "
           "medians of interleaved runs in seconds; trial = seconds the trial itself took "
           "(`tools/transform-trial`, median), and its share of the default's compression time. Off = the "
           "file with `-td` and the switch that turns its detected transform off.", "",
           "| file | bytes | choice | before | after | off | time before | time after | trial | trial share |",
           "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|"]
    for r in rows:
        off = f"{r['off_size']:,} ({r['off']})" if r["off"] else ""
        share = 100.0 * r["trial"] / r["time"] if r["time"] > 0 else 0.0
        out.append(f"| {r['file']} | {r['bytes']:,} | {r['choice']} | {r['size_td']:,} | {r['size']:,} | {off} | "
                   f"{r['time_td']:.2f} | {r['time']:.2f} | {r['trial']:.3f} | {share:.1f}% |")
    text = "\n".join(out) + "\n"
    print(text)
    if args.out:
        old = open(args.out).read() if os.path.exists(args.out) else ""
        head = old.split(MARKER)[0].rstrip("\n")
        with open(args.out, "w") as f:
            f.write((head + "\n\n" if head else "") + text)


if __name__ == "__main__":
    main()
