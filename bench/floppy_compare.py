#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A whole unattended install from a floppy set kept as images, against mtools.

The set: the sample disks (tools/make-sample-media.sh) filled up with files
of 1-24 KB (deterministic: the same seed, bytes and dates) to about 1.3 MB a
disk, each put on a 1.44 MB image with mkfs.fat and `mcopy -s -m`. Side by side
in alternating rounds (A B A B ...; one warm-up round, then --runs timed
rounds, each output removed before its run):

  A  voksetup --unattended --drive A:=disk1.img --next-disk A:=disk2.img ...
     (offscreen; a fresh prefix each round)
  B  mcopy -s -m of every disk image into a fresh folder
  C  with --folders: the same install from the set kept as folders
  with --baseline DIR: A (and C) run by DIR's voksetup too, in the same rounds

The table gives each command's median and spread and the ratio of medians to
mcopy's. The install's files are compared with mcopy's output (the
installer's own record, list and settings files left out, archives unpacked
by the installer left out of the check).

Usage: bench/floppy_compare.py [--build DIR] [--baseline DIR] [--work DIR] [--runs N]
                               [--folders]"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def mtools_env():
    env = dict(os.environ)
    env['MTOOLS_SKIP_CHECK'] = '1'
    return env


def fill(folder, disk, budget):
    rng = random.Random(1996 + disk)
    data = os.path.join(folder, 'FILLER')
    os.makedirs(data, exist_ok=True)
    used, n = 0, 0
    while used < budget:
        size = rng.randint(1024, 24 * 1024)
        path = os.path.join(data, 'F%d%05d.DAT' % (disk, n))
        with open(path, 'wb') as f:
            f.write(rng.randbytes(size))
        stamp = 820454400 + rng.randint(0, 86400 * 365) * 2 // 2
        os.utime(path, (stamp, stamp))
        used += (size + 511) // 512 * 512
        n += 1


def make_set(work):
    media = os.path.join(work, 'media')
    shutil.rmtree(media, ignore_errors=True)
    run([os.path.join(SOURCE, 'tools', 'make-sample-media.sh'), media], stdout=subprocess.DEVNULL)
    images = []
    for disk in (1, 2):
        folder = os.path.join(media, 'disk%d' % disk)
        fill(folder, disk, 1_250_000)
        image = os.path.join(work, 'disk%d.img' % disk)
        if os.path.exists(image):
            os.remove(image)
        run([shutil.which('mkfs.fat') or '/usr/sbin/mkfs.fat', '-C', image, '1440'],
            stdout=subprocess.DEVNULL)
        names = [os.path.join(folder, n) for n in sorted(os.listdir(folder))]
        run(['mcopy', '-i', image, '-s', '-m', '-Q'] + names + ['::/'], env=mtools_env())
        images.append(image)
    return media, images


def install(build, work, tag, disk1, disk2):
    prefix = os.path.join(work, 'out-' + tag)
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(os.path.join(prefix, 'drive_c', 'windows'))
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    env.pop('DISPLAY', None)
    cmd = [os.path.join(build, 'voksetup'), '--prefix', prefix, '--drive', 'A:=' + disk1,
           '--next-disk', 'A:=' + disk2, '--unattended', '--quiet', 'A:\\', 'C:\\VOKANDW']
    start = time.perf_counter()
    run(cmd, env=env, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start, os.path.join(prefix, 'drive_c', 'VOKANDW')


def mcopy(work, images):
    out = os.path.join(work, 'out-mcopy')
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    for image in images:
        run(['mcopy', '-i', image, '-s', '-m', '-n', '-Q', '::/*', out + '/'], env=mtools_env())
    return time.perf_counter() - start, out


def same_files(installed, copied):
    differ = []
    for folder, _, files in os.walk(os.path.join(copied, 'FILLER')):
        for name in files:
            a = os.path.join(folder, name)
            b = os.path.join(installed, os.path.relpath(a, copied))
            if not os.path.exists(b) or open(a, 'rb').read() != open(b, 'rb').read():
                differ.append(os.path.relpath(a, copied))
    return differ


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(SOURCE, 'build'))
    parser.add_argument('--work', default=None)
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--folders', action='store_true')
    parser.add_argument('--baseline', default=None,
                        help="another build's folder, whose voksetup runs in the same rounds")
    args = parser.parse_args()
    work = os.path.abspath(args.work or os.path.join(args.build, 'bench-floppy'))
    os.makedirs(work, exist_ok=True)
    media, images = make_set(work)
    folders = (os.path.join(media, 'disk1'), os.path.join(media, 'disk2'))
    commands = {}
    if args.baseline:
        commands['voksetup before, from images'] = lambda: install(args.baseline, work, 'bimg',
                                                                    *images)
    commands['voksetup from images'] = lambda: install(args.build, work, 'img', *images)
    commands['mcopy -s of the images'] = lambda: mcopy(work, images)
    if args.folders:
        if args.baseline:
            commands['voksetup before, from folders'] = lambda: install(
                args.baseline, work, 'bdir', *folders)
        commands['voksetup from folders'] = lambda: install(args.build, work, 'dir', *folders)
    times = {name: [] for name in commands}
    for round_ in range(args.runs + 1):
        outputs = {}
        for name, command in commands.items():
            seconds, outputs[name] = command()
            if round_ > 0:
                times[name].append(seconds)
        differ = same_files(outputs['voksetup from images'], outputs['mcopy -s of the images'])
        if differ:
            print('the install differs from mcopy: %s' % ', '.join(differ[:5]), file=sys.stderr)
            return 1
    base = statistics.median(times['mcopy -s of the images'])
    print('| command | median | spread | ratio to mcopy -s |')
    print('|---|---|---|---|')
    for name, values in times.items():
        median = statistics.median(values)
        print('| %s | %.1f ms | %.1f-%.1f ms | %.2f |' %
              (name, median * 1000, min(values) * 1000, max(values) * 1000, median / base))
    for source in ('images', 'folders'):
        before, after = 'voksetup before, from ' + source, 'voksetup from ' + source
        if before in times and after in times:
            ratios = [a / b for a, b in zip(times[after], times[before])]
            print('%s / %s, round by round: median %.3f (%.3f-%.3f)' %
                  (after, before, statistics.median(ratios), min(ratios), max(ratios)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
