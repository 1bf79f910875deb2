#!/usr/bin/env python3
"""Side-by-side comparison of orvik with the compressors our users would pick instead.

For every file of a folder, and for the folder as one tree, each tool compresses and
decompresses its input; we record the compressed size, bits per byte, wall times, peak
resident memory and whether the bytes came back exactly. Runs are interleaved (every tool
once, then every tool again) so that drift of the machine hits all tools alike, and every
figure is the median of the runs. Results go to bench/results.md and bench/results.png.
Then orvik at -j1 against its default worker count and zpaq (see compare_parallel.py).
"""

import argparse
import datetime
import filecmp
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time

from compare_parallel import run_parallel

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
X86_FILES = {"pe32-nsisdl.dll", "pe32-stub.exe", "elf32-grub-normal.mod", "grub-kernel.img"}


class Tool:
    """One way of compressing a file: command lines run inside a work folder."""

    def __init__(self, name, compress, decompress, x86_only=False, tree_native=False, tree_only=False):
        self.name = name
        self.tree_only = tree_only        # rows of the tree cases alone (solid units need several files)
        self.compress = compress          # fn(src_name, packed_name) -> argv
        self.decompress = decompress      # fn(packed_name, out_name) -> argv
        self.x86_only = x86_only
        self.tree_native = tree_native    # archivers take the tree itself, not a tar


def shell(cmd):
    return ["sh", "-c", cmd]


def orvik_tool(name, switches, binary, tree_only=False):
    # orvik adds from the current directory: the input sits alone in its own folder.
    def compress(src, packed):
        return shell(f"cd in && {binary} a {switches} ../{packed} {'-r' if src == '.' else src} >/dev/null")

    def decompress(packed, out):
        return shell(f"mkdir -p {out} && cd {out} && {binary} x ../{packed} >/dev/null")

    return Tool(name, compress, decompress, tree_native=True, tree_only=tree_only)


def stream_tool(name, compress_cmd, decompress_cmd, x86_only=False):
    return Tool(name,
                lambda src, packed: shell(f"{compress_cmd} < in/{src} > {packed}"),
                lambda packed, out: shell(f"{decompress_cmd} < {packed} > {out}"),
                x86_only=x86_only)


def engine_works(binary):
    """True when the program adds and extracts a small file (orvik-exp before its engine
    is built ends these commands with an error)."""
    scratch = tempfile.mkdtemp(prefix="orvik-probe-")
    try:
        os.makedirs(os.path.join(scratch, "in"))
        with open(os.path.join(scratch, "in", "a.txt"), "w") as f:
            f.write("probe " * 100)
        cmd = f"cd in && {binary} a ../p.kq >/dev/null 2>&1 && mkdir ../out && cd ../out && {binary} x ../p.kq >/dev/null 2>&1"
        ok = subprocess.run(shell(cmd), cwd=scratch, stdin=subprocess.DEVNULL).returncode == 0
        return ok and filecmp.cmp(os.path.join(scratch, "in", "a.txt"), os.path.join(scratch, "out", "a.txt"),
                                  shallow=False)
    except OSError:
        return False
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def make_tools(orvik, with_exe_rows, orvik_exp=None):
    tools = [
        orvik_tool("orvik", "", orvik),
        orvik_tool("orvik -o8", "-o8", orvik),
        orvik_tool("orvik -o64", "-o64", orvik),
        orvik_tool("orvik -s", "-s", orvik, tree_only=True),
    ]
    if orvik_exp:
        tools.append(orvik_tool("orvik-exp", "", orvik_exp))
    if with_exe_rows:
        tools.append(orvik_tool("orvik -te+", "-te+", orvik))
    tools += [
        stream_tool("bzip2 -9", "bzip2 -9 -c", "bzip2 -d -c"),
        stream_tool("xz -9e", "xz -9e -c", "xz -d -c"),
        stream_tool("zstd -22 --long=27", "zstd -q --ultra -22 --long=27 -c", "zstd -q -d --long=27 -c"),
        stream_tool("brotli -q 11 -w 24", "brotli -q 11 -w 24 -c", "brotli -d -c"),
        Tool("7zz -mx9 lzma2",
             lambda src, packed: shell(f"cd in && 7zz a -bd -bso0 -mx9 -m0=lzma2 ../{packed} {src if src != '.' else '.'}"),
             lambda packed, out: shell(f"mkdir -p {out} && 7zz x -bd -bso0 -o{out} {packed}"),
             tree_native=True),
        Tool("zpaq -method 5",
             lambda src, packed: shell(f"cd in && zpaq add ../{packed} {src} -method 5 >/dev/null 2>&1"),
             lambda packed, out: shell(f"mkdir -p {out} && cd {out} && zpaq extract ../{packed} >/dev/null 2>&1"),
             tree_native=True),
    ]
    if with_exe_rows:
        tools += [
            stream_tool("xz --x86 9e", "xz --x86 --lzma2=preset=9e -c", "xz -d -c", x86_only=True),
            Tool("7zz -mx9 (x86)",
                 lambda src, packed: shell(f"cd in && 7zz a -bd -bso0 -mx9 ../{packed} {src}"),
                 lambda packed, out: shell(f"mkdir -p {out} && 7zz x -bd -bso0 -o{out} {packed}"),
                 x86_only=True, tree_native=True),
        ]
    return tools


def timed(argv, cwd):
    """Runs argv; returns (ok, wall seconds, peak resident kB of it and its children)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode == 0, seconds, usage.ru_maxrss


def packed_size(path):
    if os.path.isdir(path):
        return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(path) for f in fs)
    return os.path.getsize(path)


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)
    if mismatch or errors:
        return False
    return all(same_tree(os.path.join(a, d), os.path.join(b, d)) for d in cmp.common_dirs)


def run_once(tool, case, work):
    """One compress + decompress of one case; returns a measurement dict."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    in_dir = os.path.join(work, "in")
    if case["tree"]:
        if tool.tree_native:
            shutil.copytree(case["path"], in_dir, symlinks=True)
            src = "."
        else:
            os.makedirs(in_dir)
            shutil.copy(case["tar"], os.path.join(in_dir, "tree.tar"))
            src = "tree.tar"
    else:
        os.makedirs(in_dir)
        src = os.path.basename(case["path"])
        shutil.copy(case["path"], os.path.join(in_dir, src))
    packed = "packed.out"
    ok_c, t_c, m_c = timed(tool.compress(src, packed), work)
    ok_d, t_d, m_d = timed(tool.decompress(packed, "restored"), work)
    restored = os.path.join(work, "restored")
    ok = ok_c and ok_d and os.path.exists(os.path.join(work, packed))
    if ok:
        if tool.tree_native:
            original = in_dir if case["tree"] else os.path.join(in_dir, src)
            got = restored if case["tree"] else os.path.join(restored, src)
            if case["tree"]:
                # The archive itself was written beside the tree, not inside it.
                ok = same_tree(original, got)
            else:
                ok = os.path.isfile(got) and filecmp.cmp(original, got, shallow=False)
        else:
            ok = filecmp.cmp(os.path.join(in_dir, src), restored, shallow=False)
    size = packed_size(os.path.join(work, packed)) if ok else 0
    return {"ok": ok, "size": size, "ctime": t_c, "dtime": t_d, "mem": max(m_c, m_d)}


def median_of(runs):
    if not all(r["ok"] for r in runs):
        return {"ok": False}
    return {"ok": True, "size": runs[0]["size"],
            "ctime": statistics.median(r["ctime"] for r in runs),
            "dtime": statistics.median(r["dtime"] for r in runs),
            "mem": statistics.median(r["mem"] for r in runs)}


def fmt_speed(size, seconds):
    return f"{size / 1e6 / seconds:.2f}" if seconds > 0 else "-"


def write_results(cases, tools, results, out_md, out_png, runs, commit):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    lines = [f"# Orvik against other compressors", "",
             f"Made by `bench/compare` at commit {commit} on {now}, on {cpu} ({os.cpu_count()} threads), "
             f"{platform.system()} {platform.release()}; every figure is the median of {runs} "
             f"interleaved runs. Sizes in bytes; bpb = bits per input byte; speeds in MB/s of input; "
             f"memory = peak resident set of compress or decompress, in MB. A tool whose output did "
             f"not come back exactly is marked FAILED and not counted.", ""]
    for case in cases:
        lines += [f"## {case['label']} ({case['size']:,} bytes)", "",
                  "| tool | size | bpb | compress MB/s | decompress MB/s | memory MB |",
                  "|---|---:|---:|---:|---:|---:|"]
        for tool in tools:
            r = results.get((case["label"], tool.name))
            if r is None:
                continue
            if not r["ok"]:
                lines.append(f"| {tool.name} | FAILED | | | | |")
                continue
            lines.append(f"| {tool.name} | {r['size']:,} | {8 * r['size'] / case['size']:.3f} | "
                         f"{fmt_speed(case['size'], r['ctime'])} | {fmt_speed(case['size'], r['dtime'])} | "
                         f"{r['mem'] / 1024:.0f} |")
        lines.append("")
    # Summary over the single files every tool handled (x86-only rows are left out).
    file_cases = [c for c in cases if not c["tree"]]
    lines += ["## Summary over the single files", "",
              "Total size over all files; geometric mean of the size ratio against `xz -9e` "
              "(below 1 is smaller); speeds over the total input.", "",
              "| tool | total size | ratio vs xz -9e | compress MB/s | decompress MB/s | peak memory MB |",
              "|---|---:|---:|---:|---:|---:|"]
    plot_rows = []
    for tool in tools:
        if tool.x86_only or tool.tree_only:
            continue
        rs = [(c, results.get((c["label"], tool.name))) for c in file_cases]
        if any(r is None or not r["ok"] for _, r in rs):
            lines.append(f"| {tool.name} | FAILED on some file | | | | |")
            continue
        total_in = sum(c["size"] for c, _ in rs)
        total = sum(r["size"] for _, r in rs)
        logs = []
        for c, r in rs:
            xz = results.get((c["label"], "xz -9e"))
            if xz and xz["ok"] and xz["size"] > 0 and r["size"] > 0:
                logs.append(math.log(r["size"] / xz["size"]))
        geo = math.exp(sum(logs) / len(logs)) if logs else float("nan")
        ct = sum(r["ctime"] for _, r in rs)
        dt = sum(r["dtime"] for _, r in rs)
        mem = max(r["mem"] for _, r in rs)
        lines.append(f"| {tool.name} | {total:,} | {geo:.3f} | {fmt_speed(total_in, ct)} | "
                     f"{fmt_speed(total_in, dt)} | {mem / 1024:.0f} |")
        if ct > 0:
            plot_rows.append((tool.name, total_in / total, total_in / 1e6 / ct))
    lines.append("")
    lines.append("![ratio against compression speed](results.png)")
    # The transform trial's section (bench/trial/run) is kept at the end.
    kept = ""
    if os.path.exists(out_md):
        old = open(out_md).read()
        if "<!-- transform-trial -->" in old:
            kept = "\n<!-- transform-trial -->" + old.split("<!-- transform-trial -->", 1)[1]
    with open(out_md, "w") as f:
        f.write("\n".join(lines) + "\n" + kept)
    if plot_rows and shutil.which("gnuplot"):
        data = out_png + ".dat"
        with open(data, "w") as f:
            for name, ratio, speed in plot_rows:
                f.write(f"\"{name}\" {speed:.4f} {ratio:.4f}\n")
        script = f"""
set terminal png size 900,600
set output '{out_png}'
set title 'Compression ratio against compression speed (all corpus files, {now})'
set xlabel 'compression speed, MB/s (log scale)'
set ylabel 'compression ratio (input / output)'
set logscale x
set grid
unset key
plot '{data}' using 2:3 with points pt 7 ps 1.5, '' using 2:3:1 with labels offset 0,1 font ',9'
"""
        subprocess.run(["gnuplot"], input=script.encode(), check=False)
        os.remove(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default=os.environ.get("ORVIK_CORPUS", os.path.join(ROOT, "..", "shared", "corpus")))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--orvik", required=True)
    parser.add_argument("--orvik-exp", help="the orvik-exp binary, for its rows")
    parser.add_argument("--only", help="comma-separated tool names to run")
    parser.add_argument("--out", default=os.path.join(HERE, "results.md"))
    parser.add_argument("--parallel-only", action="store_true",
                        help="only the parallel coding section (orvik -j1 against its default, zpaq)")
    args = parser.parse_args()

    # The binary was built from the checkout as it is now.
    try:
        commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                                text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        commit = "unknown"
    folder = os.path.abspath(args.folder)
    if args.parallel_only:
        run_parallel(os.path.abspath(args.orvik), folder, args.runs, args.out, commit,
                     lambda text: print(text, file=sys.stderr, flush=True))
        print(f"wrote the parallel section of {args.out}", file=sys.stderr)
        return
    names = sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))
    scratch = tempfile.mkdtemp(prefix="orvik-bench-")
    try:
        tar_path = os.path.join(scratch, "tree.tar")
        with tarfile.open(tar_path, "w", format=tarfile.GNU_FORMAT) as tar:
            tar.add(folder, arcname=os.path.basename(folder), recursive=True)
        tree_size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(folder) for f in fs)
        cases = [{"label": n, "path": os.path.join(folder, n), "tree": False,
                  "size": os.path.getsize(os.path.join(folder, n)), "x86": n in X86_FILES} for n in names]
        cases.append({"label": f"whole tree {os.path.basename(folder)}/", "path": folder, "tree": True,
                      "tar": tar_path, "size": tree_size, "x86": False})
        # A tree of many small files of one kind, where solid units matter most.
        for sub in ("source-tree",):
            sub_path = os.path.join(folder, sub)
            if not os.path.isdir(sub_path):
                continue
            sub_tar = os.path.join(scratch, f"{sub}.tar")
            with tarfile.open(sub_tar, "w", format=tarfile.GNU_FORMAT) as tar:
                tar.add(sub_path, arcname=sub, recursive=True)
            sub_size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(sub_path) for f in fs)
            cases.append({"label": f"tree {sub}/", "path": sub_path, "tree": True, "tar": sub_tar,
                          "size": sub_size, "x86": False})
        orvik_exp = None
        if args.orvik_exp:
            if engine_works(os.path.abspath(args.orvik_exp)):
                orvik_exp = os.path.abspath(args.orvik_exp)
            else:
                print("orvik-exp cannot add and extract yet: its rows are left out", file=sys.stderr)
        tools = make_tools(os.path.abspath(args.orvik), with_exe_rows=True, orvik_exp=orvik_exp)
        if args.only:
            wanted = set(args.only.split(","))
            tools = [t for t in tools if t.name in wanted]
        runs = {}
        work = os.path.join(scratch, "work")
        for run in range(args.runs):
            for case in cases:
                for tool in tools:
                    if (tool.x86_only and not case["x86"]) or (tool.tree_only and not case["tree"]):
                        continue
                    print(f"run {run + 1}/{args.runs}: {case['label']}: {tool.name}", file=sys.stderr, flush=True)
                    runs.setdefault((case["label"], tool.name), []).append(run_once(tool, case, work))
        results = {key: median_of(rs) for key, rs in runs.items()}
        out_png = os.path.splitext(args.out)[0] + ".png"
        write_results(cases, tools, results, args.out, out_png, args.runs, commit)
        if not args.only:
            run_parallel(os.path.abspath(args.orvik), folder, args.runs, args.out, commit,
                         lambda text: print(text, file=sys.stderr, flush=True))
        print(f"wrote {args.out} and {out_png}", file=sys.stderr)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
