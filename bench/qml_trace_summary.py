#!/usr/bin/env python3
"""Counts a QML profiler trace (`qmlprofiler -o trace.qtd page_census`) by QML file and by file and line.

Counts, not times: how many objects each file's declarations made, how many bindings and JavaScript
expressions it evaluated and signal handlers it ran. Qt 6.4's profiler pairs the ends of nested ranges with
the wrong starts in many of them (about half the ranges of a start come out with negative lengths), so the
lengths are not read. With the marks page_census leaves in the trace, only the ranges that begin between the
first frame and the first page are counted (`--whole` counts the whole trace).

    python3 bench/qml_trace_summary.py trace.qtd [--top 30] [--whole]
"""

import argparse
import collections
import xml.etree.ElementTree as ElementTree

KINDS = ("Creating", "Binding", "Javascript", "HandlingSignal")


def read(path):
    root = ElementTree.parse(path).getroot()
    events = {}
    for event in root.find("eventData"):
        events[int(event.get("index"))] = {
            "type": event.findtext("type"),
            "file": (event.findtext("filename") or "").rsplit("/", 1)[-1],
            "line": event.findtext("line") or "0",
            "details": event.findtext("details") or "",
        }
    ranges = []
    for item in root.find("profilerDataModel"):
        if item.get("duration") is None:
            continue
        ranges.append((int(item.get("startTime")), events[int(item.get("eventIndex"))]))
    return ranges


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("trace")
    parser.add_argument("--top", type=int, default=30)
    parser.add_argument("--whole", action="store_true")
    args = parser.parse_args()
    ranges = read(args.trace)
    marks = {event["file"]: start for start, event in ranges if event["file"].startswith("census-")}
    begin = 0 if args.whole else marks.get("census-first-frame", 0)
    end = float("inf") if args.whole else marks.get("census-page", float("inf"))
    chosen = [event for start, event in ranges
              if begin <= start < end and event["type"] in KINDS and not event["file"].startswith("census-")]
    by_kind = collections.Counter(event["type"] for event in chosen)
    by_file = collections.defaultdict(collections.Counter)
    by_line = collections.Counter()
    for event in chosen:
        by_file[event["file"]][event["type"]] += 1
        by_line[(event["file"], event["line"], event["type"], event["details"][:60])] += 1
    window = "whole trace" if args.whole else f"first frame to page ({(end - begin) / 1e6:.1f} ms profiled)"
    print(f"{window}: " + ", ".join(f"{kind} {count}" for kind, count in by_kind.most_common()))
    print("\nby file: all, objects made, bindings, JavaScript, signal handlers")
    files = sorted(by_file.items(), key=lambda item: -sum(item[1].values()))
    for name, kinds in files[: args.top]:
        print(f"{sum(kinds.values()):6d} {kinds['Creating']:6d} {kinds['Binding']:6d} {kinds['Javascript']:6d} "
              f"{kinds['HandlingSignal']:6d}  {name}")
    print("\nby file and line")
    for (name, line, kind, details), count in by_line.most_common(args.top):
        print(f"{count:6d}  {name}:{line}  {kind}  {details}")


if __name__ == "__main__":
    main()
