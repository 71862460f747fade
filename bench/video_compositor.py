#!/usr/bin/env python3
"""The desktop host's video compositor against the ffmpeg command line doing the same encode, process to
process: wall time and peak resident memory of each, as ratios, over interleaved pairs.

Cases: shrinking a 1080p video of 60 s (30 fps, with sound) to 720p (H.264 at 2 Mbit/s with libx264's
"veryfast" preset and AAC at 128 kbit/s, as the compositor encodes), and an animated GIF of 200 frames to
MP4 (the compositor splits the GIF into pictures as the application does, then makes the video of them).

Usage: video_compositor.py JOB_TOOL [--pairs N] [--cores LIST]
  JOB_TOOL  the bench preset's build/bench/bin/pelmora_video_job
  --cores   the CPUs both sides run on (taskset), 0-2 by default
"""
import argparse
import os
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
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed ({process.returncode}): {error[-2000:]}")
    return wall, usage.ru_maxrss / 1024.0


def make_fixtures(folder):
    video = os.path.join(folder, "in1080.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=1920x1080:rate=30:duration=60", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "libx264", "-preset", "ultrafast",
                    "-b:v", "8M", "-c:a", "aac", "-shortest", video], check=True)
    raw_gif = os.path.join(folder, "raw.gif")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=480x270:rate=20",
                    "-frames:v", "200", raw_gif], check=True)
    gif = os.path.join(folder, "in.gif")
    subprocess.run(["gifsicle", "-O2", raw_gif, "-o", gif], check=True)
    return video, gif


def cases(tool, video, gif, folder):
    out = os.path.join(folder, "out.mp4")
    return {
        "shrink_1080p_60s_to_720p": (
            [tool, "transcode", video, out, "2000000", "128000", "1280"],
            ["ffmpeg", "-v", "error", "-y", "-i", video, "-vf", "scale=1280:720", "-c:v", "libx264", "-preset",
             "veryfast", "-b:v", "2000000", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128000", out]),
        "gif_200_frames_to_mp4": (
            [tool, "gif", gif, out, "480", "270"],
            ["ffmpeg", "-v", "error", "-y", "-i", gif, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
             "yuv420p", "-r", "30", out]),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--cores", default="0-2")
    parser.add_argument("--only", default="")
    arguments = parser.parse_args()
    if arguments.pairs < 5:
        sys.exit("a figure needs at least 5 pairs")
    with tempfile.TemporaryDirectory() as folder:
        video, gif = make_fixtures(folder)
        for name, (ours, baseline) in cases(os.path.abspath(arguments.tool), video, gif, folder).items():
            if arguments.only and arguments.only != name:
                continue
            pinned = ["taskset", "-c", arguments.cores]
            times, memories, ours_runs, base_runs = [], [], [], []
            for pair in range(arguments.pairs):
                # Interleaved, the order swapped each pair, so that neither side always runs first.
                order = [("ours", ours), ("base", baseline)]
                if pair % 2:
                    order.reverse()
                results = {side: measure(pinned + command) for side, command in order}
                ours_runs.append(results["ours"])
                base_runs.append(results["base"])
                times.append(results["ours"][0] / results["base"][0])
                memories.append(results["ours"][1] / results["base"][1])
            print(f"{name}: {arguments.pairs} pairs on cores {arguments.cores}")
            print(f"  wall time  ours {statistics.median(r[0] for r in ours_runs):.2f} s, ffmpeg "
                  f"{statistics.median(r[0] for r in base_runs):.2f} s; ratio median {statistics.median(times):.3f} "
                  f"(spread {min(times):.3f}-{max(times):.3f})")
            print(f"  peak RSS   ours {statistics.median(r[1] for r in ours_runs):.1f} MiB, ffmpeg "
                  f"{statistics.median(r[1] for r in base_runs):.1f} MiB; ratio median "
                  f"{statistics.median(memories):.3f} (spread {min(memories):.3f}-{max(memories):.3f})")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
