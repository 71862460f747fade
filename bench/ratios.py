"""Prints Google Benchmark medians and the ratio of each case to its baseline (BM_Baseline_<Case>)."""
import json
import sys

data = json.load(open(sys.argv[1]))
medians = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        medians[b["run_name"]] = (b["real_time"], b["time_unit"])
for name, (t, unit) in medians.items():
    print(f"{name:40s} {t:12.3f} {unit}")
print()
for name, (t, unit) in medians.items():
    parts = name.split("_", 2)
    if len(parts) < 3 or parts[1] == "Baseline":
        continue
    base = medians.get(f"BM_Baseline_{parts[2]}")
    if base:
        print(f"{name:40s} {t / base[0]:6.2f} x baseline")
