"""Prints Google Benchmark medians and the ratio of each case to its baseline (BM_Baseline_<Case>): of the
times, or of the resident-memory counters (rss_...) for cases that measure a process's memory.

A case pairs with the baseline of the same arguments: BM_App_Post/2000 with BM_Baseline_Post/2000, never with
another size. A case whose baseline has no run of its arguments pairs with a baseline run without arguments, if
there is one; otherwise it is printed without a ratio.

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


def report(data, write=print):
    medians = {}
    counters = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = (b["real_time"], b["time_unit"])
            counters[b["run_name"]] = {k: v for k, v in b.items() if k not in STANDARD}
    for name, (t, unit) in medians.items():
        extra = "  ".join(f"{k}={v:.6g}" for k, v in counters[name].items() if isinstance(v, (int, float)))
        write(f"{label(name):40s} {t:12.3f} {unit}  {extra}".rstrip())
    write("")
    for name, base_name in pairs(list(medians)):
        if not base_name:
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


def self_test():
    def run(name, t):
        return {"run_name": name, "aggregate_name": "median", "real_time": t, "time_unit": "ms"}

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
    ]}
    lines = []
    report(data, lines.append)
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
    print("self-test: every case paired with the baseline of its own arguments")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    with open(sys.argv[1]) as results:
        report(json.load(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
