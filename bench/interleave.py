"""Runs a benchmark case and its baseline in turns (case, baseline, case, baseline, ...) and prints the
ratio of each pair, their median and spread, and the machine's load: on a loaded machine a pair run side by
side shares the load that two runs far apart would not.

Each run is one process with the Google Benchmark flags given after the two filters; its figure is the
run's median over its repetitions (or its one run), of the real time, with --time cpu of the CPU time
(the process's, for a case that measures it) or, with --counter NAME, of that counter. With
--baseline-counter NAME the baseline's figure is that counter instead (a case's memory after its work set
against the baseline's at its first frame). Several counters, comma-separated (--counter
pd_first_frame_MiB,pss_first_frame_MiB,rss_first_frame_MiB), are read from the same runs, each with its own
ratio and median; --baseline-counter then names as many.

Usage: interleave.py BINARY CASE_FILTER BASELINE_FILTER [--pairs N] [--time real|cpu] [--counter NAME]
                     [--baseline-counter NAME] [-- FLAGS...]
"""
import json
import os
import statistics
import subprocess
import sys


def figure(binary, pattern, counters, flags, clock):
    out = subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_format=json"] + flags,
                         check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    medians = [r for r in runs if r.get("aggregate_name") == "median"]
    chosen = medians or [r for r in runs if r.get("run_type", "iteration") == "iteration"]
    if len(chosen) != 1:
        sys.exit("the filter %r matched %d cases; it must match one" % (pattern, len(chosen)))
    run = chosen[0]
    if not counters:
        return [float(run[clock + "_time"])]
    for counter in counters:
        if counter not in run:
            sys.exit("the case %s has no counter %s" % (run["name"], counter))
    return [float(run[counter]) for counter in counters]


def main(argv):
    args = argv[1:]
    flags = []
    if "--" in args:
        flags = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    pairs, counter, clock = 5, None, "real"
    if "--time" in args:
        i = args.index("--time")
        clock = args[i + 1]
        del args[i:i + 2]
        if clock not in ("real", "cpu"):
            sys.exit("--time is real or cpu")
    if "--pairs" in args:
        i = args.index("--pairs")
        pairs = int(args[i + 1])
        del args[i:i + 2]
    if "--counter" in args:
        i = args.index("--counter")
        counter = args[i + 1]
        del args[i:i + 2]
    baseline_counter = counter
    if "--baseline-counter" in args:
        i = args.index("--baseline-counter")
        baseline_counter = args[i + 1]
        del args[i:i + 2]
        if not counter:
            sys.exit("--baseline-counter goes with --counter")
    if len(args) != 3 or pairs < 5:
        sys.exit(__doc__ + "\n(at least 5 pairs)")
    binary, case, baseline = args
    counters = counter.split(",") if counter else []
    baseline_counters = baseline_counter.split(",") if baseline_counter else []
    if len(counters) != len(baseline_counters):
        sys.exit("--baseline-counter names as many counters as --counter")
    names = counters or [clock + "_time"]
    load_before = os.getloadavg()[0]
    ratios = [[] for _ in names]
    values = [([], []) for _ in names]
    for n in range(pairs):
        cs = figure(binary, case, counters, flags, clock)
        bs = figure(binary, baseline, baseline_counters, flags, clock)
        for i, name in enumerate(names):
            # A baseline of nothing (a growth of 0) has no ratio; its figures still count.
            ratio = cs[i] / bs[i] if bs[i] else float("nan")
            if bs[i]:
                ratios[i].append(ratio)
            values[i][0].append(cs[i])
            values[i][1].append(bs[i])
            print("pair %d: %s %s %.4g  %s %.4g  %.3f x" % (n + 1, name, case, cs[i], baseline, bs[i], ratio),
                  flush=True)
    load_after = os.getloadavg()[0]
    for i, name in enumerate(names):
        if not ratios[i]:
            ratios[i].append(float("nan"))
        print("%smedian %.3f x  (spread %.3f .. %.3f over %d pairs; case %.4g, baseline %.4g; load average %.1f "
              "before, %.1f after)" % (name + ": " if counters else "", statistics.median(ratios[i]), min(ratios[i]),
                                       max(ratios[i]), pairs, statistics.median(values[i][0]),
                                       statistics.median(values[i][1]), load_before, load_after))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
