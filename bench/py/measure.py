"""Running one contestant: wall time and peak RSS of the child, and its
system calls counted by strace."""
import os
import re
import subprocess
import tempfile
import time
from dataclasses import dataclass


@dataclass
class Run:
    seconds: float
    max_rss_kib: int
    status: int
    stdout_bytes: int = 0
    stdout_lines: int = 0
    cpu_seconds: float = 0.0  # user + system time of the child and its threads


def run_timed(argv, cwd, capture=False):
    """Runs argv once; standard output goes to /dev/null unless captured
    (then its size and line count are kept). The time is wall-clock from
    spawn to reaping."""
    out = tempfile.TemporaryFile() if capture else subprocess.DEVNULL
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    run = Run(seconds, 0, proc.returncode, cpu_seconds=usage.ru_utime + usage.ru_stime)
    if capture:
        out.seek(0)
        data = out.read()
        out.close()
        run.stdout_bytes = len(data)
        run.stdout_lines = data.count(b"\n")
    return run


def run_measured(argv, cwd):
    """Like run_timed with the output captured, and the peak RSS taken by
    GNU time. The child's own wait4 figure would not do: a child forked from
    this interpreter keeps the interpreter's peak across exec."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".rss") as rss:
        run = run_timed(["/usr/bin/time", "-f", "%M", "-o", rss.name, "--"] + argv, cwd, capture=True)
        text = rss.read().strip().splitlines()
        run.max_rss_kib = int(text[-1]) if text and text[-1].isdigit() else 0
    return run


_ROW = re.compile(r"^\s*\d+\.\d+\s+\d+\.\d+\s+\d+\s+(\d+)\s+(?:(\d+)\s+)?(\S+)\s*$")


def parse_strace_summary(text):
    """{syscall: calls} from the table strace -c prints, without the total."""
    calls = {}
    for line in text.splitlines():
        m = _ROW.match(line)
        if m and m.group(3) != "total":
            calls[m.group(3)] = calls.get(m.group(3), 0) + int(m.group(1))
    return calls


def run_strace(argv, cwd):
    """System calls of argv and all its threads and children, by name."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as summary:
        subprocess.run(["strace", "-c", "-f", "-o", summary.name, "--"] + argv, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return parse_strace_summary(summary.read())


def median(values):
    s = sorted(values)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2
