#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole unattended install from a CD image against the same install from
the CD's folder, and against `7zz x` extracting the same image.

The CD-shaped medium of bench/make_install_media.py (cd, or cd4 with --size
cd4) is made into an ISO 9660 image with Joliet and Rock Ridge names
(`genisoimage -J -R`). Each round runs, in this order (A B C D A B C D ...):

  install from folder   voksetup --unattended --drive D:=MEDIUM
  install from image    voksetup --unattended --drive D:=cd.iso
  7zz x                 7zz x -y cd.iso (every file written out)
  7zz x + unzip         the same, then each root archive the installer unpacks
                        unpacked and deleted (unzip -qq -o), as
                        bench/plain_install.sh does after its copy: the
                        install's own work done with plain tools
  image layer alone     bench_cd_image_extract cd.iso (the readers' own
                        speed: every file written out, nothing else)
  unpack floor          bench_extract_floor (where it is built: cmake --build
                        build --target bench_extract_floor): the root archives'
                        members inflated whole in memory on every core with
                        libdeflate and written out, nothing else

one warm-up round first (the page cache holds medium and image for every
command alike), each command prepared afresh (its output removed, the disk synced) before its
run. The table gives each command's median, spread and the ratio of medians
to the folder install and to `7zz x`; targets: the image install <= 1.05x the
folder install and <= 1.0x `7zz x`. `7zz x` alone does less than an install
(it unpacks none of the 40 archives), so the table gives the ratio to
`7zz x + unzip` too. The two installs' outputs are compared with `diff -r`
(leaving out the installer's own record, list and settings files), and with
`7zz x + unzip`'s; 7-Zip's and the image layer's extractions with each other.

With --baseline OLD the two installs of the build OLD run in the same rounds.

Usage: bench/cd_image_compare.py [--build DIR] [--baseline OLD] [--work DIR] [--runs N]
                                 [--size cd|cd4] [--quick]
--quick: the small medium of the same shape and one round, to show the script
still works; its times mean nothing. Writes WORK/results-cd-image.md and
WORK/times-cd-image.json. Exit status 1 when an output differs or a run fails."""
import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OWN_FILES = ['UDListLast.txt', 'UDList.txt', 'VOKHRDW.DAT', 'VOKHRDW2.DAT']


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


class Command:
    def __init__(self, name, prepare, run, output):
        self.name, self.prepare, self.run, self.output = name, prepare, run, output
        self.times = []
        self.failed = False

    def timed(self):
        subprocess.run(['sh', '-c', self.prepare], check=True)
        os.sync()  # no command pays for the writeback of an earlier one
        start = time.perf_counter()
        code = subprocess.run(['sh', '-c', self.run]).returncode
        elapsed = time.perf_counter() - start
        self.failed |= code != 0
        return elapsed


def make_media(work, size, quick):
    medium = os.path.join(work, 'media', size + ('-quick' if quick else ''))
    if not os.path.isdir(medium):
        subprocess.run([sys.executable, os.path.join(HERE, 'make_install_media.py'), size, medium]
                       + (['--quick'] if quick else []), check=True)
    iso = medium + '.iso'
    if not os.path.exists(iso):
        subprocess.run(['genisoimage', '-quiet', '-J', '-R', '-V', 'VOKCD', '-o', iso, medium],
                       check=True)
    return medium, iso


def install(build, work, medium, prefix, log):
    env = ['env', '-u', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR=' + work + '/xdg',
           'QT_QPA_PLATFORM=offscreen']
    args = env + [os.path.join(build, 'voksetup'), '--unattended', '--prefix', prefix,
                  '--drive', 'D:=' + medium, '--windows-dir', 'C:\\windows', '--log', log,
                  'D:\\', 'C:\\VOKANDW']
    prepare = 'rm -rf %s && mkdir -p %s' % (shlex.quote(prefix),
                                            shlex.quote(prefix + '/drive_c/windows'))
    return prepare, ' '.join(shlex.quote(a) for a in args) + ' 2>/dev/null'


def diff(a, b, excluded=()):
    ex = sum((['-x', f] for f in excluded), [])
    result = subprocess.run(['diff', '-r'] + ex + [a, b], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    if result.returncode:
        print(result.stdout.decode(errors='replace')[:2000], file=sys.stderr)
    return result.returncode == 0


def paired(numerator, denominator):
    """The median of the rounds' own ratios and their spread."""
    ratios = [a / b for a, b in zip(numerator.times, denominator.times)]
    return median(ratios), min(ratios), max(ratios)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default='build')
    parser.add_argument('--work')
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--size', default='cd', choices=['cd', 'cd4'])
    parser.add_argument('--quick', action='store_true')
    parser.add_argument('--baseline', help="another build's directory: its two installs run "
                        'in the same rounds, as "before"')
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, 'bench-cd-image'))
    if not shutil.which('genisoimage') or not shutil.which('7zz'):
        print('genisoimage and 7zz are needed (tools/install-deps.sh test)', file=sys.stderr)
        return 77
    os.makedirs(work + '/xdg', mode=0o700, exist_ok=True)
    out = os.path.join(work, 'out')
    os.makedirs(out, exist_ok=True)
    medium, iso = make_media(work, args.size, args.quick)
    extract = os.path.join(build, 'bench', 'bench_cd_image_extract')

    cmds = {}
    builds = [('', build)]
    if args.baseline:
        builds.append(('before: ', os.path.abspath(args.baseline)))
    for label, binaries in builds:
        for name, source in (('install from folder', medium), ('install from image', iso)):
            prefix = os.path.join(out, 'prefix-%d' % len(cmds))
            prepare, run = install(binaries, work, source, prefix,
                                   os.path.join(out, 'install-%d.log' % len(cmds)))
            cmds[label + name] = Command(label + name, prepare, run,
                                         os.path.join(prefix, 'drive_c', 'VOKANDW'))
    sevenzip = os.path.join(out, '7zz')
    cmds['7zz x'] = Command('7zz x', 'rm -rf %s' % shlex.quote(sevenzip),
                            '7zz x -y -bd -o%s %s > /dev/null' % (shlex.quote(sevenzip),
                                                                   shlex.quote(iso)), sevenzip)
    unzipped = os.path.join(out, '7zz-unzip')
    unpack = ('cd %s && find . -maxdepth 1 -type f -printf "%%f\\n" | LC_ALL=C sort -f | '
              'while IFS= read -r name; do case $(printf %%s "$name" | tr a-z A-Z) in '
              'B-* | D-* | F-* | [CA]-*CHC) unzip -qq -o "$name" -d . && rm "$name" ;; esac; done'
              % shlex.quote(unzipped))
    cmds['7zz x + unzip'] = Command('7zz x + unzip', 'rm -rf %s' % shlex.quote(unzipped),
                                    '7zz x -y -bd -o%s %s > /dev/null && %s' % (
                                        shlex.quote(unzipped), shlex.quote(iso), unpack),
                                    unzipped)
    layer = os.path.join(out, 'layer')
    cmds['image layer alone'] = Command(
        'image layer alone', 'rm -rf %s' % shlex.quote(layer),
        '%s %s %s' % (shlex.quote(extract), shlex.quote(iso), shlex.quote(layer)), layer)
    floor = os.path.join(build, 'bench', 'bench_extract_floor')
    if os.path.exists(floor) and subprocess.run(
            [floor, '--inflater', 'libdeflate'], stdout=subprocess.DEVNULL).returncode != 77:
        # The unpacking's floor: the same archives' members inflated whole in
        # memory on every core with libdeflate and written out, nothing else.
        floored = os.path.join(out, 'floor')
        name = 'unpack floor (libdeflate, %d threads)' % os.cpu_count()
        cmds[name] = Command(
            name, 'rm -rf %s' % shlex.quote(floored),
            'cd %s && %s --inflater libdeflate --threads %d --out %s '
            '$(ls | grep -iE "^([BDF]-|[CA]-.*CHC$)") > /dev/null' % (
                shlex.quote(medium), shlex.quote(floor), os.cpu_count(), shlex.quote(floored)),
            floored)

    runs = 1 if args.quick else args.runs
    order = list(cmds.values())
    print('cd image: %d rounds of %s' % (runs, ', '.join(c.name for c in order)), flush=True)
    for round_ in range(runs + (0 if args.quick else 1)):
        for c in order:
            t = c.timed()
            if args.quick or round_ > 0:
                c.times.append(t)

    image = cmds['install from image']
    same_installs = diff(cmds['install from folder'].output, image.output, OWN_FILES)
    same_installs &= diff(cmds['7zz x + unzip'].output, image.output, OWN_FILES)
    if args.baseline:
        same_installs &= diff(cmds['before: install from image'].output, image.output, OWN_FILES)
    same_extracts = diff(cmds['7zz x'].output, cmds['image layer alone'].output)
    failed = [c.name for c in order if c.failed]
    columns = [cmds['install from folder'], cmds['7zz x'], cmds['7zz x + unzip']]
    lines = ['**CD image (%s: %s, %.0f MB image), %d rounds**' %
             (args.size + (' quick' if args.quick else ''), os.path.basename(medium),
              os.path.getsize(iso) / 1e6, runs), '',
             'installs %s; extracts %s%s' % (
                 'identical' if same_installs else 'DIFFERENT',
                 'identical' if same_extracts else 'DIFFERENT',
                 '; FAILED: ' + ', '.join(failed) if failed else ''), '',
             'Ratios: of medians, and in brackets the median and spread of the rounds\' own '
             'ratios.', '',
             '| command | median | spread | / install from folder | / 7zz x | / 7zz x + unzip |',
             '|---|---|---|---|---|---|']
    for c in order:
        m = median(c.times)
        cells = []
        for d in columns:
            if c is d:
                cells.append('1')
                continue
            r, lo, hi = paired(c, d)
            cells.append('%.3f (%.3f: %.3f-%.3f)' % (m / median(d.times), r, lo, hi))
        lines.append('| %s | %.3f s | %.3f-%.3f | %s |' % (
            c.name, m, min(c.times), max(c.times), ' | '.join(cells)))
    if args.baseline:
        lines.append('')
        for name in ('install from folder', 'install from image'):
            r, lo, hi = paired(cmds[name], cmds['before: ' + name])
            lines.append('%s, after / before: %.3f (%.3f-%.3f)' % (name, r, lo, hi))
    lines += ['', 'targets: install from image <= 1.05 x install from folder, <= 1.0 x 7zz x',
              '', 'command: bench/cd_image_compare.py ' + ' '.join(sys.argv[1:])]
    text = '\n'.join(lines) + '\n'
    print(text)
    with open(os.path.join(work, 'results-cd-image.md'), 'w') as f:
        f.write(text)
    with open(os.path.join(work, 'times-cd-image.json'), 'w') as f:
        json.dump({c.name: c.times for c in order}, f, indent=1)
    return 1 if failed or not same_installs or not same_extracts else 0


if __name__ == '__main__':
    sys.exit(main())
