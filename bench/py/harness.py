"""The benchmark: every contestant on the same trees in the same run,
repetitions interleaved, warm cache (or, with --cold, the caches dropped
before every run); prints a Markdown report.

It measures and prints. It never decides that something is fast enough by
failing: the exit status only says whether the measured programs did their
job (the library's scan matches the generator's manifest, deletions left
nothing behind)."""
import argparse
import datetime
import os
import platform
import subprocess
import sys
import tempfile
import time

import cold
import contestants
import report
import trees
from measure import median, run_measured, run_strace, run_timed


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo", encoding="utf-8") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    def version(argv):
        try:
            done = subprocess.run(argv, capture_output=True, text=True, check=False)
            out = done.stdout or done.stderr  # rmlint prints its version on stderr
            return out.splitlines()[0].strip() if out else "?"
        except OSError:
            return "n/a"
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return {
        "commit": version(["git", "-C", repo, "log", "-1", "--format=%h %s"]),
        "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "nproc": os.cpu_count(),
        "cpu": cpu,
        "kernel": platform.release(),
        "find": version(["find", "--version"]),
        "fdfind": version(["fdfind", "--version"]),
        "rmlint": version(["rmlint", "--version"]).split(" compiled")[0],
    }


def timed_rounds(entries, reps, cwd):
    """entries: [(key, argv)]. One warm-up run each (output and peak RSS
    taken), then reps rounds, each round in an order rotated by one, so no
    contestant always runs first or right after the same one."""
    result = {}
    for key, argv in entries:
        warm = run_measured(argv, cwd)
        result[key] = {"warm": warm, "runs": []}
    for rep in range(reps):
        k = rep % len(entries)
        for key, argv in entries[k:] + entries[:k]:
            result[key]["runs"].append(run_timed(argv, cwd))
    return result


def summarize(runs):
    t = [r.seconds for r in runs]
    return {"median": median(t), "min": min(t), "max": max(t),
            "cpu": median([r.cpu_seconds for r in runs]),
            "failed": sum(1 for r in runs if r.status != 0)}


def scan_shapes(args, tr, cast, cwd, log):
    """Per shape: times, RSS, what each reported, system calls."""
    out = {}
    for shape in trees.SCAN_SHAPES:
        root, manifest = tr.get(shape)
        info = trees.read_manifest_header(manifest)
        log("scan %s (%d entries)" % (shape, info["entries"]))
        check = subprocess.run([args.driver, "check", root, manifest], capture_output=True, text=True)
        entries = [(c.key, c.argv(root)) for c in cast if not c.missing]
        measured = timed_rounds(entries, args.reps, cwd)
        rows = {}
        for key, m in measured.items():
            s = summarize(m["runs"])
            s["rss_kib"] = m["warm"].max_rss_kib
            s["reported"] = m["warm"].stdout_lines
            s["out_bytes"] = m["warm"].stdout_bytes
            s["warm_status"] = m["warm"].status
            rows[key] = s
        out[shape] = {"info": info, "rows": rows, "check": (check.returncode, (check.stdout + check.stderr).strip())}
        if not args.no_strace and shape not in trees.SCALING_SHAPES:
            log("strace %s" % shape)
            count_syscalls(out[shape], entries, info["entries"], cwd)
    return out


def count_syscalls(shape_data, entries, tree_entries, cwd):
    for key, argv in entries:
        shape_data["rows"][key]["syscalls"] = run_strace(argv, cwd)
    shape_data["strace_entries"] = tree_entries


def scaling(args, tr, cast, cwd, log, scan):
    """The scalable shapes again at a tenth of the size: time per entry,
    and the system calls of every contestant."""
    keep = {"lib", "floor", "find"}
    out = {}
    small = args.scale / 10
    for shape in trees.SCALING_SHAPES:
        root, manifest = tr.get(shape, small)
        info = trees.read_manifest_header(manifest)
        log("scan %s at a tenth (%d entries)" % (shape, info["entries"]))
        entries = [(c.key, c.argv(root)) for c in cast if c.key in keep and not c.missing]
        measured = timed_rounds(entries, args.reps, cwd)
        out[shape] = {"info": info, "rows": {k: summarize(m["runs"]) for k, m in measured.items()}}
        if not args.no_strace:
            log("strace %s at a tenth" % shape)
            count_syscalls(scan[shape], [(c.key, c.argv(root)) for c in cast if not c.missing],
                           info["entries"], cwd)
    return out


def deletions(args, tr, cwd, log):
    """Fresh copies of each shape removed by each contestant, interleaved.
    A run counts only if the copy is gone afterwards (or, for a shape whose
    root holds files, everything below it)."""
    out = {}
    for shape in args.delete_shapes:
        cast = contestants.delete_contestants(args.driver, args.floor, shape, args.against)
        log("delete %s" % shape)
        runs = {c.key: [] for c in cast}
        leftovers = {c.key: 0 for c in cast}
        for rep in range(args.delete_reps):
            order = cast if rep % 2 == 0 else list(reversed(cast))
            copies = {c.key: tr.copy(shape) for c in order}
            for c in order:
                run = run_timed(c.argv(copies[c.key]), cwd)
                runs[c.key].append(run)
                copy = copies[c.key]
                if os.path.exists(copy) and (shape not in contestants.KEEPS_ROOT or os.listdir(copy)):
                    leftovers[c.key] += 1
                if os.path.exists(copy):
                    trees.remove(copy)
        rows = {k: summarize(v) for k, v in runs.items()}
        for k in rows:
            rows[k]["leftovers"] = leftovers[k]
        info = trees.read_manifest_header(tr.get(shape)[1])
        out[shape] = {"info": info, "rows": rows, "cast": cast}
        if not args.no_strace:
            log("strace delete %s" % shape)
            small = args.scale / 10 if shape in trees.SCALING_SHAPES else None
            for c in cast:
                copy = tr.copy(shape, small)
                rows[c.key]["syscalls"] = run_strace(c.argv(copy), cwd)
                trees.remove(copy)
            out[shape]["strace_entries"] = trees.read_manifest_header(tr.get(shape, small)[1])["entries"]
    tr.drop_scratch()
    return out


def cold_shapes(args, tr, cwd, log):
    """Per shape: every cold contestant, caches dropped before each run."""
    cast = contestants.cold_contestants(args.driver, args.cli, args.pool)
    out = {}
    for shape in args.cold_shapes.split(","):
        root, manifest = tr.get(shape)
        info = trees.read_manifest_header(manifest)
        log("cold %s (%d entries), %d rounds of %d contestants" % (shape, info["entries"], args.reps, len(cast)))
        check = subprocess.run([args.driver, "check", root, manifest], capture_output=True, text=True)
        entries = [(c.key, c.argv(root)) for c in cast if not c.missing]
        runs = cold.cold_rounds(entries, args.reps, cwd)
        out[shape] = {"info": info, "rows": {k: summarize(v) for k, v in runs.items()},
                      "check": (check.returncode, (check.stdout + check.stderr).strip())}
    return cast, out


def cold_main(args, tr, cwd, log):
    why = cold.why_not()
    if why:
        log("cold mode skipped: " + why)
        print("bench: cold mode skipped: %s" % why)
        return 0
    data = {"machine": machine(), "args": args}
    data["cold_cast"], data["cold"] = cold_shapes(args, tr, cwd, log)
    log("done")
    publish(args, report.render_cold(data))
    return verdict([s for s, d in data["cold"].items() if d["check"][0] != 0], log)


def publish(args, text):
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    print(text)


def verdict(bad, log):
    """The exit status: 1 when some measured work was wrong."""
    if bad:
        log("incorrect work: " + ", ".join(bad))
        return 1
    return 0


def baseline(args, cwd):
    """Peak RSS and system calls of the driver scanning an empty directory:
    the constants that every scan pays before its findings."""
    with tempfile.TemporaryDirectory(dir=cwd) as d:
        root = os.path.join(d, "t")
        os.mkdir(root)
        runs = [run_measured([args.driver, "scan", root], cwd) for _ in range(3)]
        calls = {} if args.no_strace else run_strace([args.driver, "scan", root], cwd)
    return median([r.max_rss_kib for r in runs]), sum(calls.values())


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--scale", type=float, default=1.0)
    p.add_argument("--reps", type=int, default=7)
    p.add_argument("--delete-reps", type=int, default=3)
    p.add_argument("--driver", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--gen", required=True)
    p.add_argument("--cli", default="")
    p.add_argument("--pool", default="", help="the pool's bench program, for --cold")
    p.add_argument("--cold", action="store_true", help="drop the caches before every run (root only)")
    p.add_argument("--cold-shapes", default="photos", help="comma-separated shapes for --cold")
    p.add_argument("--trees", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--no-strace", action="store_true")
    p.add_argument("--delete-only", action="store_true", help="measure only the deletions")
    p.add_argument("--delete-shapes", default="empty-forest,flat-zero,deep")
    p.add_argument("--against", default="", help="directory of another build's libedclean, for deletion")
    args = p.parse_args()
    args.delete_shapes = args.delete_shapes.split(",")
    for name in ("driver", "floor", "gen", "cli", "pool", "trees", "out", "against"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))

    started = time.monotonic()

    def log(msg):
        print("bench: [%4.0fs] %s" % (time.monotonic() - started, msg), file=sys.stderr, flush=True)

    os.makedirs(args.trees, exist_ok=True)
    cwd = tempfile.mkdtemp(prefix="cwd-", dir=args.trees)  # rmlint and friends write nothing into a tree
    tr = trees.Trees(args.gen, args.trees, args.scale)
    if args.cold:
        status = cold_main(args, tr, cwd, log)
        os.rmdir(cwd)
        return status
    cast = contestants.scan_contestants(args.driver, args.floor, args.cli)
    data = {"machine": machine(), "args": args, "cast": cast}
    if not args.delete_only:
        data["scan"] = scan_shapes(args, tr, cast, cwd, log)
        data["scaling"] = scaling(args, tr, cast, cwd, log, data["scan"])
    data["delete"] = deletions(args, tr, cwd, log)
    if not args.delete_only:
        data["baseline_rss_kib"], data["baseline_syscalls"] = baseline(args, cwd)
    os.rmdir(cwd)
    log("done")

    publish(args, report.render(data))
    bad = [s for s, d in data.get("scan", {}).items() if d["check"][0] != 0]
    bad += ["delete " + s for s, d in data["delete"].items()
            if d["rows"]["lib"]["leftovers"] or d["rows"]["lib"]["failed"]]
    return verdict(bad, log)


if __name__ == "__main__":
    sys.exit(main())
