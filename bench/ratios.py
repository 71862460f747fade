"""Prints Google Benchmark medians and the ratio of each case to its baseline (BM_Baseline_<Case>): of the
times, or of the resident-memory counters (rss_...) for cases that measure a process's memory.

A case pairs with the baseline of the same arguments: BM_App_Post/2000 with BM_Baseline_Post/2000, never with
another size. A case whose baseline has no run of its arguments pairs with a baseline run without arguments, if
there is one; otherwise it is printed without a ratio, and said so.

It refuses, loudly: results without medians (a run of one repetition has none; a figure needs at least 5),
a case that measures memory set against a baseline that measures only time (or the other way), and it says so
when a run has no baseline at all. Such lines go to standard error; results without medians exit with 1.

Usage: ratios.py RESULTS.json   |   ratios.py --self-test
"""
import json
import sys

STANDARD = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
            "threads", "aggregate_name", "aggregate_unit", "iterations", "real_time", "cpu_time", "time_unit",
            "repetition_index", "error_occurred", "error_message"}
# Parts of a run's name that say how it was run, not what it measured.
RUN_OPTIONS = ("iterations:", "repeats:", "min_time:", "min_warmup_time:", "threads:")
RUN_FLAGS = {"manual_time", "real_time", "process_time"}


def case_key(run_name):
    """(group, case, arguments) of a run's name; group is None for a name not of the form BM_<Group>_<Case>."""
    parts = run_name.split("/")
    arguments = tuple(p for p in parts[1:] if p not in RUN_FLAGS and not p.startswith(RUN_OPTIONS))
    words = parts[0].split("_", 2)
    if len(words) < 3 or words[0] != "BM":
        return None, parts[0], arguments
    return words[1], words[2], arguments


def label(run_name):
    group, case, arguments = case_key(run_name)
    head = run_name.split("/")[0]
    return "/".join((head,) + arguments)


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
        if group is None or group == "Baseline":
            continue
        out.append((name, baselines.get((case, arguments)) or baselines.get((case, ()))))
    return out


def measures_memory(name, counters):
    """Whether a case measures memory: resident-memory counters (rss_...), or a group named for memory."""
    group, _, _ = case_key(name)
    return any(k.startswith("rss_") for k in counters) or (group is not None and "Memory" in group)


def report(data, write=print, complain=lambda line: print(line, file=sys.stderr)):
    """Writes the medians and the ratios; gives False when the results hold nothing to report."""
    medians = {}
    counters = {}
    repetitions = set()
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = (b["real_time"], b["time_unit"])
            counters[b["run_name"]] = {k: v for k, v in b.items() if k not in STANDARD}
            repetitions.add(b.get("repetitions", 0))
    if not medians:
        complain("ratios.py: no medians in these results: run with --benchmark_repetitions=5 or more")
        return False
    if min(repetitions) < 5:
        complain(f"ratios.py: only {min(repetitions)} repetitions; a figure needs the median of at least 5")
    for name, (t, unit) in medians.items():
        extra = "  ".join(f"{k}={v:.6g}" for k, v in counters[name].items() if isinstance(v, (int, float)))
        write(f"{label(name):40s} {t:12.3f} {unit}  {extra}".rstrip())
    write("")
    found = pairs(list(medians))
    if not any(base for _, base in found):
        complain("ratios.py: no BM_Baseline_<Case> run in these results: nothing to set the cases against")
    for name, base_name in found:
        if not base_name:
            if any(base for _, base in found):
                complain(f"ratios.py: {label(name)} has no baseline of its own and is left without a ratio")
            continue
        if measures_memory(name, counters[name]) != measures_memory(base_name, counters[base_name]):
            what = "memory" if measures_memory(name, counters[name]) else "time"
            other = "time" if what == "memory" else "memory"
            complain(f"ratios.py: REFUSED {label(name)}: it measures {what}, its baseline {label(base_name)} "
                     f"{other}")
            continue
        # Cases that measure a process's resident memory (rss_ counters) compare those figures; their time is
        # only how long the probe ran.
        memory = {k: v for k, v in counters[name].items() if k.startswith("rss_") and isinstance(v, (int, float))}
        base_memory = {k: v for k, v in counters[base_name].items()
                       if k.startswith("rss_") and isinstance(v, (int, float))}
        if memory and base_memory:
            reference = base_memory.get("rss_start_MiB") or next(iter(base_memory.values()))
            for k, v in memory.items():
                against = base_memory.get(k, reference)
                if against:
                    write(f"{label(name) + ' ' + k:40s} {v / against:6.2f} x baseline")
            continue
        base_time = medians[base_name][0]
        if base_time:
            write(f"{label(name):40s} {medians[name][0] / base_time:6.2f} x baseline")
        # A case sized by its first argument is also set against its own run at size 0.
        group, case, arguments = case_key(name)
        if arguments and arguments[0] != "0":
            at_zero = next((n for n in medians if case_key(n) == (group, case, ("0",) + arguments[1:])), None)
            if at_zero and medians[at_zero][0]:
                write(f"{label(name):40s} {medians[name][0] / medians[at_zero][0]:6.2f} x {label(at_zero)}")
    return True


def self_test():
    def run(name, t, repetitions=5, **extra):
        return {"run_name": name, "aggregate_name": "median", "real_time": t, "time_unit": "ms",
                "repetitions": repetitions, **extra}

    data = {"benchmarks": [
        run("BM_Baseline_Video/10/iterations:3/manual_time", 1.0),
        run("BM_Baseline_Video/100/iterations:3/manual_time", 10.0),
        run("BM_Mastodon_Video/10/iterations:3/manual_time", 2.0),
        run("BM_Mastodon_Video/100/iterations:3/manual_time", 30.0),
        run("BM_Baseline_Post/manual_time", 4.0),
        run("BM_App_Post/0/manual_time", 6.0),
        run("BM_App_Post/2000/manual_time", 8.0),
        run("BM_Baseline_Save/size:5", 1.0),
        run("BM_App_Save/size:5", 3.0),
        run("BM_App_Lonely", 3.0),
        run("BM_FitMemory_Save/size:5", 3.0, peakMiB=40.0),
    ]}
    lines = []
    complaints = []
    report(data, lines.append, complaints.append)
    ratios = {line.split()[0]: float(line.split()[1]) for line in lines if line.endswith("x baseline")}
    against_zero = {line.split()[0]: float(line.split()[1]) for line in lines if line.endswith("x BM_App_Post/0")}
    expected = {"BM_Mastodon_Video/10": 2.0, "BM_Mastodon_Video/100": 3.0, "BM_App_Post/0": 1.5,
                "BM_App_Post/2000": 2.0, "BM_App_Save/size:5": 3.0}
    if ratios != expected:
        print(f"self-test: expected {expected}, got {ratios}")
        return 1
    if against_zero != {"BM_App_Post/2000": 1.33}:
        print(f"self-test: expected BM_App_Post/2000 set against its run at 0, got {against_zero}")
        return 1
    if not any("REFUSED BM_FitMemory_Save/size:5" in c for c in complaints) or \
            not any("BM_App_Lonely has no baseline" in c for c in complaints):
        print(f"self-test: expected the memory case refused and the lonely case named, got {complaints}")
        return 1
    loud = []
    if report({"benchmarks": [{"run_name": "BM_App_Post", "real_time": 1.0, "time_unit": "ms"}]},
              lambda line: None, loud.append) or not loud:
        print("self-test: results of one repetition must be refused")
        return 1
    loud = []
    report({"benchmarks": [run("BM_App_Post", 1.0, repetitions=3)]}, lambda line: None, loud.append)
    if not any("only 3 repetitions" in c for c in loud) or not any("no BM_Baseline_" in c for c in loud):
        print(f"self-test: expected few repetitions and no baseline said, got {loud}")
        return 1
    print("self-test: every case paired with the baseline of its own arguments; bad pairs refused")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    with open(sys.argv[1]) as results:
        return 0 if report(json.load(results)) else 1


if __name__ == "__main__":
    sys.exit(main())
