#!/usr/bin/env python3
"""A second, independent implementation of the encrypted container, for cross-checking the application.

  backup_container.py seal [--memory KIB] [--iterations N] [--parallelism N] < object.json > file
  backup_container.py open < file > object.json

The pass phrase comes from the environment variable BACKUP_PASSPHRASE (never from the command line).
AES-256-GCM is Python's `cryptography` (Debian python3-cryptography), gzip is zlib, and Argon2id is the
`argon2` command-line tool (Debian argon2). That tool takes the salt as a command-line argument, so it cannot
pass a salt holding a zero byte: `seal` draws salts without one, and `open` exits with 3 for such a file.

Exit codes: 0 done, 2 wrong pass phrase or damaged file, 3 a file this tool cannot check, 1 anything else.
"""

import json
import os
import secrets
import struct
import subprocess
import sys
import unicodedata
import zlib

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIC = b"PELMORAB"
HEADER = 45


def argon2id(passphrase, salt, memory, iterations, parallelism):
    password = unicodedata.normalize("NFC", passphrase).encode("utf-8")
    done = subprocess.run(
        ["argon2", salt, "-id", "-t", str(iterations), "-k", str(memory), "-p", str(parallelism), "-l", "32", "-r"],
        input=password, capture_output=True, check=True)
    return bytes.fromhex(done.stdout.decode("ascii").strip())


def seal(args, passphrase):
    memory, iterations, parallelism = 19456, 2, 1
    i = 0
    while i < len(args):
        value = int(args[i + 1])
        if args[i] == "--memory":
            memory = value
        elif args[i] == "--iterations":
            iterations = value
        elif args[i] == "--parallelism":
            parallelism = value
        else:
            raise SystemExit("unknown option " + args[i])
        i += 2
    obj = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    salt = bytes(secrets.choice(range(1, 256)) for _ in range(16))
    nonce = secrets.token_bytes(12)
    header = MAGIC + bytes([1, 1]) + struct.pack("<I", memory) + bytes([iterations, parallelism]) + salt + bytes([1]) + nonce
    assert len(header) == HEADER
    text = json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    compressor = zlib.compressobj(9, zlib.DEFLATED, 16 + 15)
    payload = compressor.compress(text) + compressor.flush()
    key = argon2id(passphrase, salt, memory, iterations, parallelism)
    sys.stdout.buffer.write(header + AESGCM(key).encrypt(nonce, payload, header))
    return 0


def open_(passphrase):
    data = sys.stdin.buffer.read()
    if len(data) < HEADER + 16 or not data.startswith(MAGIC) or data[8] != 1 or data[9] != 1 or data[32] != 1:
        return 2
    (memory,) = struct.unpack("<I", data[10:14])
    iterations, parallelism = data[14], data[15]
    salt, nonce = data[16:32], data[33:45]
    if 0 in salt:
        return 3
    key = argon2id(passphrase, salt, memory, iterations, parallelism)
    try:
        payload = AESGCM(key).decrypt(nonce, data[HEADER:], data[:HEADER])
    except InvalidTag:
        return 2
    text = zlib.decompress(payload, 16 + 15)
    sys.stdout.buffer.write(json.dumps(json.loads(text.decode("utf-8")), ensure_ascii=False).encode("utf-8"))
    return 0


def main():
    passphrase = os.environ.get("BACKUP_PASSPHRASE")
    if passphrase is None or len(sys.argv) < 2:
        raise SystemExit(__doc__)
    if sys.argv[1] == "seal":
        return seal(sys.argv[2:], passphrase)
    if sys.argv[1] == "open":
        return open_(passphrase)
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
