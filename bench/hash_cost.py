#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the manifest's records cost an install: two builds of the installer,
paired A B A B on the same media. The build under test (--build) records an
intent line before every write and the XXH3-128 of every installed file,
hashed on the copying threads as the bytes pass; the baseline (--baseline,
another commit's build) records neither.

Media from bench/make_install_media.py: `cd` (3,040 files in 60 folders and 40
archives, about 415 MB) and `small` (20,000 files of 0.5-4 KB). Each run is a
whole unattended install (`--unattended --log FILE`, offscreen, no session
bus) into a fresh prefix in WORK; one warm-up pair, then --runs pairs, the
order within a pair alternating so that neither build always goes first. The
table gives each build's median and spread and the ratio of the medians (with
the spread of the pairs' own ratios). Every run must end 0.

Usage: bench/hash_cost.py --build DIR --baseline DIR [--work DIR] [--runs N]
                          [--media cd,small]"""
import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def medium(work, kind):
    path = os.path.join(work, 'media', kind)
    if not os.path.exists(path + '.done'):
        shutil.rmtree(path, ignore_errors=True)
        print('generating the %s medium in %s' % (kind, path), flush=True)
        subprocess.run([sys.executable, os.path.join(HERE, 'make_install_media.py'), kind, path],
                       check=True)
        open(path + '.done', 'w').close()
    return path


def install(binary, media, work, tag):
    prefix = os.path.join(work, 'prefix-' + tag)
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(os.path.join(prefix, 'drive_c', 'windows'))
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', XDG_RUNTIME_DIR=os.path.join(work, 'xdg'))
    env.pop('DBUS_SESSION_BUS_ADDRESS', None)
    subprocess.run(['sync'])
    start = time.perf_counter()
    code = subprocess.run([binary, '--unattended', '--prefix', prefix, '--drive', 'D:=' + media,
                           '--windows-dir', 'C:\\windows', '--log', prefix + '.log', 'D:\\',
                           'C:\\VOKANDW'], env=env, stderr=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - start
    if code != 0:
        sys.exit('%s ended %d on %s' % (binary, code, media))
    return elapsed


def median(values):
    s = sorted(values)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--build', required=True)
    p.add_argument('--baseline', required=True)
    p.add_argument('--work', default=None)
    p.add_argument('--runs', type=int, default=5)
    p.add_argument('--media', default='cd,small')
    a = p.parse_args()
    work = os.path.abspath(a.work or os.path.join(a.build, 'bench-hash-cost'))
    os.makedirs(os.path.join(work, 'xdg'), mode=0o700, exist_ok=True)
    builds = {'without': os.path.join(os.path.abspath(a.baseline), 'voksetup'),
              'with': os.path.join(os.path.abspath(a.build), 'voksetup')}
    rows = []
    for kind in a.media.split(','):
        m = medium(work, kind)
        times = {'without': [], 'with': []}
        ratios = []
        for pair in range(a.runs + 1):
            order = ['without', 'with'] if pair % 2 == 0 else ['with', 'without']
            got = {tag: install(builds[tag], m, work, tag) for tag in order}
            if pair == 0:
                continue  # the warm-up pair
            for tag in got:
                times[tag].append(got[tag])
            ratios.append(got['with'] / got['without'])
            print('%s pair %d: without %.3f s, with %.3f s, ratio %.3f' %
                  (kind, pair, got['without'], got['with'], ratios[-1]), flush=True)
        rows.append((kind, times, ratios))
    print()
    print('| medium | without (median, spread) | with hashes and intents | ratio of medians '
          '(pairs\' spread) |')
    print('|---|---|---|---|')
    for kind, times, ratios in rows:
        w, h = times['without'], times['with']
        print('| %s | %.3f s (%.3f-%.3f) | %.3f s (%.3f-%.3f) | %.3f (%.3f-%.3f) |' %
              (kind, median(w), min(w), max(w), median(h), min(h), max(h),
               median(h) / median(w), min(ratios), max(ratios)))


if __name__ == '__main__':
    main()
