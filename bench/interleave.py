"""Runs a benchmark case and its baseline in turns (case, baseline, case, baseline, ...) and prints the
ratio of each pair, their median and spread, and the machine's load: on a loaded machine a pair run side by
side shares the load that two runs far apart would not.

Each run is one process with the Google Benchmark flags given after the two filters; its figure is the
run's median over its repetitions (or its one run), of the real time, with --time cpu of the CPU time
(the process's, for a case that measures it) or, with --counter NAME, of that counter. With
--baseline-counter NAME the baseline's figure is that counter instead (a case's memory after its work set
against the baseline's at its first frame).

Usage: interleave.py BINARY CASE_FILTER BASELINE_FILTER [--pairs N] [--time real|cpu] [--counter NAME]
                     [--baseline-counter NAME] [-- FLAGS...]
"""
import json
import os
import statistics
import subprocess
import sys


def figure(binary, pattern, counter, flags, clock):
    out = subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_format=json"] + flags,
                         check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    medians = [r for r in runs if r.get("aggregate_name") == "median"]
    chosen = medians or [r for r in runs if r.get("run_type", "iteration") == "iteration"]
    if len(chosen) != 1:
        sys.exit("the filter %r matched %d cases; it must match one" % (pattern, len(chosen)))
    run = chosen[0]
    if counter:
        if counter not in run:
            sys.exit("the case %s has no counter %s" % (run["name"], counter))
        return float(run[counter])
    return float(run[clock + "_time"])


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
    load_before = os.getloadavg()[0]
    ratios = []
    for n in range(pairs):
        c = figure(binary, case, counter, flags, clock)
        b = figure(binary, baseline, baseline_counter, flags, clock)
        ratios.append(c / b)
        print("pair %d: %s %.4g  %s %.4g  %.3f x" % (n + 1, case, c, baseline, b, c / b))
    load_after = os.getloadavg()[0]
    print("median %.3f x  (spread %.3f .. %.3f over %d pairs; load average %.1f before, %.1f after)" %
          (statistics.median(ratios), min(ratios), max(ratios), pairs, load_before, load_after))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
