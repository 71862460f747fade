"""Prints Google Benchmark medians and the ratio of each case to its baseline (BM_Baseline_<Case>)."""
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
    base = by_case.get(f"BM_Baseline_{parts[2]}")
    if base:
        print(f"{name:40s} {t / base[0]:6.2f} x baseline")
