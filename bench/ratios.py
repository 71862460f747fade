"""Prints Google Benchmark medians and the ratio of each case to its baseline (BM_Baseline_<Case>), in the metric
the two declare (bench/metric.h: declareMetric sets the run's label to "metric:time", "metric:cpu",
"metric:memory=COUNTER,..." or "metric:alone").

- time: the runs' real time (a case's manual time when it times itself);
- cpu: processor time of the whole process: Google Benchmark's cpu_time of a case registered with
  MeasureProcessCPUTime(), or the manual time of a case that times its own processor time;
- memory: the named counters, the case's first against the baseline's first and so on (its time is only how
  long the probe ran);
- alone: a figure with no baseline (a count, a bound); printed, never paired.

A case pairs with the baseline of the same arguments: BM_App_Post/2000 with BM_Baseline_Post/2000, never with
another size. A case whose baseline has no run of its arguments pairs with a baseline run without arguments, if
there is one.

The run fails (exit 1), saying why on standard error, on: results without medians (a figure needs the median of
at least 5 repetitions), a case or baseline that declares no metric, a case with no baseline of its own, a pair
that declares two different metrics (or memory counters the other lacks), and a CPU figure of one thread only.
Every ratio that can be made is still printed.

Usage: ratios.py RESULTS.json   |   ratios.py --self-test
"""
import json
import sys

STANDARD = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
            "threads", "aggregate_name", "aggregate_unit", "iterations", "real_time", "cpu_time", "time_unit",
            "repetition_index", "error_occurred", "error_message", "label"}
# Parts of a run's name that say how it was run, not what it measured.
RUN_OPTIONS = ("iterations:", "repeats:", "min_time:", "min_warmup_time:", "threads:")
RUN_FLAGS = {"manual_time", "real_time", "process_time"}
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def case_key(run_name):
    """(group, case, arguments) of a run's name; group is None for a name not of the form BM_<Group>_<Case>."""
    parts = run_name.split("/")
    arguments = tuple(p for p in parts[1:] if p not in RUN_FLAGS and not p.startswith(RUN_OPTIONS))
    words = parts[0].split("_", 2)
    if len(words) < 3 or words[0] != "BM":
        return None, parts[0], arguments
    return words[1], words[2], arguments


def flags(run_name):
    return {p for p in run_name.split("/")[1:] if p in RUN_FLAGS}


def label(run_name):
    group, case, arguments = case_key(run_name)
    head = run_name.split("/")[0]
    return "/".join((head,) + arguments)


def metric_of(run_label):
    """(kind, counters) a run's label declares, or None. kind: time, cpu, memory or alone."""
    if not run_label or not run_label.startswith("metric:"):
        return None
    declared = run_label[len("metric:"):]
    kind, _, counters = declared.partition("=")
    if kind not in ("time", "cpu", "memory", "alone"):
        return None
    names = tuple(c for c in counters.split(",") if c)
    if (kind == "memory") != bool(names):
        return None
    return kind, names


def pairs(names):
    """Each measured run's name with the name of the baseline run it is compared with (or None)."""
    baselines = {}
    for name in names:
        group, case, arguments = case_key(name)
        if group == "Baseline":
            baselines[(case, arguments)] = name
    out = []
    for name in names:
        group, case, arguments = case_key(name)
        if group == "Baseline":
            continue
        if group is None:
            out.append((name, None))
            continue
        out.append((name, baselines.get((case, arguments)) or baselines.get((case, ()))))
    return out


def report(data, write=print, complain=lambda line: print(line, file=sys.stderr)):
    """Writes the medians and the ratios; gives False when the run fails (see the module's text)."""
    runs = {}
    repetitions = set()
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            runs[b["run_name"]] = b
            repetitions.add(b.get("repetitions", 0))
    if not runs:
        complain("ratios.py: no medians in these results: run with --benchmark_repetitions=5 or more")
        return False
    ok = True

    def fail(line):
        nonlocal ok
        ok = False
        complain(f"ratios.py: {line}")

    if min(repetitions) < 5:
        fail(f"only {min(repetitions)} repetitions; a figure needs the median of at least 5")

    def counters(name):
        return {k: v for k, v in runs[name].items() if k not in STANDARD and isinstance(v, (int, float))}

    for name, b in runs.items():
        extra = "  ".join(f"{k}={v:.6g}" for k, v in counters(name).items())
        if (metric_of(b.get("label")) or ("",))[0] == "cpu" and "manual_time" not in flags(name):
            extra = f"cpu={b['cpu_time']:.3f} {b['time_unit']}  {extra}"
        write(f"{label(name):40s} {b['real_time']:12.3f} {b['time_unit']}  {extra}".rstrip())
    write("")

    def value(name, kind):
        """The run's figure in a time metric, in nanoseconds; None when the run cannot give it."""
        b = runs[name]
        if kind == "cpu" and "manual_time" not in flags(name):
            if "process_time" not in flags(name):
                return None
            return b["cpu_time"] * TO_NS[b["time_unit"]]
        return b["real_time"] * TO_NS[b["time_unit"]]

    def declared(name):
        metric = metric_of(runs[name].get("label"))
        if metric is None:
            fail(f"{label(name)} declares no metric (bench/metric.h: declareMetric in the case)")
        return metric

    for name, base_name in pairs(list(runs)):
        metric = declared(name)
        if metric is None or metric[0] == "alone":
            continue
        if not base_name:
            group, case, arguments = case_key(name)
            wanted = "/".join((f"BM_Baseline_{case}",) + arguments) if group else "a name BM_<Group>_<Case>"
            fail(f"{label(name)} has no baseline of its own ({wanted} is not in these results): "
                 f"pair it, or declare it Metric::Alone")
            continue
        base_metric = declared(base_name)
        if base_metric is None:
            continue
        kind, names = metric
        if base_metric[0] != kind or len(base_metric[1]) != len(names):
            fail(f"REFUSED {label(name)}: it measures {'/'.join((kind,) + names)}, its baseline {label(base_name)} "
                 f"{'/'.join((base_metric[0],) + base_metric[1])}")
            continue
        if kind == "memory":
            for mine, theirs in zip(names, base_metric[1]):
                if mine not in counters(name) or theirs not in counters(base_name):
                    fail(f"REFUSED {label(name)}: counter {mine} or its baseline's {theirs} is missing")
                elif counters(base_name)[theirs]:
                    write(f"{label(name) + ' ' + mine:40s} {counters(name)[mine] / counters(base_name)[theirs]:6.2f}"
                          f" x baseline")
            continue
        mine, theirs = value(name, kind), value(base_name, kind)
        if mine is None or theirs is None:
            fail(f"REFUSED {label(name)}: a CPU figure needs MeasureProcessCPUTime() (or time of its own by hand); "
                 f"without it Google Benchmark counts the main thread alone")
            continue
        suffix = " x baseline" + (" (cpu)" if kind == "cpu" else "")
        if theirs:
            write(f"{label(name):40s} {mine / theirs:6.2f}{suffix}")
        # A case sized by its first argument is also set against its own run at size 0.
        group, case, arguments = case_key(name)
        if arguments and arguments[0] != "0":
            at_zero = next((n for n in runs if case_key(n) == (group, case, ("0",) + arguments[1:])), None)
            zero = value(at_zero, kind) if at_zero else None
            if zero:
                write(f"{label(name):40s} {mine / zero:6.2f} x {label(at_zero)}")
    return ok


def self_test():
    def run(name, t, repetitions=5, metric="time", cpu=None, unit="ms", **extra):
        b = {"run_name": name, "aggregate_name": "median", "real_time": t, "cpu_time": t if cpu is None else cpu,
             "time_unit": unit, "repetitions": repetitions, **extra}
        if metric:
            b["label"] = "metric:" + metric
        return b

    def check(what, benchmarks, ratios=None, fails=(), passes=None):
        lines, complaints = [], []
        ok = report({"benchmarks": benchmarks}, lines.append, complaints.append)
        got = {}
        for line in lines:
            if " x " in line:
                head, _, _ = line.partition(" x ")
                words = head.split()
                got[" ".join(words[:-1]) + line[line.index(" x "):].replace(" x baseline", "")] = float(words[-1])
        if ratios is not None and got != ratios:
            return f"{what}: expected the ratios {ratios}, got {got}"
        for words in fails:
            if not any(words in c for c in complaints):
                return f"{what}: expected a failure saying {words!r}, got {complaints}"
        if ok != (not fails if passes is None else passes):
            return f"{what}: expected the run to {'pass' if not fails else 'fail'}, it gave {ok} ({complaints})"
        return None

    shapes = [
        # Time, each size against the baseline of its own size, or of none; a sized case against its run at 0.
        ("time pairs", [
            run("BM_Baseline_Video/10/iterations:3/manual_time", 1.0),
            run("BM_Baseline_Video/100/iterations:3/manual_time", 10.0),
            run("BM_Mastodon_Video/10/iterations:3/manual_time", 2.0),
            run("BM_Mastodon_Video/100/iterations:3/manual_time", 30.0),
            run("BM_Baseline_Post/manual_time", 4.0),
            run("BM_App_Post/0/manual_time", 6.0),
            run("BM_App_Post/2000/manual_time", 8000.0, unit="us"),
            run("BM_Baseline_Save/size:5", 1.0),
            run("BM_App_Save/size:5", 3.0),
        ], {"BM_Mastodon_Video/10": 2.0, "BM_Mastodon_Video/100": 3.0, "BM_App_Post/0": 1.5,
            "BM_App_Post/2000": 2.0, "BM_App_Post/2000 x BM_App_Post/0": 1.33, "BM_App_Save/size:5": 3.0}, ()),
        # Processor time of the process: its cpu_time, not the wall time beside it.
        ("cpu pair", [
            run("BM_Quota_PublishWork/iterations:1/process_time", 148.0, metric="cpu", cpu=172.0),
            run("BM_Baseline_PublishWork/iterations:1/process_time", 100.0, metric="cpu", cpu=100.0),
            run("BM_Progress_Upload/manual_time", 30.0, metric="cpu", cpu=90.0),
            run("BM_Baseline_Upload/manual_time", 20.0, metric="cpu", cpu=70.0),
        ], {"BM_Quota_PublishWork (cpu)": 1.72, "BM_Progress_Upload (cpu)": 1.5}, ()),
        ("cpu of one thread", [
            run("BM_Quota_PublishWork", 148.0, metric="cpu", cpu=172.0),
            run("BM_Baseline_PublishWork", 100.0, metric="cpu", cpu=100.0),
        ], {}, ("MeasureProcessCPUTime",)),
        # Memory: the declared counters, never the probe's time; counters of other names pair in order.
        ("memory pair", [
            run("BM_Card_Photo500WordsMemory", 306.0, metric="memory=peak_MiB", peak_MiB=187.0),
            run("BM_Baseline_Photo500WordsMemory", 100.0, metric="memory=peak_MiB", peak_MiB=100.0),
            run("BM_YouTube_Upload/real_time", 3.0, metric="memory=peak_extra_MiB", peak_extra_MiB=30.0),
            run("BM_Baseline_Upload/real_time", 1.0, metric="memory=curl_peak_MiB", curl_peak_MiB=20.0),
        ], {"BM_Card_Photo500WordsMemory peak_MiB": 1.87, "BM_YouTube_Upload peak_extra_MiB": 1.5}, ()),
        ("memory counter missing", [
            run("BM_Card_FirstCard", 3.0, metric="memory=peak_MiB,held_MiB", peak_MiB=50.0),
            run("BM_Baseline_FirstCard", 1.0, metric="memory=peak_MiB,held_MiB", peak_MiB=20.0, held_MiB=2.0),
        ], {"BM_Card_FirstCard peak_MiB": 2.5}, ("counter held_MiB",)),
        ("metrics that differ", [
            run("BM_FitMemory_Save/size:5", 3.0, metric="memory=peakMiB", peakMiB=40.0),
            run("BM_Baseline_Save/size:5", 1.0),
        ], {}, ("REFUSED BM_FitMemory_Save/size:5",)),
        # A case whose baseline is named for another case: the run fails, naming the baseline it lacks.
        ("case and baseline named apart", [
            run("BM_Reddit_VideoStreamedFromDisk/iterations:1/real_time", 3.0),
            run("BM_Baseline_VideoFromMemory/iterations:1/real_time", 1.0),
            run("BM_FitTrigger_UiThread/30/100000/iterations:8", 3.0),
            run("BM_Baseline_FitTrigger/30/100000/iterations:8", 1.0),
        ], {}, ("BM_Reddit_VideoStreamedFromDisk has no baseline", "BM_Baseline_VideoStreamedFromDisk",
                "BM_FitTrigger_UiThread/30/100000 has no baseline", "BM_Baseline_UiThread/30/100000")),
        ("a name of no group", [run("BM_JournalWrites/30", 3.0), run("BM_Baseline_Writes", 1.0)],
         {}, ("BM_JournalWrites/30 has no baseline",)),
        # A figure that stands alone passes without a ratio; an undeclared one fails.
        ("alone", [run("BM_JournalWrites/30", 3.0, metric="alone"), run("BM_QuotaFile_Read", 2.0, metric="alone")],
         {}, ()),
        ("undeclared", [run("BM_App_Post", 3.0, metric=None), run("BM_Baseline_Post", 1.0)],
         {}, ("BM_App_Post declares no metric",)),
        ("undeclared baseline", [run("BM_App_Post", 3.0), run("BM_Baseline_Post", 1.0, metric="memory")],
         {}, ("BM_Baseline_Post declares no metric",)),
        ("few repetitions", [run("BM_App_Post", 3.0, repetitions=3), run("BM_Baseline_Post", 1.0, repetitions=3)],
         {"BM_App_Post": 3.0}, ("only 3 repetitions",)),
        ("no medians", [{"run_name": "BM_App_Post", "real_time": 1.0, "time_unit": "ms"}], {}, ("no medians",)),
    ]
    problems = [p for p in (check(*shape) for shape in shapes) if p]
    for problem in problems:
        print(f"self-test: {problem}")
    if problems:
        return 1
    print(f"self-test: {len(shapes)} shapes: each pair in its declared metric; unpaired, undeclared and "
          f"mismatched cases fail the run")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    with open(sys.argv[1]) as results:
        return 0 if report(json.load(results)) else 1


if __name__ == "__main__":
    sys.exit(main())
