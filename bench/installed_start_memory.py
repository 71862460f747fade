"""Resident memory of installed PELMORA starts: each prefix's bin/pelmora is started on an empty data folder
(its own HOME and XDG folders), offscreen, and read SECONDS into the start: what the process holds
(Private_Dirty of /proc/PID/smaps_rollup: its heap, stacks, arenas and the pages of files it wrote to), with Pss
from the same file and VmRSS from /proc/PID/status beside it, and the number of FFmpeg libraries (libav*,
libsw*) it maps. The prefixes
run in turns (case, baseline, case, baseline, ...), so each pair shares the machine's load; the script prints
each pair's figures and ratios, their median and spread, and the load.

Usage: installed_start_memory.py CASE_PREFIX BASELINE_PREFIX [--pairs N] [--seconds S]
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def field(path, name):
    with open(path) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise SystemExit("%s has no %s" % (path, name))


def ffmpeg_libraries(pid):
    names = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            base = line.rstrip("\n").rsplit("/", 1)[-1]
            if base.startswith(("libav", "libsw")) and ".so" in base:
                names.add(base)
    return len(names)


def start(prefix, seconds):
    home = tempfile.mkdtemp(prefix="pelmora-start-")
    try:
        env = dict(os.environ)
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        process = subprocess.Popen([os.path.join(prefix, "bin", "pelmora")], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(seconds)
        if process.poll() is not None:
            raise SystemExit("%s ended early with %s" % (prefix, process.returncode))
        rss = field("/proc/%d/status" % process.pid, "VmRSS")
        pss = field("/proc/%d/smaps_rollup" % process.pid, "Pss")
        dirty = field("/proc/%d/smaps_rollup" % process.pid, "Private_Dirty")
        libraries = ffmpeg_libraries(process.pid)
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        return rss / 1024.0, pss / 1024.0, libraries, dirty / 1024.0
    finally:
        shutil.rmtree(home, ignore_errors=True)


def spread(values):
    return "median %.3f, min %.3f, max %.3f" % (statistics.median(values), min(values), max(values))


def main(argv):
    args = argv[1:]
    pairs, seconds = 5, 5.0
    if "--pairs" in args:
        i = args.index("--pairs")
        pairs = int(args[i + 1])
        del args[i:i + 2]
    if "--seconds" in args:
        i = args.index("--seconds")
        seconds = float(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    case, baseline = args
    rss_ratios, pss_ratios, dirty_ratios = [], [], []
    for pair in range(pairs):
        c = start(case, seconds)
        b = start(baseline, seconds)
        rss_ratios.append(c[0] / b[0])
        pss_ratios.append(c[1] / b[1])
        dirty_ratios.append(c[3] / b[3])
        print("pair %d: case Private_Dirty %.1f MiB Pss %.1f MiB VmRSS %.1f MiB (%d FFmpeg libraries), baseline "
              "Private_Dirty %.1f MiB Pss %.1f MiB VmRSS %.1f MiB (%d), ratios %.3f / %.3f / %.3f" %
              (pair + 1, c[3], c[1], c[0], c[2], b[3], b[1], b[0], b[2], dirty_ratios[-1], pss_ratios[-1],
               rss_ratios[-1]), flush=True)
    print("Private_Dirty case/baseline: " + spread(dirty_ratios))
    print("VmRSS case/baseline: " + spread(rss_ratios))
    print("Pss case/baseline: " + spread(pss_ratios))
    print("load: " + open("/proc/loadavg").read().strip())


if __name__ == "__main__":
    main(sys.argv)
