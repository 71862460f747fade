"""Makes sound files for the waveform tests and says what their levels are.

Usage: waveform_oracle.py FOLDER CASES_JSON, or waveform_oracle.py --decorative SEED... for the decorative
shapes of the seeds. Each case names a file to make in FOLDER: its container, sample
encoding, bits, channels and frames. The samples are made here with numpy; the file is written by sox (from
raw samples, without dither, so every sample arrives unchanged) or by hand for the forms sox does not write.
Printed: a JSON object from each case's name to its 256 levels, the root mean square of each 256th of the
file over the same windows the reader takes, computed by numpy from the samples as made.
"""

import json
import os
import struct
import subprocess
import sys
import wave

import numpy as np


def make_samples(case, rng):
    """The samples as integers (or floats) of their own type and as numbers from -1 to 1, frames x channels."""
    frames, channels, bits, encoding = case["frames"], case["channels"], case["bits"], case["encoding"]
    signal = case.get("signal", "noise")
    # A slowly changing loudness, so that the levels differ from one another.
    t = np.arange(frames, dtype=np.float64) / max(frames, 1)
    envelope = (0.15 + 0.85 * np.abs(np.sin(7.0 * t + 0.3)))[:, None]
    if signal == "silence":
        envelope = envelope * 0.0
    if encoding == "float":
        values = rng.uniform(-0.95, 0.95, size=(frames, channels)) * envelope
        dtype = np.float32 if bits == 32 else np.float64
        samples = values.astype(dtype)
        return samples, samples.astype(np.float64)
    full = 2 ** (bits - 1)
    values = np.rint(rng.uniform(-full, full - 1, size=(frames, channels)) * envelope).astype(np.int64)
    values = np.clip(values, -full, full - 1)
    return values, values.astype(np.float64) / full


def raw_bytes(samples, bits, encoding, big_endian):
    order = ">" if big_endian else "<"
    if encoding == "float":
        return samples.astype(order + ("f4" if bits == 32 else "f8")).tobytes()
    flat = samples.reshape(-1)
    if bits == 24:
        u = (flat & 0xFFFFFF).astype(np.uint32)
        parts = [(u >> 16) & 0xFF, (u >> 8) & 0xFF, u & 0xFF]
        if not big_endian:
            parts.reverse()
        return np.stack(parts, axis=1).astype(np.uint8).tobytes()
    kinds = {8: "i1", 16: "i2", 32: "i4"}
    return flat.astype(order + kinds[bits]).tobytes()


def with_sox(path, case, samples, file_type):
    raw = path + ".raw"
    with open(raw, "wb") as f:
        f.write(raw_bytes(samples, case["bits"], case["encoding"], False))
    encoding = "floating-point" if case["encoding"] == "float" else "signed-integer"
    common = ["-b", str(case["bits"]), "-c", str(case["channels"])]
    # WAV keeps 8-bit samples unsigned; sox moves them by 128, exactly.
    out_encoding = "unsigned-integer" if file_type == "wav" and case["bits"] == 8 else encoding
    subprocess.run(["sox", "-D", "-V1", "-t", "raw", "-r", "8000", "-L", "-e", encoding, *common, raw, "-t", file_type,
                    "-e", out_encoding, *common, path], check=True)
    os.remove(raw)


def chunk(ident, body, little_endian):
    size = struct.pack("<I" if little_endian else ">I", len(body))
    return ident + size + body + (b"\0" if len(body) % 2 else b"")


def extended80(rate):
    """An IEEE 754 80-bit extended number, as AIFF writes its sample rate."""
    exponent = 16383 + 63
    mantissa = int(rate)
    while mantissa < (1 << 63):
        mantissa <<= 1
        exponent -= 1
    return struct.pack(">HQ", exponent, mantissa)


def aifc_by_hand(path, case, samples, compression):
    """An AIFC file with the compression type given; "sowt" holds little-endian samples."""
    frames, channels, bits = case["frames"], case["channels"], case["bits"]
    data = raw_bytes(samples, bits, case["encoding"], compression != b"sowt")
    name = b"\x0bnot compres"
    comm = struct.pack(">hIh", channels, frames, bits) + extended80(8000) + compression + name
    ssnd = struct.pack(">II", 0, 0) + data
    body = b"AIFC" + chunk(b"FVER", struct.pack(">I", 0xA2805140), False) + chunk(b"COMM", comm, False)
    body += chunk(b"SSND", ssnd, False)
    with open(path, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", len(body)) + body)


def wav_by_hand(path, case, samples):
    """A WAV file with an odd-sized chunk before "fmt " and another between it and "data"."""
    channels, bits = case["channels"], case["bits"]
    data = raw_bytes(samples, bits, case["encoding"], False)
    if bits == 8:
        data = bytes((b + 128) & 0xFF for b in data)  # WAV keeps 8-bit samples unsigned
    tag = 3 if case["encoding"] == "float" else 1
    block = channels * ((bits + 7) // 8)
    fmt = struct.pack("<HHIIHH", tag, channels, 8000, 8000 * block, block, bits)
    body = b"WAVE" + chunk(b"junk", b"odd", True) + chunk(b"fmt ", fmt, True) + chunk(b"LIST", b"INFOx", True)
    body += chunk(b"data", data, True)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def with_python_wave(path, case, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(case["channels"])
        w.setsampwidth(case["bits"] // 8)
        w.setframerate(8000)
        data = raw_bytes(samples, case["bits"], "signed", False)
        if case["bits"] == 8:
            data = bytes((b + 128) & 0xFF for b in data)
        w.writeframes(data)


def make_file(path, case, samples):
    container = case["container"]
    if container in ("wav", "aiff", "aifc"):
        with_sox(path, case, samples, container)
    elif container == "aifc-sowt":
        aifc_by_hand(path, case, samples, b"sowt")
    elif container == "aifc-none":
        aifc_by_hand(path, case, samples, b"NONE")
    elif container == "wav-chunks":
        wav_by_hand(path, case, samples)
    elif container == "wav-python":
        with_python_wave(path, case, samples)
    else:
        raise ValueError(container)


def levels(values, bytes_per_sample):
    """The levels over the reader's windows: each 256th of the frames, whole when short, else 16 windows."""
    frames, channels = values.shape
    frame_size = channels * bytes_per_sample
    window = min(max(2048 // frame_size, 1), 256)
    out = np.zeros(256)
    for i in range(256):
        s = i * frames // 256
        e = min((i + 1) * frames // 256, frames)
        n = e - s
        if n <= 0:
            continue
        if n <= 16 * window:
            picked = values[s:e]
        else:
            starts = [s + j * (n - window) // 15 for j in range(16)]
            picked = np.concatenate([values[a:a + window] for a in starts])
        out[i] = np.sqrt(np.mean(picked.astype(np.float64) ** 2))
    loudest = out.max()
    return [0.0] * 256 if loudest <= 0 else list(np.clip(out / loudest, 0.0, 1.0))


def decorative(seed):
    """The decorative shape of a seed, with numpy's unsigned 32-bit arithmetic."""
    x = np.uint32(seed & 0x7FFFFFFF) or np.uint32(625341585)

    def step():
        nonlocal x
        x ^= np.uint32(x << np.uint32(13))
        x ^= np.uint32(x >> np.uint32(17))
        x ^= np.uint32(x << np.uint32(5))
        return float(x)

    phases = [step() / 4294967295.0 * 2 * np.pi for _ in range(4)]
    out = []
    for i in range(256):
        t = i / 256 * np.pi
        base = 0.55 + 0.25 * np.sin(3 * t + phases[0]) + 0.15 * np.sin(7 * t + phases[1])
        noise = step() / 4294967295.0 * 0.4 + 0.6
        taper = min(1.0, min(i / 256, 1 - i / 256) * 14 + 0.15)
        out.append(min(max(base * noise * taper, 0.05), 1.0))
    largest = max(out)
    return [v / largest for v in out]


def main():
    if sys.argv[1] == "--decorative":
        json.dump({seed: decorative(int(seed)) for seed in sys.argv[2:]}, sys.stdout)
        return
    folder, cases = sys.argv[1], json.loads(sys.argv[2])
    rng = np.random.default_rng(20270101)
    answer = {}
    for case in cases:
        samples, values = make_samples(case, rng)
        make_file(os.path.join(folder, case["name"]), case, samples)
        answer[case["name"]] = levels(values, (case["bits"] + 7) // 8)
    json.dump(answer, sys.stdout)


if __name__ == "__main__":
    main()
