#!/usr/bin/env python3
"""Times pwgfilter against cat of the same input, in turns, and prints the ratios.

    cat_ratio.py WARMUP RUNS NAME=FILTER-COMMAND ... -- cat ARGS

Every NAME=FILTER-COMMAND (a command line, split on blanks, run without a shell; leading
VAR=value words go to its environment, as in a shell) and the cat
command after "--" run one after the other in rounds, output to /dev/null, so that a change
in the machine's load falls on all of them alike; WARMUP rounds are not counted. Per run:
the wall time and the processor time (user + system). Per round and filter, the ratio of
its wall and processor time to cat's in the same round. Prints one line per filter command:
the median ratios with their spread (lowest-highest over the rounds), then the medians of
the times in ms, and the load average when the timing began and ended.
"""
import os
import statistics
import sys
import time


def one_run(words):
    env = dict(os.environ)
    argv = list(words)
    while argv and "=" in argv[0] and not argv[0].startswith("/"):
        key, value = argv.pop(0).split("=", 1)
        env[key] = value
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            os.dup2(null, 2)
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)}: status {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime


def spread(values, fmt):
    return f"{fmt % statistics.median(values)} ({fmt % min(values)}-{fmt % max(values)})"


def main():
    args = sys.argv[1:]
    if len(args) < 5 or "--" not in args:
        sys.exit(__doc__)
    split = args.index("--")
    warmup, runs = int(args[0]), int(args[1])
    filters = [a.split("=", 1) for a in args[2:split]]
    cat = args[split + 1:]
    load_before = os.getloadavg()[0]
    rows = {name: [] for name, _ in filters}
    for round_number in range(warmup + runs):
        cat_wall, cat_cpu = one_run(cat)
        for name, command in filters:
            wall, cpu = one_run(command.split())
            if round_number >= warmup:
                rows[name].append((wall / cat_wall, cpu / cat_cpu if cat_cpu > 0 else 0.0,
                                   wall, cpu, cat_wall, cat_cpu))
    load_after = os.getloadavg()[0]
    for name, row in rows.items():
        ms = lambda k: statistics.median(r[k] for r in row) * 1000
        print(f"{name:<21} wall x{spread([r[0] for r in row], '%.2f')}"
              f"  cpu x{spread([r[1] for r in row], '%.2f')}"
              f"  | filter {ms(2):.1f}/{ms(3):.1f} ms, cat {ms(4):.1f}/{ms(5):.1f} ms (wall/cpu)"
              f"  load {load_before:.1f}->{load_after:.1f}")


if __name__ == "__main__":
    main()
