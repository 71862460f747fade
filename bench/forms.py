"""Runs one case and its baseline from two builds of a benchmark in turns (the earlier form's case and
baseline, then the later form's, and again), one process each, and prints each pair's ratio and, for each
form, the median and the spread: a bench changed in its measure is reported in both forms, run side by side.

Each form is given as BINARY CASE_FILTER BASELINE_FILTER; a figure is what bench/interleave.py takes from a
process (the run's median over its repetitions, or its one run; --time cpu the CPU time, --counter NAME a
counter). An environment variable for one form only goes in front of its binary as NAME=VALUE.

Usage: forms.py --old [NAME=VALUE ...] BINARY CASE BASELINE --new [NAME=VALUE ...] BINARY CASE BASELINE
                [--pairs N] [--time real|cpu] [--counter NAME] [-- FLAGS...]
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interleave  # noqa: E402


def form(words):
    env = {}
    while words and "=" in words[0] and not words[0].startswith("/"):
        name, value = words.pop(0).split("=", 1)
        env[name] = value
    if len(words) != 3:
        sys.exit(__doc__)
    return env, words


def main(argv):
    args = argv[1:]
    flags = []
    if "--" in args:
        flags = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    pairs, clock, counter = 5, "real", None
    for option in ("--pairs", "--time", "--counter"):
        if option in args:
            i = args.index(option)
            value = args[i + 1]
            del args[i:i + 2]
            if option == "--pairs":
                pairs = int(value)
            elif option == "--time":
                clock = value
            else:
                counter = value
    if "--old" not in args or "--new" not in args or pairs < 5:
        sys.exit(__doc__ + "\n(at least 5 pairs)")
    old_at, new_at = args.index("--old"), args.index("--new")
    forms = {"old": form(args[old_at + 1:new_at]), "new": form(args[new_at + 1:])}
    ratios = {"old": [], "new": []}
    load_before = os.getloadavg()[0]
    for n in range(pairs):
        for name, (env, (binary, case, baseline)) in forms.items():
            saved = {k: os.environ.get(k) for k in env}
            os.environ.update(env)
            try:
                c = interleave.figure(binary, case, counter, flags, clock)
                b = interleave.figure(binary, baseline, counter, flags, clock)
            finally:
                for k, v in saved.items():
                    if v is None:
                        os.environ.pop(k, None)
                    else:
                        os.environ[k] = v
            ratios[name].append(c / b)
            print("pair %d %s: %s %.4g  %s %.4g  %.3f x" % (n + 1, name, case, c, baseline, b, c / b))
    load_after = os.getloadavg()[0]
    for name, found in ratios.items():
        print("%s form: median %.3f x  (spread %.3f .. %.3f over %d pairs)" %
              (name, statistics.median(found), min(found), max(found), len(found)))
    print("load average %.1f before, %.1f after" % (load_before, load_after))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
