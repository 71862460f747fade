"""Prints Google Benchmark medians and the ratio of each case to its baseline (BM_Baseline_<Case>): of the
times, or of the resident-memory counters (rss_...) for cases that measure a process's memory."""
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
# A case's options (".../iterations:5/manual_time") are no part of the name it pairs by.
by_case = {name.split("/")[0]: value for name, value in medians.items()}
for name, (t, unit) in medians.items():
    parts = name.split("/")[0].split("_", 2)
    if len(parts) < 3 or parts[1] == "Baseline":
        continue
    base_name = next((n for n in medians if n.split("/")[0] == f"BM_Baseline_{parts[2]}"), None)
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
                print(f"{name.split('/')[0] + ' ' + k:40s} {v / against:6.2f} x baseline")
        continue
    print(f"{name:40s} {t / by_case[base_name.split('/')[0]][0]:6.2f} x baseline")
