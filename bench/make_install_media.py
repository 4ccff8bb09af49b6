#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Installation media for the whole-install benchmark (bench/install_compare.py),
generated deterministically (same seed, same bytes, same dates):

  cd      a CD: 3,040 files in 60 folders (and the root) plus 40 archives in
          the root (30 chosen chassis data archives C-*.CHC, A-DEFRIG.CHC and
          nine B-/D-/F- program archives), about 415 MB on the medium
  cd4     the same names at 4x the size
  small   20,000 files of 0.5-4 KB in 20 folders
  deep    one archive B-DEEP.ZIP with one member 1,000 folders deep
  scan    50,000 entries (2,000 folders) below LINTOKW, which the copy pass
          skips: a whole run that is the media scan alone
  empty   one small file: a whole run that is the process's start-up and end

Usage: make_install_media.py KIND ROOT [--quick]
--quick makes a small medium of the same shape (a few hundred KB), for the
test that keeps the benchmark working.

Data files are text-like (deflate has work to do), program files half
incompressible. Names avoid every rule of the copy pass that leaves a file
alone or renames it, so `cp -r` and `unzip` of the root archives do exactly
the installer's work; no member of an archive has the name of another file."""
import os
import random
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_bench_media import words  # noqa: E402  the same text-like word pool

SEED = 1994
DATE = (1998, 6, 1, 12, 0, 0)
MEDIUM_TIME = 896702400  # 1998-06-01 12:00 UTC, for the medium's own files


class Content:
    """Slices of two pools: text-like words and incompressible bytes."""

    def __init__(self, rng, quick):
        self.rng = rng
        pool = 1 << (18 if quick else 23)
        self.text = words(rng, pool)
        self.noise = rng.randbytes(pool // 2)

    def _slice(self, pool, size):
        out = []
        while size > 0:
            n = min(size, 1 << 20, len(pool) // 4)
            start = self.rng.randrange(0, len(pool) - n)
            out.append(pool[start:start + n])
            size -= n
        return b''.join(out)

    def data(self, size):
        return self._slice(self.text, size)

    def program(self, size):
        half = size // 2
        return self._slice(self.noise, half) + self._slice(self.text, size - half)


def log_size(rng, low, high):
    return int(low * (high / low) ** rng.random())


def write_file(path, data, when=MEDIUM_TIME):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
    os.utime(path, (when, when))


def add_member(z, name, data, folder=False):
    info = zipfile.ZipInfo(name, date_time=DATE)
    info.create_system = 3
    if folder:
        info.external_attr = (0o40755 << 16) | 0x10
        z.writestr(info, b'')
    else:
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data)


def cd(root, scale, quick):
    rng = random.Random(SEED)
    content = Content(rng, quick)
    tops = ['PROGRAM', 'DATA', 'HELP', 'MANUAL', 'CHASSIS', 'DEMO', 'TEACH', 'DOSPROG', 'SAMPLES',
            'FONTS', 'PRINTERS', 'DRAWINGS']
    folders = []
    for t in (tops[:3] if quick else tops):
        folders.append(t)
        for s in range(1 if quick else 4):
            folders.append('%s/SUB%02d' % (t, s))
    # 3,040 files: 40 in the root, 50 in each of the 60 folders.
    files = 30 if quick else 3040
    root_files = 4 if quick else 40
    size_scale = scale / (64 if quick else 1)
    names = ['VOKANDW.EXE', 'HOBELW.EXE', 'KD.EXE', 'VOK_LKMP.HLP']
    for i in range(files):
        if i < root_files:
            folder = ''
            name = names[i] if i < len(names) else 'PROG%04d.DLL' % i
        else:
            folder = folders[(i - root_files) % len(folders)]
            name = 'F%05d.%s' % (i, rng.choice(['DAT', 'TXT', 'BMP', 'DOC']))
        if name.endswith(('.EXE', '.DLL')):
            data = content.program(int(log_size(rng, 20000, 3000000) * size_scale))
        else:
            data = content.data(int(log_size(rng, 1000, 560000) * size_scale))
        write_file(os.path.join(root, folder, name), data)

    archives = ['C-M%02d-%s.CHC' % (i, 'ABCDEFGHIJ'[i % 10]) for i in range(30)]
    archives += ['A-DEFRIG.CHC']
    archives += ['B-HELP%d.ZIP' % i for i in range(3)] + ['D-DOS%d.ZIP' % i for i in range(3)]
    archives += ['F-FONT%d.ZIP' % i for i in range(3)]
    if quick:
        archives = archives[:2] + ['A-DEFRIG.CHC', 'B-HELP0.ZIP']
    for a, archive in enumerate(archives):
        stem = 'X%02d' % a
        with zipfile.ZipFile(os.path.join(root, archive), 'w') as z:
            members = 4 if quick else 50
            sub = None
            for m in range(members):
                if m % 10 == 0:  # a folder every ten members, some named in the archive
                    sub = '%s/PART%d' % (stem, m // 10)
                    if m % 20 == 0:
                        add_member(z, sub + '/', b'', folder=True)
                name = '%s/%s%03d.DAT' % (sub, stem, m) if m % 3 else '%s%03d.DAT' % (stem, m)
                add_member(z, name, content.data(int(log_size(rng, 2000, 1000000) * size_scale)))
        os.utime(os.path.join(root, archive), (MEDIUM_TIME, MEDIUM_TIME))


def small(root, quick):
    rng = random.Random(SEED)
    content = Content(rng, quick)
    files, folders = (400, 4) if quick else (20000, 20)
    for i in range(files):
        write_file(os.path.join(root, 'SET%02d' % (i % folders), 'N%05d.DAT' % i),
                   content.data(rng.randint(512, 4096)))


def deep(root, quick):
    depth = 50 if quick else 1000
    path = '/'.join(['D'] * depth) + '/DEEP.TXT'
    os.makedirs(root, exist_ok=True)
    with zipfile.ZipFile(os.path.join(root, 'B-DEEP.ZIP'), 'w') as z:
        add_member(z, path, b'one member 1,000 folders deep\r\n')


def scan(root, quick):
    tops, subs, entries = (4, 4, 500) if quick else (40, 49, 50000)
    folders = []
    for t in range(tops):
        top = os.path.join(root, 'LINTOKW', 'DIR%02d' % t)
        folders.append(top)
        folders += [os.path.join(top, 'SUB%02d' % s) for s in range(subs)]
    for f in folders:
        os.makedirs(f, exist_ok=True)
    files = entries - len(folders) - 1  # LINTOKW itself is an entry
    for i in range(files):
        open(os.path.join(folders[i % len(folders)], 'F%05d.DAT' % i), 'wb').close()
    write_file(os.path.join(root, 'README.TXT'), b'scan medium\r\n')


def empty(root, quick):
    write_file(os.path.join(root, 'README.TXT'), b'empty medium\r\n')


def main():
    args = [a for a in sys.argv[1:] if a != '--quick']
    quick = '--quick' in sys.argv
    if len(args) != 2:
        sys.exit(__doc__)
    kind, root = args
    if os.path.exists(root) and os.listdir(root):
        sys.exit('%s is not empty' % root)
    os.makedirs(root, exist_ok=True)
    if kind == 'cd':
        cd(root, 1, quick)
    elif kind == 'cd4':
        cd(root, 4, quick)
    elif kind == 'small':
        small(root, quick)
    elif kind == 'deep':
        deep(root, quick)
    elif kind == 'scan':
        scan(root, quick)
    elif kind == 'empty':
        empty(root, quick)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
