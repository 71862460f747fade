"""Runs one case and its baseline from two builds of a benchmark in turns (the earlier form's case and
baseline, then the later form's, and again), one process each, and prints each pair's ratio and, for each
form, the median and the spread: a bench changed in its measure is reported in both forms, run side by side.

Each form is given as BINARY CASE_FILTER BASELINE_FILTER; a figure is what bench/interleave.py takes from a
process (the run's median over its repetitions, or its one run; --time cpu the CPU time, --counter NAME a
counter). An environment variable for one form only goes in front of its binary as NAME=VALUE.

Usage: forms.py --self-test   (runs both forms over a stand-in benchmark program)
       forms.py --old [NAME=VALUE ...] BINARY CASE BASELINE --new [NAME=VALUE ...] BINARY CASE BASELINE
                [--pairs N] [--time real|cpu] [--counter NAME] [-- FLAGS...]
"""
import os
import statistics
import sys
import tempfile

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
                # interleave.figure gives one figure per counter asked for; a form has at most one.
                counters = [counter] if counter else []
                c = interleave.figure(binary, case, counters, flags, clock)[0]
                b = interleave.figure(binary, baseline, counters, flags, clock)[0]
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


# A stand-in benchmark program: it prints Google Benchmark's JSON for the case its filter names, with a
# real time of 10 ms for a name holding "Case" and 4 ms otherwise, a CPU time of half that and a counter
# "bytes" of 100 times the real time.
STAND_IN = """#!/usr/bin/env python3
import json, sys
pattern = [a for a in sys.argv if a.startswith("--benchmark_filter=")][0].split("=", 1)[1]
real = 10.0 if "Case" in pattern else 4.0
print(json.dumps({"benchmarks": [{"name": pattern, "run_type": "iteration", "real_time": real,
                                  "cpu_time": real / 2, "bytes": real * 100}]}))
"""


def self_test():
    import contextlib
    import io
    with tempfile.TemporaryDirectory() as folder:
        program = os.path.join(folder, "stand_in")
        with open(program, "w") as f:
            f.write(STAND_IN)
        os.chmod(program, 0o755)
        failures = []
        for extra, old, new in (([], "2.500", "1.000"), (["--time", "cpu"], "2.500", "1.000"),
                                (["--counter", "bytes"], "2.500", "1.000")):
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                main(["forms.py", "--old", program, "BM_Case", "BM_Baseline", "--new", program, "BM_Other",
                      "BM_Baseline", "--pairs", "5"] + extra)
            text = out.getvalue()
            for name, want in (("old", old), ("new", new)):
                line = "%s form: median %s x" % (name, want)
                if line not in text:
                    failures.append("%s: no line %r in:\n%s" % (extra or "real", line, text))
        for failure in failures:
            print(failure)
        print("forms.py self-test: %s" % ("failed" if failures else "passed"))
        return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    sys.exit(main(sys.argv))
