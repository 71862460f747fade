"""Prints Google Benchmark medians and the ratio of each case to its baseline (BM_Baseline_<Case>, with the
same arguments when it has them): of the times, or of the resident-memory counters (rss_...) for cases that
measure a process's memory. A case run with a number argument is also compared with its run at 0."""
import json
import sys

data = json.load(open(sys.argv[1]))
STANDARD = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
            "threads", "aggregate_name", "aggregate_unit", "iterations", "real_time", "cpu_time", "time_unit",
            "repetition_index", "error_occurred", "error_message"}
medians = {}
counters = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        medians[b["run_name"]] = (b["real_time"], b["time_unit"])
        counters[b["run_name"]] = {k: v for k, v in b.items() if k not in STANDARD}
for name, (t, unit) in medians.items():
    extra = "  ".join(f"{k}={v:.6g}" for k, v in counters[name].items() if isinstance(v, (int, float)))
    print(f"{name:40s} {t:12.3f} {unit}  {extra}".rstrip())
print()


def case_of(name):
    """The name with its arguments, without its options (".../iterations:5/manual_time")."""
    return "/".join(p for p in name.split("/") if ":" not in p and p not in ("manual_time", "real_time"))


by_case = {case_of(name): value for name, value in medians.items()}
for name, (t, unit) in medians.items():
    case = case_of(name)
    function, *arguments = case.split("/")
    parts = function.split("_", 2)
    if len(parts) < 3 or parts[1] == "Baseline":
        continue
    wanted = ["/".join([f"BM_Baseline_{parts[2]}", *arguments]), f"BM_Baseline_{parts[2]}"]
    base_name = next((n for w in wanted for n in medians if case_of(n) == w), None)
    if not base_name:
        continue
    # Cases that measure a process's resident memory (rss_ counters) compare those figures; their time is only
    # how long the probe ran.
    memory = {k: v for k, v in counters[name].items() if k.startswith("rss_") and isinstance(v, (int, float))}
    base_memory = {k: v for k, v in counters[base_name].items() if k.startswith("rss_") and isinstance(v, (int, float))}
    if memory and base_memory:
        reference = base_memory.get("rss_start_MiB") or next(iter(base_memory.values()))
        for k, v in memory.items():
            against = base_memory.get(k, reference)
            if against:
                print(f"{case + ' ' + k:40s} {v / against:6.2f} x baseline")
        continue
    print(f"{case:40s} {t / by_case[case_of(base_name)][0]:6.2f} x baseline")
    if arguments and arguments[0] != "0":
        at_zero = "/".join([function, "0", *arguments[1:]])
        if at_zero in by_case:
            print(f"{case:40s} {t / by_case[at_zero][0]:6.2f} x {at_zero}")
