"""Parallel coding rows of bench/compare: orvik at -j1 against its default worker count
(and -j8) on the corpus tree and on the generated tree of bench/parallel/run, compress
and extract, with peak memory from /usr/bin/time -v; zpaq -method 5 at its own default
threads; and the same on two cores (taskset -c 0,1). Interleaved runs, medians."""

import os
import re
import shutil
import statistics
import subprocess
import tempfile

BEGIN = "<!-- parallel-compare -->"
END = "<!-- /parallel-compare -->"


def make_generated_tree(corpus, out):
    """A few hundred files: slices of every corpus file, 1 KB to 400 KB, at seeded offsets
    (the tree of bench/parallel/run)."""
    i = 0
    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        if not os.path.isfile(path):
            continue
        data = open(path, "rb").read()
        size = len(data)
        for n in range(1, 25):
            length = min((n * n * 700 + 1024) % 409600 + 1024, size)
            offset = (n * 7919) % (size - length + 1)
            folder = os.path.join(out, f"d{i % 7}")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, f"{name}.{n}"), "wb") as f:
                f.write(data[offset:offset + length])
            i += 1


def settle_times(root):
    # Access times after the modification times: reading leaves the stored times alone, so
    # that archives made one after another can be compared byte for byte.
    for d, dirs, files in os.walk(root):
        for name in dirs + files:
            p = os.path.join(d, name)
            st = os.stat(p)
            os.utime(p, ns=(2051222400 * 10**9, st.st_mtime_ns))


def timed_v(cmd, cwd):
    """Runs a shell command under /usr/bin/time -v: (ok, seconds, peak resident kB)."""
    proc = subprocess.run(["/usr/bin/time", "-v", "sh", "-c", cmd], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    text = proc.stderr
    wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", text)
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    if not wall or not peak:
        return False, 0.0, 0
    seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    return proc.returncode == 0, seconds, int(peak.group(1))


def worker_count(label, where):
    """Workers an orvik row runs: 1, 8, or the default (the processors it may use)."""
    if "-j1" in label:
        return 1
    if "-j8" in label:
        return 8
    if "default" in label:
        return 2 if where == "2 cores" else len(os.sched_getaffinity(0))
    return 0


def variants(orvik):
    """(label, pin, compress, extract) with {a} for the archive name."""
    pin2 = "taskset -c 0,1 "
    rows = []
    for pin, where in (("", "all cores"), (pin2, "2 cores")):
        rows.append((f"orvik -j1 ({where})", pin, f"{pin}{orvik} a -r -j1 {{a}} >/dev/null",
                     f"{pin}{orvik} x -j1 {{a}} >/dev/null"))
        rows.append((f"orvik default ({where})", pin, f"{pin}{orvik} a -r {{a}} >/dev/null",
                     f"{pin}{orvik} x {{a}} >/dev/null"))
        if not pin:
            rows.append(("orvik -j8 (all cores)", pin, f"{orvik} a -r -j8 {{a}} >/dev/null",
                         f"{orvik} x -j8 {{a}} >/dev/null"))
        rows.append((f"zpaq -method 5 ({where})", pin, f"{pin}zpaq add {{a}} . -method 5 >/dev/null 2>&1",
                     f"{pin}zpaq extract {{a}} >/dev/null 2>&1"))
    return rows


def run_parallel(orvik, corpus, runs, out_md, commit, log):
    scratch = tempfile.mkdtemp(prefix="orvik-parallel-")
    try:
        trees = {"corpus": os.path.join(scratch, "corpus"), "generated": os.path.join(scratch, "generated")}
        shutil.copytree(corpus, trees["corpus"], symlinks=True)
        make_generated_tree(corpus, trees["generated"])
        for root in trees.values():
            settle_times(root)
        rows = variants(orvik)
        measured = {}
        identical = {}
        for run in range(runs):
            for tree, root in trees.items():
                for label, _, compress, extract in rows:
                    log(f"parallel run {run + 1}/{runs}: {tree}: {label}")
                    ext = ".zpaq" if label.startswith("zpaq") else ".kq"
                    archive = os.path.join(scratch, f"{tree}-{len(measured)}{ext}")
                    restored = os.path.join(scratch, "restored")
                    shutil.rmtree(restored, ignore_errors=True)
                    os.makedirs(restored)
                    okc, tc, mc = timed_v(compress.format(a=archive), root)
                    okx, tx, mx = timed_v(extract.format(a=archive), restored)
                    same = subprocess.run(["diff", "-r", "-q", root, restored], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL).returncode == 0
                    if label.startswith("orvik"):
                        identical.setdefault(tree, set()).add(open(archive, "rb").read())
                    os.remove(archive)
                    measured.setdefault((tree, label), []).append((okc and okx and same, tc, tx, mc, mx))
        lines = [BEGIN, "## Parallel coding against -j1 and zpaq", "",
                 f"Made by `bench/compare --parallel-only --runs {runs}` at commit {commit}, on "
                 f"{os.cpu_count()} processors (load average at the end "
                 f"{open('/proc/loadavg').read().split()[0]}); medians of {runs} interleaved runs. "
                 "Seconds of wall time; peak = largest resident set of compress or extract "
                 "(`/usr/bin/time -v`), MB; speed-up against orvik -j1 on the same cores; zpaq = "
                 "zpaq's time over orvik's (the target is 5). Peak bound = the row's workers x the -j1 peak, + 10%.", ""]
        lines += ["| tree | run | compress s | extract s | peak MB | peak bound MB | compress speed-up "
                  "| extract speed-up | zpaq/orvik compress | zpaq/orvik extract |",
                  "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for tree in trees:
            for where in ("all cores", "2 cores"):
                base = measured.get((tree, f"orvik -j1 ({where})"))
                zp = measured.get((tree, f"zpaq -method 5 ({where})"))
                med = lambda rs, k: statistics.median(r[k] for r in rs)
                for label, _, _, _ in rows:
                    if not label.endswith(f"({where})"):
                        continue
                    rs = measured[(tree, label)]
                    if not all(r[0] for r in rs):
                        lines.append(f"| {tree} | {label} | FAILED | | | | | | | |")
                        continue
                    c, x = med(rs, 1), med(rs, 2)
                    peak = max(max(r[3], r[4]) for r in rs) / 1024
                    workers = worker_count(label, where)
                    bound = ""
                    if base and workers and label.startswith("orvik"):
                        single = max(max(r[3], r[4]) for r in base) / 1024
                        bound = f"{workers * single * 1.1:.0f}"
                    sc = f"{med(base, 1) / c:.2f}" if base else ""
                    sx = f"{med(base, 2) / x:.2f}" if base else ""
                    zc = f"{med(zp, 1) / c:.2f}" if zp and label.startswith("orvik") else ""
                    zx = f"{med(zp, 2) / x:.2f}" if zp and label.startswith("orvik") else ""
                    lines.append(f"| {tree} | {label} | {c:.2f} | {x:.2f} | {peak:.0f} | {bound} | {sc} | {sx} | {zc} | {zx} |")
        lines.append("")
        lines.append("Archives of every orvik row identical per tree: " +
                     ", ".join(f"{t}: {'yes' if len(s) == 1 else 'NO'}" for t, s in identical.items()) + ".")
        lines.append(END)
        section = "\n".join(lines) + "\n"
        old = open(out_md).read() if os.path.exists(out_md) else ""
        if BEGIN in old and END in old:
            head, rest = old.split(BEGIN, 1)
            new = head + section + rest.split(END, 1)[1].lstrip("\n")
        else:
            new = old.rstrip("\n") + "\n\n" + section
        with open(out_md, "w") as f:
            f.write(new)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
