"""The clean benchmark: find -delete, the library's removal through the
bench driver, and the edclean program with and without its journal, side by
side on fresh copies of the same trees, on two CPUs and on all of them.
Prints a Markdown table of medians (wall and processor time) and their ratios
to find, the processor time on all CPUs against 2, and what clean
holds per listed entry (its peak resident set at two sizes of one tree),
also written to --out.

It measures and prints; the exit status only says whether every contestant
left the tree as find does (nothing listed left behind)."""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# name -> (label, how the tree is made)
TREES = {
    "many-dirs": "2,000 directories, each with 20 zero-byte files, a data file and an empty chain of 3",
    "flat": "100,000 zero-byte files in one directory",
    "forest": "50,000 empty directories under 1,000",
}


def touch(path):
    os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644))


def make_tree(shape, root, scale):
    os.makedirs(root)
    if shape == "many-dirs":
        for d in range(int(2000 * scale)):
            top = os.path.join(root, "d%04d" % d)
            os.makedirs(os.path.join(top, "c", "c", "c"))
            with open(os.path.join(top, "data"), "w") as f:
                f.write("x")
            for i in range(20):
                touch(os.path.join(top, "z%02d" % i))
    elif shape == "flat":
        for i in range(int(100000 * scale)):
            touch(os.path.join(root, "z%06d" % i))
    elif shape == "forest":
        for p in range(int(1000 * scale)):
            parent = os.path.join(root, "p%04d" % p)
            os.mkdir(parent)
            for e in range(50):
                os.mkdir(os.path.join(parent, "e%02d" % e))
    else:
        raise ValueError(shape)


def left_below(root):
    """Entries find -empty still finds below root: what a clean must not
    leave behind."""
    out = subprocess.run(["find", root, "-mindepth", "1", "-empty"], capture_output=True, text=True)
    return len(out.stdout.splitlines())


def contestants(driver, cli, state):
    env_journal = dict(os.environ, XDG_STATE_HOME=state)
    return [
        ("find", "find -mindepth 1 -empty -delete", lambda r: ["find", r, "-mindepth", "1", "-empty", "-delete"], None),
        ("lib", "library batch (bench driver)", lambda r: [driver, "remove", r], None),
        ("nojournal", "clean --no-journal", lambda r: [cli, "clean", "--yes", "--no-journal", r], None),
        ("clean", "clean", lambda r: [cli, "clean", "--yes", r], env_journal),
    ]


def timed(argv, env, cpus):
    """Wall seconds, processor seconds (user and system, of the run and its
    threads), exit status and the end of what it wrote to stderr."""
    if cpus:
        argv = ["taskset", "-c", cpus] + argv
    start = time.monotonic()
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=err, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.monotonic() - start
        err.seek(0)
        text = err.read().decode(errors="replace")[-300:]
    return seconds, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status), text


def measure(base, shape, cast, reps, cpus, log):
    """Median wall and processor seconds per contestant, each run on a fresh
    copy made just before it, the order rotated every repetition. Counts
    runs that left something behind."""
    master = os.path.join(base, "master-" + shape)
    times = {key: [] for key, _, _, _ in cast}
    cpu = {key: [] for key, _, _, _ in cast}
    bad = {key: 0 for key, _, _, _ in cast}
    for rep in range(reps):
        k = rep % len(cast)
        for key, _, argv, env in cast[k:] + cast[:k]:
            copy = os.path.join(base, "copy")
            subprocess.run(["cp", "-a", master, copy], check=True)
            subprocess.run(["sync"], check=True)
            seconds, processor, status, err = timed(argv(copy), env, cpus)
            if left_below(copy) != 0:
                bad[key] += 1
                log("%s on %s left entries behind (status %d): %s" % (key, shape, status, err.strip()))
            times[key].append(seconds)
            cpu[key].append(processor)
            subprocess.run(["rm", "-rf", copy], check=True)
    med = {key: (statistics.median(t), statistics.median(cpu[key])) for key, t in times.items()}
    return med, bad


def peak_rss(argv, env):
    """The listed entries (from the summary) and the peak resident set in
    bytes of one run of the program."""
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = proc.stdout.read().decode(errors="replace")
    _, _, usage = os.wait4(proc.pid, 0)
    m = re.search(r"Removed [\d,]+ of ([\d,]+) director\w+ and [\d,]+ of ([\d,]+) file", out)
    listed = sum(int(g.replace(",", "")) for g in m.groups()) if m else 0
    return listed, usage.ru_maxrss * 1024


def memory(base, cli, state, scale, log):
    """What clean holds per listed entry: its peak resident set on the
    many-directories tree at the scale and at four times it, and the bytes
    each further listed entry costs."""
    lines = ["", "## Memory of clean against the listing's size", "",
             "Peak resident set of one run (getrusage of the child), many-dirs tree; bytes per entry is the "
             "growth of the peak between the two sizes divided by the growth of the listing.", "",
             "| run | entries listed | peak RSS (MiB) | entries listed | peak RSS (MiB) | bytes per entry |",
             "|---|---:|---:|---:|---:|---:|"]
    env = dict(os.environ, XDG_STATE_HOME=state)
    peaks = {}
    for s in (scale, 4 * scale):
        log("memory: many-dirs at scale %g" % s)
        master = os.path.join(base, "master-memory")
        make_tree("many-dirs", master, s)
        for label, extra in (("clean", []), ("clean --no-journal", ["--no-journal"])):
            copy = os.path.join(base, "copy")
            subprocess.run(["cp", "-a", master, copy], check=True)
            peaks.setdefault(label, []).append(peak_rss([cli, "clean", "--yes", "-q"] + extra + [copy], env))
            subprocess.run(["rm", "-rf", copy], check=True)
        shutil.rmtree(master)
    for label, ((n1, p1), (n2, p2)) in peaks.items():
        per = "%.0f" % ((p2 - p1) / (n2 - n1)) if n2 > n1 else "-"
        lines.append("| %s | %d | %.1f | %d | %.1f | %s |" % (label, n1, p1 / 2**20, n2, p2 / 2**20, per))
    return "\n".join(lines) + "\n"


def all_cpus():
    return ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--driver", required=True)
    p.add_argument("--cli", required=True)
    p.add_argument("--base", default="", help="directory for the trees (default: a new one in bench/trees)")
    p.add_argument("--tmpfs", default="/dev/shm", help="a tmpfs directory for the tmpfs variant ('' for none)")
    p.add_argument("--scale", type=float, default=1.0)
    p.add_argument("--reps", type=int, default=3)
    p.add_argument("--trees", default=",".join(TREES))
    p.add_argument("--out", required=True)
    args = p.parse_args()
    started = time.monotonic()

    def log(msg):
        print("bench: [%4.0fs] %s" % (time.monotonic() - started, msg), file=sys.stderr, flush=True)

    shapes = args.trees.split(",")
    places = [("disk", args.base or os.path.join(os.path.dirname(os.path.abspath(args.out)), "..", "trees"))]
    if args.tmpfs and os.path.isdir(args.tmpfs):
        places.append(("tmpfs", args.tmpfs))
    cpu_sets = [("2 CPUs", "0,1"), ("%d CPUs" % len(os.sched_getaffinity(0)), all_cpus())]
    rows, failed, memory_text = [], 0, ""
    for place, parent in places:
        os.makedirs(parent, exist_ok=True)
        base = tempfile.mkdtemp(prefix="clean-bench-", dir=parent)
        state = os.path.join(base, "state")
        try:
            fs = subprocess.run(["stat", "-f", "-c", "%T", base], capture_output=True, text=True).stdout.strip()
            for shape in shapes:
                log("making %s on %s (%s)" % (shape, place, fs))
                make_tree(shape, os.path.join(base, "master-" + shape), args.scale)
                for cpus_label, cpus in cpu_sets:
                    log("%s on %s, %s" % (shape, place, cpus_label))
                    cast = contestants(args.driver, args.cli, state)
                    med, bad = measure(base, shape, cast, args.reps, cpus, log)
                    failed += sum(bad.values())
                    rows.append((place + " (" + fs + ")", shape, cpus_label, med, bad, cast))
                shutil.rmtree(os.path.join(base, "master-" + shape))
            if not memory_text:
                memory_text = memory(base, args.cli, state, args.scale, log)
        finally:
            subprocess.run(["rm", "-rf", base])
    text = report(rows, args) + memory_text
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    print(text)
    return 1 if failed else 0


def report(rows, args):
    cast = rows[0][5] if rows else []
    lines = ["# edclean clean against find -delete", "",
             "Medians of %d runs, each on a fresh copy of the tree made just before it (warm cache), "
             "the contestants interleaved, scale %g: wall seconds, in brackets the ratio to "
             "find -mindepth 1 -empty -delete in the same run, and the processor seconds (user and system, "
             "all threads). The program's default workers follow the CPUs it may use (at most 8)."
             % (args.reps, args.scale), "",
             "Trees: " + "; ".join("%s: %s" % (k, v) for k, v in TREES.items()), ""]
    lines.append("| file system | tree | CPUs | " + " | ".join(label for _, label, _, _ in cast) + " |")
    lines.append("|---|---|---|" + "---:|" * len(cast))
    for place, shape, cpus, med, bad, _ in rows:
        cells = []
        for key, _, _, _ in cast:
            wall, processor = med[key]
            cell = "%.3f (%.2f) cpu %.2f" % (wall, wall / med["find"][0], processor)
            if bad[key]:
                cell += " %d runs left entries" % bad[key]
            cells.append(cell)
        lines.append("| %s | %s | %s | %s |" % (place, shape, cpus, " | ".join(cells)))
    lines += ["", "Processor time of clean on all the CPUs against that on 2, same tree:", ""]
    for place, shape, cpus, med, _, _ in rows:
        two = [m for p, s, c, m, _, _ in rows if p == place and s == shape and c == "2 CPUs"]
        if cpus != "2 CPUs" and two:
            lines.append("- %s, %s, %s: %.2f" % (place, shape, cpus, med["clean"][1] / two[0]["clean"][1]))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(main())
