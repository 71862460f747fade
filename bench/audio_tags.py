#!/usr/bin/env python3
"""Sound-tag work against a baseline doing the same, process to process: wall time and peak resident memory
of each, as ratios, over interleaved pairs.

Cases: writing tags into a 100 MB M4A (ALAC, moov in front, so every chunk offset moves) against
`ffmpeg -i in.m4a -map 0 -c copy -metadata ... out.m4a`; reading the tags of 1,000 small tagged files
(MP3, M4A, FLAC, Ogg Vorbis, Opus, 200 of each) against TagLib reading the same files.

Usage: audio_tags.py BENCH_DIR [--pairs N] [--cores LIST]
  BENCH_DIR  the build's bench folder holding audio_tag_probe and taglib_read_probe
  --cores    the CPUs both sides run on (taskset), 0-2 by default
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def measure(command):
    """Runs a command; gives its wall time in seconds and its peak resident memory in MiB."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if code != 0:
        sys.exit(f"{command[0]} failed ({code}): {error[-2000:]}")
    return wall, usage.ru_maxrss / 1024.0


def ffmpeg(*arguments):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *arguments], check=True)


def make_fixtures(folder):
    big = os.path.join(folder, "big.m4a")
    ffmpeg("-f", "lavfi", "-i", "anoisesrc=d=600:c=white:r=44100:a=0.5", "-ac", "2", "-c:a", "alac",
           "-movflags", "+faststart", "-metadata", "title=Old", big)
    many = os.path.join(folder, "many")
    os.makedirs(many)
    sine = ["-f", "lavfi", "-i", "sine=duration=1"]
    kinds = {"mp3": ["-c:a", "libmp3lame"], "m4a": ["-c:a", "aac"], "flac": ["-c:a", "flac"],
             "ogg": ["-c:a", "libvorbis"], "opus": ["-c:a", "libopus"]}
    for extension, codec in kinds.items():
        one = os.path.join(folder, "one." + extension)
        ffmpeg(*sine, *codec, "-metadata", "title=Title", "-metadata", "artist=Artist", "-metadata",
               "album=Album", "-metadata", "date=2001", "-metadata", "track=3/12", one)
        for k in range(200):
            shutil.copy(one, os.path.join(many, f"{k:03d}.{extension}"))
    return big, many


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench_dir")
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--cores", default="0-2")
    args = parser.parse_args()
    if args.pairs < 5:
        sys.exit("a figure needs at least 5 pairs")
    probe = os.path.join(args.bench_dir, "audio_tag_probe")
    taglib = os.path.join(args.bench_dir, "taglib_read_probe")
    pin = ["taskset", "-c", args.cores]
    with tempfile.TemporaryDirectory() as folder:
        big, many = make_fixtures(folder)
        out = os.path.join(folder, "out.m4a")
        cases = {
            "write_tags_100MB_m4a": (
                pin + [probe, "write", big, out],
                pin + ["ffmpeg", "-v", "error", "-y", "-i", big, "-map", "0", "-c", "copy", "-metadata", "title=Title",
                       "-metadata", "artist=Artist", "-metadata", "album=Album", "-metadata", "date=2001",
                       "-metadata", "track=3", out]),
            "read_tags_1000_files": (pin + [probe, "read", many], pin + [taglib, many]),
        }
        print(f"big file: {os.path.getsize(big) / 1e6:.1f} MB")
        for name, (ours, theirs) in cases.items():
            measure(ours)
            measure(theirs)
            times, memories = [], []
            for _ in range(args.pairs):
                wall, rss = measure(ours)
                base_wall, base_rss = measure(theirs)
                times.append(wall / base_wall)
                memories.append(rss / base_rss)
                print(f"  {name}: ours {wall:.3f} s {rss:.1f} MiB, baseline {base_wall:.3f} s {base_rss:.1f} MiB")
            print(f"{name}: time ratio median {statistics.median(times):.3f} (spread {min(times):.3f}-{max(times):.3f}), "
                  f"peak memory ratio median {statistics.median(memories):.3f} "
                  f"(spread {min(memories):.3f}-{max(memories):.3f}), {args.pairs} pairs")


if __name__ == "__main__":
    main()
