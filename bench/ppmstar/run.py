#!/usr/bin/env python3
"""Runs the PPM* benchmark (see bench/ppmstar/run) and prints a markdown table."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WINDOW_LOG = 22
SCAN_DEPTH = 32

# Preset per corpus file, by the data type its content has: text 4, DNA 1, x86 code 2,
# image (interleaved records) 3, everything else 0.
PRESETS = {
    "english-kjv-pentateuch.txt": 4, "english-fortunes.txt": 4, "russian-cp1251.txt": 4,
    "russian-cp866.txt": 4, "russian-koi8-r.txt": 4, "source-tree": 4,
    "dna-lambda.fa": 1,
    "binary-x64-libz.so": 2, "elf32-grub-normal.mod": 2, "grub-kernel.img": 2,
    "pe32-nsisdl.dll": 2, "pe32-stub.exe": 2,
    "image-rgb.ppm": 3,
}


def run(cmd, cwd=None):
    """Runs cmd; returns (seconds, peak resident KiB of the child)."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    t1 = time.perf_counter()
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{err}")
    return t1 - t0, usage.ru_maxrss


def same(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def measure(name, path, work, tools, runs):
    n = os.path.getsize(path)
    preset = PRESETS.get(name, 0)
    star = os.path.join(tools, "ppmstar-stream")
    ppmii = os.path.join(tools, "ppmii-stream")
    packed, restored = os.path.join(work, "p"), os.path.join(work, "d")
    peers = {
        "ppmstar": (
            [star, "c", str(WINDOW_LOG), str(SCAN_DEPTH), str(preset), path, packed],
            [star, "d", str(WINDOW_LOG), str(SCAN_DEPTH), str(preset), packed, restored], packed, restored),
        "ppmii": ([ppmii, "c", "32", "256", path, packed], [ppmii, "d", packed, restored], packed, restored),
        "zpaq": (["zpaq", "a", os.path.join(work, "z.zpaq"), path, "-method", "5"],
                 ["zpaq", "x", os.path.join(work, "z.zpaq"), "-to", os.path.join(work, "zx"), "-force"],
                 os.path.join(work, "z.zpaq"), None),
        "xz": (["sh", "-c", f"xz -9e -k -c '{path}' > '{packed}'"],
               ["sh", "-c", f"xz -d -c '{packed}' > '{restored}'"], packed, restored),
        "bzip2": (["sh", "-c", f"bzip2 -9 -k -c '{path}' > '{packed}'"],
                  ["sh", "-c", f"bzip2 -d -c '{packed}' > '{restored}'"], packed, restored),
    }
    results = {k: {"c": [], "d": [], "size": 0, "rss": 0} for k in peers}
    for _ in range(runs):
        for k, (enc, dec, out, back) in peers.items():  # interleaved: every tool once per run
            for stale in (os.path.join(work, "z.zpaq"), os.path.join(work, "zx")):
                if os.path.isdir(stale):
                    shutil.rmtree(stale)
                elif os.path.exists(stale):
                    os.remove(stale)
            tc, rc = run(enc)
            results[k]["size"] = os.path.getsize(out)
            td, rd = run(dec)
            if back and not same(path, back):
                sys.exit(f"{k}: MISMATCH on {name}")
            results[k]["c"].append(tc)
            results[k]["d"].append(td)
            results[k]["rss"] = max(results[k]["rss"], rc, rd)
    return n, preset, results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", required=True)
    ap.add_argument("--corpus", default=os.environ.get("ORVIK_CORPUS",
                    os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "corpus")))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--only", default="")
    ap.add_argument("--markdown", default="")
    args = ap.parse_args()
    corpus = os.path.abspath(args.corpus)
    if not os.path.isdir(corpus):
        sys.exit(f"no corpus at {corpus}")
    work = tempfile.mkdtemp()
    try:
        files = []
        for entry in sorted(os.listdir(corpus)):
            full = os.path.join(corpus, entry)
            if os.path.isfile(full):
                files.append((entry, full))
            elif os.path.isdir(full):
                # A folder is measured as one stream: its files concatenated in name order.
                joined = os.path.join(work, entry + ".cat")
                with open(joined, "wb") as out:
                    for d, _, names in sorted(os.walk(full)):
                        for f in sorted(names):
                            with open(os.path.join(d, f), "rb") as src:
                                out.write(src.read())
                files.append((entry, joined))
        if args.only:
            keep = set(args.only.split(","))
            files = [f for f in files if f[0] in keep]
        limit_mib = (((63 << WINDOW_LOG) + 64162303) >> 20) * 1.1
        lines = [
            f"Window log {WINDOW_LOG}, scan depth {SCAN_DEPTH}; median of {args.runs} interleaved runs; "
            f"bpb = bits per byte; MB/s = 2^20 bytes of input per second; RSS in MiB "
            f"(limit {limit_mib:.0f} MiB = verbose memory figure + 10%).",
            "",
            "| file | bytes | preset | ppmstar bpb | c MB/s | d MB/s | RSS | ppmii bpb | c MB/s | d MB/s "
            "| zpaq-5 bpb | c MB/s | d MB/s | xz -9e bpb | bzip2 -9 bpb | c/zpaq | d/zpaq |",
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
        ]
        print("\n".join(lines), flush=True)
        for name, path in files:
            n, preset, r = measure(name, path, work, args.tools, args.runs)
            bpb = {k: v["size"] * 8 / n for k, v in r.items()}
            speed = {k: (n / 2**20 / statistics.median(v["c"]), n / 2**20 / statistics.median(v["d"]))
                     for k, v in r.items()}
            rss = r["ppmstar"]["rss"] / 1024
            flag = "" if rss <= limit_mib else " (over)"
            line = (f"| {name} | {n} | {preset} | {bpb['ppmstar']:.3f} | {speed['ppmstar'][0]:.3f} | "
                    f"{speed['ppmstar'][1]:.3f} | {rss:.0f}{flag} | {bpb['ppmii']:.3f} | {speed['ppmii'][0]:.3f} | "
                    f"{speed['ppmii'][1]:.3f} | {bpb['zpaq']:.3f} | {speed['zpaq'][0]:.3f} | {speed['zpaq'][1]:.3f} | "
                    f"{bpb['xz']:.3f} | {bpb['bzip2']:.3f} | {speed['ppmstar'][0] / speed['zpaq'][0]:.2f} | "
                    f"{speed['ppmstar'][1] / speed['zpaq'][1]:.2f} |")
            lines.append(line)
            print(line, flush=True)
        if args.markdown:
            with open(args.markdown, "w") as out:
                out.write("\n".join(lines) + "\n")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
