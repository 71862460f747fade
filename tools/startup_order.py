#!/usr/bin/env python3
"""Writes app/main/startup_order.txt: the App library's functions and read-only data that a start runs and
reads up to its first frame, then the functions its first page and two workspace switches run, then the
functions that writing a post in the composer and publishing it add, which the
optimised builds lay out together, in that order, at the front of their sections (lld's --symbol-ordering-file). A start then maps a few megabytes of the library instead of nearly all of it:
the kernel maps a file's pages in blocks around each first touch, so code and data used at start but spread
over the whole library bring the whole library in; the same holds for the compose page and a publish, whose
code would otherwise be spread over what no session calls.

The functions come from a start under callgrind, the data from the same start under lackey (every load and
store, reduced to the 256-byte blocks touched by a small filter compiled here). Both run startup_probe of the
bench preset over a fresh data folder; the library must be the one the bench preset built. The compose page and
the publish come from e2e_publish_bench's memory case, whose first run of publish_probe (which links the
library's code itself) runs under callgrind. (The read-only data that run reads, from lackey over it, laid out
the same way gave nothing measurable: the page's QML byte code is already read by the start's first page.)
Last, bench/order_loaded_qml.py lays out the byte code of the QML files the start, the page and the publish
load together, from the memory case's list of loaded files.

Usage: tools/startup_order.py [BUILD_DIR]   (default build/bench; build startup_probe, publish_probe and
e2e_publish_bench there first)
Takes some minutes: lackey runs the start about a hundred times slower.
"""
import bisect
import os
import re
import subprocess
import sys
import tempfile

FILTER = r"""
#include <stdio.h>
#include <stdlib.h>
/* Reads lackey's trace on stdin; prints each 256-byte block that a load, store or modify touched, once. */
#define SLOTS (1u << 24)
int main(void) {
    unsigned long *slots = calloc(SLOTS, sizeof *slots);
    char line[256];
    if (!slots)
        return 1;
    while (fgets(line, sizeof line, stdin)) {
        if (line[0] != ' ' || (line[1] != 'L' && line[1] != 'S' && line[1] != 'M'))
            continue;
        unsigned long block = (strtoul(line + 3, 0, 16) >> 8) + 1;
        unsigned i = (unsigned)((block * 0x9E3779B97F4A7C15ul) >> 40) & (SLOTS - 1);
        while (slots[i] && slots[i] != block)
            i = (i + 1) & (SLOTS - 1);
        if (!slots[i]) {
            slots[i] = block;
            printf("%lx\n", (block - 1) << 8);
        }
    }
    return 0;
}
"""

LIBRARY = "libpelmora_app.so"


def probe_environment(folder):
    env = dict(os.environ)
    env.update({"QT_QPA_PLATFORM": "offscreen", "XDG_DATA_HOME": folder, "TMPDIR": folder,
                "XDG_RUNTIME_DIR": folder, "PELMORA_PROBE_SMAPS_DIR": folder,
                # Under lackey the first frame comes after many minutes.
                "PELMORA_PROBE_DEADLINE_S": "7200"})
    return env


def hot_functions(probe, folder, arguments):
    out = os.path.join(folder, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out, probe, "app"]
                   + arguments, env=probe_environment(folder), check=True, capture_output=True)
    return functions_run(out, "/" + LIBRARY)


def functions_run(out, suffix):
    """The named functions of the object whose path ends with `suffix` in a callgrind output, in its order."""
    objects, names, current, hot = {}, {}, None, []
    seen = set()
    for line in open(out, errors="replace"):
        m = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if not m:
            continue
        kind, number, name = m.groups()
        table = objects if kind.endswith("ob") else names
        if name:
            table[number] = name
        if kind == "ob":
            current = objects[number]
        elif kind == "fn" and current and current.endswith(suffix):
            function = names[number]
            if not function.startswith("0x") and function not in seen:
                seen.add(function)
                hot.append(function)
    return hot


def touched_blocks(probe, folder):
    source = os.path.join(folder, "filter.c")
    binary = os.path.join(folder, "filter")
    with open(source, "w") as f:
        f.write(FILTER)
    subprocess.run(["cc", "-O2", "-o", binary, source], check=True)
    blocks_file = os.path.join(folder, "blocks.txt")
    with open(blocks_file, "w") as blocks:
        reduce = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=blocks)
        trace = reduce.stdin.fileno()
        subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-fd=%d" % trace, probe, "app",
                        "memory"], env=probe_environment(folder), check=True, capture_output=True,
                       pass_fds=(trace,))
        reduce.stdin.close()
        reduce.wait()
    # Where the library was mapped in that run: the probe kept its smaps at the first frame.
    start = None
    for line in open(os.path.join(folder, "app.smaps")):
        m = re.match(r"^([0-9a-f]+)-([0-9a-f]+) \S+ ([0-9a-f]+) .*/" + re.escape(LIBRARY) + r"( \(deleted\))?$",
                     line.strip())
        if m and int(m.group(3), 16) == 0:
            start = int(m.group(1), 16)
    if start is None:
        sys.exit("the probe's smaps do not show " + LIBRARY)
    return start, [int(line, 16) for line in open(blocks_file)]


def run_publish(build, folder, runner):
    """e2e_publish_bench's memory case, its first run of publish_probe under `runner` (words without spaces)."""
    env = probe_environment(folder)
    env["PELMORA_PROBE_RUNNER"] = " ".join(runner)
    subprocess.run([os.path.join(build, "bench", "e2e_publish_bench"), "--benchmark_filter=BM_App_ResidentMemory"],
                   env=env, check=True, capture_output=True)


def publish_functions(build, folder):
    out = os.path.join(folder, "publish.callgrind")
    run_publish(build, folder, ["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out])
    return functions_run(out, "/publish_probe")


def hot_data(library, start, blocks):
    symbols = []
    listing = subprocess.run(["nm", "-S", library], check=True, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "rRdD":
            symbols.append((int(fields[0], 16), max(int(fields[1], 16), 1), fields[3]))
    symbols.sort()
    starts = [s[0] for s in symbols]
    hot, seen = [], set()
    for block in sorted(blocks):
        for offset in range(block - start, block - start + 256, 16):
            i = bisect.bisect_right(starts, offset) - 1
            if i >= 0 and starts[i] <= offset < starts[i] + symbols[i][1] and symbols[i][2] not in seen:
                seen.add(symbols[i][2])
                hot.append(symbols[i][2])
    return hot


def main(argv):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(here, "build", "bench"))
    probe = os.path.join(build, "bench", "startup_probe")
    library = os.path.join(build, "bin", LIBRARY)
    needed = [probe, library, os.path.join(build, "bench", "publish_probe"),
              os.path.join(build, "bench", "e2e_publish_bench")]
    if not all(os.path.exists(path) for path in needed):
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        functions = hot_functions(probe, folder, ["memory"])
        start, blocks = touched_blocks(probe, folder)
        data = hot_data(library, start, blocks)
        # Then the code of the first page and of two workspace switches, so that what the person uses next
        # also sits together, away from what nobody calls in a session like this.
        listed = set(functions)
        later = [f for f in hot_functions(probe, folder, ["switches", "2"]) if f not in listed]
        # Then what the compose page and a publish add: the same program's code, linked into the probe.
        listed.update(later)
        composed = [f for f in publish_functions(build, folder) if f not in listed]
        target = os.path.join(here, "app", "main", "startup_order.txt")
        with open(target, "w") as f:
            f.write("\n".join(functions + data + later + composed) + "\n")
        print("%d functions and %d data objects of the start, %d functions after it and %d functions of a compose "
              "and publish written to %s" % (len(functions), len(data), len(later), len(composed), target))
        # Last, the byte code of the QML files a start, the compose page and a publish load, in the order they
        # load, from the memory probe's list of loaded files.
        loaded = os.path.join(folder, "loaded")
        os.makedirs(loaded, exist_ok=True)
        subprocess.run([os.path.join(build, "bench", "e2e_publish_bench"),
                        "--benchmark_filter=BM_App_ResidentMemory"], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, PELMORA_PROBE_SMAPS_DIR=loaded))
        subprocess.run([sys.executable, os.path.join(here, "bench", "order_loaded_qml.py"),
                        os.path.join(loaded, "qml.loaded"), os.path.join(build, "bench", "publish_probe")],
                       check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
