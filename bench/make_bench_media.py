#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Bench media for the extraction and copy benchmarks (deterministic):
  many/SETnn/Nnnnnn.DAT  20,000 files of 0.5-4 KB in 20 folders
  large/BIG.DAT          one file of 256 MB
Text-like content, so that deflate has work to do on both."""
import os, random, sys

def words(rng, n):
    vocab = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9)))
             for _ in range(4000)]
    out = []
    size = 0
    while size < n:
        w = rng.choice(vocab)
        out.append(w)
        size += len(w) + 1
    return (' '.join(out)).encode()[:n]

def main(root, large_mb=256, files=20000, folders=20):
    rng = random.Random(1994)
    pool = words(rng, 8 << 20)
    many = os.path.join(root, 'many')
    for i in range(files):
        folder = os.path.join(many, 'SET%02d' % (i % folders))
        os.makedirs(folder, exist_ok=True)
        size = rng.randint(512, 4096)
        start = rng.randrange(0, len(pool) - size)
        with open(os.path.join(folder, 'N%05d.DAT' % i), 'wb') as f:
            f.write(pool[start:start + size])
    large = os.path.join(root, 'large')
    os.makedirs(large, exist_ok=True)
    chunk = 1 << 20
    with open(os.path.join(large, 'BIG.DAT'), 'wb') as f:
        for i in range(large_mb):
            start = rng.randrange(0, len(pool) - chunk)
            f.write(pool[start:start + chunk])

if __name__ == '__main__':
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 256)
