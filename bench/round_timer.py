#!/usr/bin/env python3
"""Times print paths that take turns: wall time, processor time, and time to the first page.

    round_timer.py WARMUP RUNS NAME=COMMAND [NAME=COMMAND ...]

Each COMMAND (a shell command line) writes a PWG Raster job to standard output: bare ("RaS2"
first, as Ghostscript's pwgraster device writes it) or inside PJL. The commands run one
after the other, in rounds, so that a change in the machine's load falls on all of them
alike; WARMUP rounds are not counted. Per run: the wall time; the processor time (user +
system) of the command and every process it waited for; and the time until the first byte
after the first 1796-byte page header has arrived, the moment a printer could start.
Prints one line per command: NAME, the medians of wall, processor and first-page times in
seconds, then the wall times of the runs.
"""
import os
import statistics
import subprocess
import sys
import time

PAGE_HEADER = 1796


def one_run(command):
    start = time.monotonic()
    child = subprocess.Popen(command, shell=True, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, bufsize=0)
    fd = child.stdout.fileno()
    head = b""
    first = None
    while True:
        data = os.read(fd, 1 << 20)
        if not data:
            break
        if first is None:
            head += data
            sync = head.find(b"RaS2")
            if sync >= 0 and len(head) > sync + 4 + PAGE_HEADER:
                first = time.monotonic() - start
                head = b""
            elif len(head) > (64 << 20):
                head = head[-(1 << 20):]
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.stdout.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command}: status {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime, first if first is not None else wall


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    warmup = int(sys.argv[1])
    runs = int(sys.argv[2])
    commands = [arg.split("=", 1) for arg in sys.argv[3:]]
    results = {name: [] for name, _ in commands}
    for round_number in range(warmup + runs):
        for name, command in commands:
            result = one_run(command)
            if round_number >= warmup:
                results[name].append(result)
    for name, _ in commands:
        walls, cpus, firsts = zip(*results[name])
        print(f"{name} {statistics.median(walls):.3f} {statistics.median(cpus):.3f} "
              f"{statistics.median(firsts):.3f} runs {' '.join(f'{w:.3f}' for w in walls)}")


if __name__ == "__main__":
    main()
