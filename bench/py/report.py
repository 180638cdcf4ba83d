"""The Markdown report of one benchmark run."""

# What the library aims at, as (label, limit); the report shows the measured
# figure next to each, and says whether it is within the limit.
TARGETS = {
    "photos_floor": ("scan photos: time / floor", 1.2),
    "flat_floor": ("scan flat-zero: time / floor", 1.3),
    "forest_floor": ("scan empty-forest: time / floor", 1.3),
    "deep_floor": ("scan deep: time / floor", 1.5),
    "delete_find": ("delete empty-forest: time / find -delete", 1.0),
    "growth": ("time growth, full size / a tenth (worst shape)", 11.0),
    "rss_doc": ("peak RSS − baseline − 3 × document, worst shape (MiB)", 1.0),
}


def ms(seconds):
    return "%.1f" % (seconds * 1000)


def ratio(a, b):
    return "%.2f" % (a / b) if a and b else "–"


def per_entry(calls, entries):
    return sum(calls.values()) / entries if calls and entries else None


def fmt(x, pattern="%.2f"):
    return pattern % x if x is not None else "–"


def run_lines(d, title, command, peers):
    """The opening of a report: its title, the run, the machine, the source
    and the peers it measured."""
    m, a = d["machine"], d["args"]
    return [
        "# " + title,
        "",
        "One run of `%s` at scale %g (1 is the full size), %s." % (command, a.scale, m["date"]),
        "",
        "- Machine: `nproc` %s, %s, Linux %s." % (m["nproc"], m["cpu"], m["kernel"]),
        "- Source: commit %s (the work tree as it was, built RelWithDebInfo)." % m["commit"],
        "- Peers: %s." % "; ".join(peers),
    ]


def header(d):
    m, a = d["machine"], d["args"]
    return run_lines(d, "Benchmark results", "bench/run.sh", [m["find"], m["fdfind"], "rmlint " + m["rmlint"]]) + [
        "- Times: wall clock from spawn to exit, median of %d repetitions with the contestants"
        " interleaved (the order rotates every round), after one warm-up run each: warm cache."
        " Ratios are of medians, taken in the same run. The machine is shared: read the ratios,"
        " not the bare times." % a.reps,
        "- CPU: user + system time of the child, from wait4 (median); wall time minus CPU time is"
        " time spent waiting, for instance on the disk.",
        "- System calls: `strace -c -f`, all calls of the process and its threads divided by the"
        " entries in the tree (the root not counted), counted on the tree at a tenth of the size"
        " where there is one (deep has one size). Peak RSS: GNU time's `%M` of the warm-up run.",
        "",
    ]


def correctness(d):
    lines = ["## Correctness of the measured work", "",
             "Before timing, the library's scan of each tree is compared with the generator's"
             " manifest (same empty directories and zero-byte files, inner before outer, same count"
             " of scanned directories).", ""]
    for shape, s in d["scan"].items():
        status, text = s["check"]
        lines.append("- %s: %s" % (shape, text.splitlines()[0] if status == 0 else "MISMATCH: " + text))
    return lines + [""]


def scan_tables(d):
    lines = ["## Scans", ""]
    for shape, s in d["scan"].items():
        info, rows = s["info"], s["rows"]
        lines.append("### %s: %d entries (%d directories scanned; %d empty directories and %d zero-byte"
                     " files to report)" % (shape, info["entries"], info["scanned_dirs"], info["dirs"],
                                             info["files"]))
        lines += ["", "| contestant | median ms | min – max ms | × find | × floor | CPU ms | syscalls / entry |"
                  " peak RSS MiB | output |", "|---|---:|---:|---:|---:|---:|---:|---:|---|"]
        find = rows.get("find", {}).get("median")
        floor = rows.get("floor", {}).get("median")
        for c in d["cast"]:
            if c.missing:
                lines.append("| %s | %s | | | | | | | |" % (c.label, c.missing))
                continue
            r = rows[c.key]
            documents = ("lib", "lib-exclude", "cli", "cli0", "cli-2cpu", "cli0-2cpu")
            out = ("%d bytes" % r["out_bytes"]) if c.key in documents else "%d lines" % r["reported"]
            if r["warm_status"] != 0 or r["failed"]:
                out += " (exit status %d)" % r["warm_status"]
            lines.append("| %s | %s | %s – %s | %s | %s | %s | %s | %.1f | %s |" % (
                c.label, ms(r["median"]), ms(r["min"]), ms(r["max"]), ratio(r["median"], find),
                ratio(r["median"], floor), ms(r["cpu"]), fmt(per_entry(r.get("syscalls"), s.get("strace_entries"))),
                r["rss_kib"] / 1024, out))
        lines.append("")
    return lines


def syscall_kinds(d):
    lines = ["## System calls per entry, by kind", "",
             "| shape | contestant | total | by kind (calls / entry, largest first) |", "|---|---|---:|---|"]
    for shape, s in d["scan"].items():
        n = s.get("strace_entries")
        for key in ("lib", "floor", "find"):
            calls = s["rows"].get(key, {}).get("syscalls")
            if not calls:
                continue
            kinds = sorted(calls.items(), key=lambda kv: -kv[1])
            shown = ", ".join("%s %.3f" % (k, v / n) for k, v in kinds if v / n >= 0.001)
            lines.append("| %s | %s | %.2f | %s |" % (shape, key, sum(calls.values()) / n, shown))
    return lines + [""]


def scaling_table(d):
    lines = ["## Growth with size", "",
             "The same shapes at a tenth of the size; growth is median time at full size over median"
             " time at a tenth (10 would be exactly linear; process start-up makes small trees"
             " relatively slower).", "",
             "| shape | entries | a tenth | lib growth | floor growth | find growth | lib ns / entry |"
             " lib ns / entry (tenth) |", "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for shape, small in d["scaling"].items():
        big = d["scan"][shape]
        nb, ns = big["info"]["entries"], small["info"]["entries"]
        g = {k: big["rows"][k]["median"] / small["rows"][k]["median"] for k in small["rows"]}
        lines.append("| %s | %d | %d | %.2f | %s | %s | %.0f | %.0f |" % (
            shape, nb, ns, g["lib"], fmt(g.get("floor")), fmt(g.get("find")),
            big["rows"]["lib"]["median"] / nb * 1e9, small["rows"]["lib"]["median"] / ns * 1e9))
    return lines + [""]


def memory_table(d):
    base = d["baseline_rss_kib"]
    lines = ["## Memory of a scan", "",
             "Peak RSS of the driver beside the size of the result document it returned. The"
             " baseline is the driver scanning an empty directory: %.1f MiB." % (base / 1024), "",
             "| shape | document bytes | peak RSS MiB | RSS − baseline MiB | (RSS − baseline) / document |"
             " RSS − baseline − 3 × document MiB |", "|---|---:|---:|---:|---:|---:|"]
    for shape, s in d["scan"].items():
        r = s["rows"]["lib"]
        doc = r["out_bytes"] - 1  # the driver adds a newline
        over = max(0, r["rss_kib"] - base) * 1024
        lines.append("| %s | %d | %.1f | %.1f | %s | %.2f |" % (
            shape, doc, r["rss_kib"] / 1024, over / 2**20, ratio(over, doc) if over else "0.00",
            (r["rss_kib"] - base) / 1024 - 3 * doc / 2**20))
    return lines + [""]


def delete_table(d):
    lines = ["## Deletion", "",
             "A fresh copy of the tree for every run (made before the clock starts), removed in one"
             " process: the library scans it and passes the scan's whole \"zero_files\" array to"
             " `edclean_delete_files` and its \"empty_dirs\" array to `edclean_delete_dirs`; find runs"
             " `find ROOT -depth -type d -empty -delete` (on flat-zero, whose root holds files and stays,"
             " `find ROOT -mindepth 1 -type f -empty -delete`); the floor walker removes each zero-byte"
             " file and each empty directory relative to its parent as soon as its walk finds it (no"
             " re-check, no guard: the least a deletion costs). Median of"
             " %d runs, alternating which goes first." % d["args"].delete_reps, "",
             "| shape | contestant | median ms | min – max ms | × find | CPU ms | CPU × find | syscalls / entry |"
             " copies left behind |", "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for shape, s in d["delete"].items():
        find = s["rows"]["find"]
        for c in s["cast"]:
            r = s["rows"][c.key]
            lines.append("| %s | %s | %s | %s – %s | %s | %s | %s | %s | %d |" % (
                shape, c.label, ms(r["median"]), ms(r["min"]), ms(r["max"]), ratio(r["median"], find["median"]),
                ms(r["cpu"]), ratio(r["cpu"], find["cpu"]),
                fmt(per_entry(r.get("syscalls"), s.get("strace_entries"))), r["leftovers"]))
    lines += ["", "| shape | contestant | syscalls by kind (calls / entry) |", "|---|---|---|"]
    for shape, s in d["delete"].items():
        n = s.get("strace_entries")
        for c in s["cast"]:
            calls = s["rows"][c.key].get("syscalls")
            if calls:
                kinds = sorted(calls.items(), key=lambda kv: -kv[1])
                lines.append("| %s | %s | %s |" % (shape, c.key, ", ".join(
                    "%s %.3f" % (k, v / n) for k, v in kinds if v / n >= 0.001)))
    against = [(shape, s["rows"]) for shape, s in d["delete"].items() if "base" in s["rows"]]
    if against:
        lines += ["", "The library of this build against the one in %s, through the same driver, in the"
                  " same run:" % d["args"].against, "",
                  "| shape | median × other build | fastest run × other build | CPU × other build |",
                  "|---|---:|---:|---:|"]
        for shape, rows in against:
            lib, base = rows["lib"], rows["base"]
            lines.append("| %s | %s | %s | %s |" % (shape, ratio(lib["median"], base["median"]),
                                                  ratio(lib["min"], base["min"]), ratio(lib["cpu"], base["cpu"])))
    return lines + [""]


def measured_targets(d, stat):
    """The figures of the aims, from medians (stat "median") or from the
    fastest run of each (stat "min")."""
    scan = d["scan"]

    def photos_over(a, b, stat):
        rows = scan["photos"]["rows"]
        return rows[a][stat] / rows[b][stat] if a in rows and b in rows else None
    def over_floor(shape):
        r = scan[shape]["rows"]
        return r["lib"][stat] / r["floor"][stat]
    base = d["baseline_rss_kib"]
    forest = d["delete"]["empty-forest"]["rows"]
    return {
        "photos_floor": over_floor("photos"),
        "flat_floor": over_floor("flat-zero"),
        "forest_floor": over_floor("empty-forest"),
        "deep_floor": over_floor("deep"),
        "delete_find": forest["lib"][stat] / forest["find"][stat],
        "growth": max(scan[s]["rows"]["lib"][stat] / small["rows"]["lib"][stat]
                      for s, small in d["scaling"].items()),
        "rss_doc": max((s["rows"]["lib"]["rss_kib"] - base) / 1024 - 3 * (s["rows"]["lib"]["out_bytes"] - 1) / 2**20
                       for s in scan.values()),
        "photos_fd1": scan["photos"]["rows"]["lib"][stat] / scan["photos"]["rows"]["fd1"][stat]
        if "fd1" in scan["photos"]["rows"] else None,
        "photos_rmlint": scan["photos"]["rows"]["lib"][stat] / scan["photos"]["rows"]["rmlint"][stat]
        if "rmlint" in scan["photos"]["rows"] else None,
        "exclude_photos": photos_over("lib-exclude", "lib", stat),
        "delete_cpu": forest["lib"]["cpu"] / forest["find"]["cpu"],
        "delete_floor": forest["lib"][stat] / forest["floor"][stat],
        "cli_lib": photos_over("cli", "lib", stat),
        "cli0_lib": photos_over("cli0", "lib", stat),
        "cli_cli0": photos_over("cli", "cli0", stat),
        "cli_cli0_2cpu": photos_over("cli-2cpu", "cli0-2cpu", stat),
    }


def targets_table(d):
    med, low = measured_targets(d, "median"), measured_targets(d, "min")
    aims = dict(TARGETS)
    aims["photos_fd1"] = ("scan photos: time / fdfind -j1 (below 1)", 1.0)
    aims["photos_rmlint"] = ("scan photos: time / rmlint (below 1)", 1.0)
    aims["exclude_photos"] = ("scan photos with 30 exclusions (20 names, 10 wildcards): time / without", 1.2)
    aims["delete_cpu"] = ("delete empty-forest: CPU time / find's", 1.0)
    aims["delete_floor"] = ("delete empty-forest: time / the floor's deletion (for scale; no aim)", None)
    aims["cli_lib"] = ("warm: edclean scan, pool on / the driver alone, photos", 1.1)
    aims["cli0_lib"] = ("warm: edclean scan --threads 0 / the driver alone, photos (for scale)", None)
    aims["cli_cli0"] = ("warm: edclean scan, default pool / --threads 0, photos", 1.05)
    aims["cli_cli0_2cpu"] = ("warm, 2 CPUs: edclean scan, default pool / --threads 0, photos", 1.05)
    lines = ["## The library against its aims", "",
             "Measured from the medians, and again from the fastest run of each contestant (on a"
             " shared machine the fastest run is the one least disturbed).", "",
             "| aim | limit | from medians | from fastest runs | within (medians) |", "|---|---:|---:|---:|---|"]
    for key, (label, limit) in aims.items():
        if med[key] is None:
            continue
        within = "–" if limit is None else ("yes" if med[key] <= limit else "no")
        lines.append("| %s | %s | %.2f | %.2f | %s |" % (label, "–" if limit is None else "%.2f" % limit,
                                                         med[key], low[key], within))
    deep = d["delete"]["deep"]["rows"]["lib"]["median"]
    lines.append("| delete the whole deep chain (seconds) | seconds, not minutes | %.2f s | | %s |" % (
        deep, "yes" if deep < 10 else "no"))
    # Net of what the driver spends on an empty directory (loading, the
    # document), so that only the walk is compared.
    net = {}
    for shape in ("empty-forest", "deep"):
        s = d["scan"][shape]
        calls = s["rows"]["lib"].get("syscalls")
        if calls:
            net[shape] = (sum(calls.values()) - d["baseline_syscalls"]) / s["strace_entries"]
    if len(net) == 2:
        grow = net["deep"] / net["empty-forest"]
        lines.append("| net syscalls / entry, deep (%d levels) over empty-forest (up to 8 levels) | 1.00 | %.2f | | %s |"
                     % (d["scan"]["deep"]["info"]["entries"], grow, "yes" if grow <= 1.05 else "no"))
    return lines + [""]


def render(d):
    if d["args"].delete_only:
        return "\n".join(header(d) + delete_table(d))
    lines = header(d) + targets_table(d) + correctness(d) + scan_tables(d) + syscall_kinds(d)
    lines += scaling_table(d) + memory_table(d) + delete_table(d)
    return "\n".join(lines)


COLD_AIMS = [
    # (label, numerator, denominator, limit)
    ("cold: edclean scan / fdfind with all its threads", "cli", "fdN", 1.5),
    ("cold: edclean scan / find -empty", "cli", "find", 0.3),
    ("cold: edclean scan --threads 0 / fdfind with all its threads (for scale)", "cli0", "fdN", None),
    ("cold: edclean scan / the same with --threads 0 (for scale)", "cli", "cli0", None),
    ("cold, 2 CPUs: edclean scan / the same with --threads 0 (for scale)", "cli-2cpu", "cli0-2cpu", None),
]


def render_cold(d):
    m, a = d["machine"], d["args"]
    lines = run_lines(d, "Cold-cache benchmark", "bench/run.sh --cold", [m["find"], m["fdfind"]]) + [
        "- Before every run of every contestant: `sync; echo 3 > /proc/sys/vm/drop_caches` (page cache,"
        " dentries and inodes), so each run reads the tree from the disk. %d rounds, the order rotated"
        " every round, no warm-up run; median, minimum and maximum wall time, median CPU time (user +"
        " system of the process and its threads, from wait4). Dropping caches affects the whole"
        " machine, which is shared: read the ratios, taken in the same run." % a.reps,
        "- `pool ...` rows run the edclean program's cache-warming pool through its bench program"
        " (`edclean_bench_prefetch`): `+ scan` starts the pool and calls `edclean_scan` beside it, as"
        " the program does; `alone` is the pool by itself, walking the whole tree.",
        "",
    ]
    lines += ["| aim | limit | from medians | from fastest runs | within (medians) |", "|---|---:|---:|---:|---|"]
    for shape, s in d["cold"].items():
        rows = s["rows"]
        for label, num, den, limit in COLD_AIMS:
            if num not in rows or den not in rows:
                continue
            med = rows[num]["median"] / rows[den]["median"]
            low = rows[num]["min"] / rows[den]["min"]
            within = "–" if limit is None else ("yes" if med <= limit else "no")
            lines.append("| %s (%s) | %s | %.2f | %.2f | %s |" % (
                label, shape, "–" if limit is None else "%.2f" % limit, med, low, within))
    lines.append("")
    cast = d["cold_cast"]
    for shape, s in d["cold"].items():
        info, rows = s["info"], s["rows"]
        status, text = s["check"]
        lines += ["## %s, cold: %d entries (%d directories scanned)" % (shape, info["entries"], info["scanned_dirs"]),
                  "", "The library's scan of the tree matches the generator's manifest: %s." % (
                      text.splitlines()[0] if status == 0 else "MISMATCH: " + text), "",
                  "| contestant | median ms | min – max ms | CPU ms | × fdfind (all threads) | × find |"
                  " failed runs |", "|---|---:|---:|---:|---:|---:|---:|"]
        fd = rows.get("fdN", {}).get("median")
        find = rows.get("find", {}).get("median")
        for c in cast:
            if c.missing:
                lines.append("| %s | %s | | | | | |" % (c.label, c.missing))
                continue
            r = rows[c.key]
            lines.append("| %s | %s | %s – %s | %s | %s | %s | %d |" % (
                c.label, ms(r["median"]), ms(r["min"]), ms(r["max"]), ms(r["cpu"]), ratio(r["median"], fd),
                ratio(r["median"], find), r["failed"]))
        lines.append("")
    return "\n".join(lines)
