#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole unattended install against the same work done with plain tools.

For each medium of bench/make_install_media.py, `voksetup --unattended --log
FILE` (the medium in drive D:, program and chassis data both in C:\\VOKANDW, as
the unattended path dialog proposes) runs beside the references of
bench/plain_install.sh: `cp -r --preserve=timestamps` then `unzip -qq -o` of
each root archive and its deletion; the same with `rsync -a` (each file written
beside its name, then renamed, the installer's own promise); and the physical
floor, the bench's own crash-safe copy (bench_copy_floor: O_TMPFILE,
copy_file_range, times, linkat) on one thread and on eight. The media scan
medium runs beside `find -printf`. With --baseline DIR a second build of the
installer (another commit's) runs in the same rounds. The `uninstall` work
(bench/uninstall_compare.py's measurement) times `voksetup --uninstall` of
20,000 files beside `rm -rf` and `voksetup --verify` beside `sha256sum -c` and
`xxh128sum -c`, on the work folder's disk and on tmpfs (/dev/shm).

The commands alternate (A B C A B C ...): one warm-up round, then --runs timed
rounds, each command prepared afresh (output folder removed, the disk synced) before its run,
so the machine's drift reaches every command alike. Each table row gives the
median, the spread (lowest to highest) and the ratio of medians to `cp` and to
`rsync`; the ratio's spread is that of the rounds' own ratios. Offscreen and
on an Xvfb server of the script's own (with openbox where installed). Every
output is compared with `diff -r` against cp's, leaving out the installer's
own record, list and settings files. Peak RSS of the installer comes from
/usr/bin/time -v at 1x and 4x.

Usage: bench/install_compare.py [--build DIR] [--baseline DIR] [--work DIR] [--runs N]
                                [--media cd,cd4,small,deep,scan,empty,uninstall] [--no-xvfb]
                                [--quick]
--quick: small media of the same shapes and one timed round, to show the
script still works (what `make test` runs); its times mean nothing.
Writes WORK/results-MEDIA.md (every table), WORK/summary-MEDIA.md (the closing
table alone, each target met or not, with the command and the commits: what
docs/performance.md carries) and WORK/times-TAG.json per medium and display
(every run's time). Exit status 1 when any output differs or a run fails."""
import argparse
import json
import os
import platform
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import uninstall_compare  # noqa: E402

OWN_FILES = ['UDListLast.txt', 'UDList.txt', 'VOKHRDW.DAT', 'VOKHRDW2.DAT']
MEDIA = {  # kind: (label, target)
    'cd': ('CD-shaped, 3,040 files in 60 folders + 40 archives', '<= 0.5; rsync <= 1.0'),
    'cd4': ('the same at 4x the size', '<= 0.8; rsync <= 1.0'),
    'small': ('20,000 files of 0.5-4 KB in 20 folders', '<= 1.0; rsync <= 1.0'),
    'deep': ('a member 1,000 folders deep', '< 1 s'),
    'scan': ('media scan, 50,000 entries (whole run) vs find', '<= 3.0'),
    'empty': ('one file: the start-up and end of a whole run', 'its median is the start-up and end'),
}
FIND = 'find -printf'
UNINSTALL_FILES = 20000
# The closing table, in this order: (kind, work, [(reference, bound)], target as said).
# A bound of None is a time: the installer's median below it, in seconds.
SUMMARY = [
    ('small', '20,000 small files', [('floor, 1 thread', 1.05), ('rsync -a + unzip', 0.7)],
     '≤ 1.05× floor, ≤ 0.7× rsync'),
    ('cd', 'CD-shaped medium', [('cp + unzip', 0.5)], '≤ 0.5× cp'),
    ('cd4', 'the CD-shaped medium at 4× the size', [('cp + unzip', 0.8)], '≤ 0.8× cp'),
    ('deep', 'a member 1,000 folders deep', [(None, 1.0)], '< 1 s'),
    ('scan', 'media scan of 50,000 entries / `find -printf`', [(FIND, 3.0)], '≤ 3×'),
    ('empty', 'start-up and end (one-file medium)', [], ''),
    ('uninstall', '`--uninstall` of {files:,} files / `rm -rf`', [('rm -rf', 1.5)], '≤ 1.5×'),
    ('verify', '`--verify` of {files:,} files / `sha256sum -c`', [('sha256sum -c', 1.2)], '≤ 1.2×'),
    ('verify-xxh', '`--verify` of {files:,} files / `xxh128sum -c`', [], ''),
]
# The columns of the closing table: the references of a copy, or the one
# reference of the other work (put under the first column, as the table does).
COLUMNS = ['cp + unzip', 'rsync -a + unzip', 'floor, 1 thread']
SOLE_REFERENCE = {'scan': FIND, 'uninstall': 'rm -rf', 'verify': 'sha256sum -c',
                  'verify-xxh': 'xxh128sum -c'}


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def media_dir(work, kind, quick):
    path = os.path.join(work, 'media', kind + ('-quick' if quick else ''))
    stamp = path + '.done'
    if quick or not os.path.exists(stamp):
        run(['rm', '-rf', path])
        print('generating %s medium in %s' % (kind, path), flush=True)
        run([sys.executable, os.path.join(HERE, 'make_install_media.py'), kind, path] +
            (['--quick'] if quick else []))
        open(stamp, 'w').close()
    return path


def size_of(path):
    total = 0
    for folder, _, files in os.walk(path):
        total += sum(os.path.getsize(os.path.join(folder, f)) for f in files)
    return total


class Xvfb:
    """An X server of our own: the display number comes from -displayfd."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0',
                                        '1280x1024x24', '-nolisten', 'tcp'],
                                       pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ':' + f.readline().strip()
        self.wm = None
        if shutil.which('openbox'):
            self.wm = subprocess.Popen(['openbox'], env=dict(os.environ, DISPLAY=self.display),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.3)

    def close(self):
        for p in (self.wm, self.server):
            if p:
                p.terminate()
                p.wait()


class Command:
    """One command of a round: its prepare step (not timed) and its run."""

    def __init__(self, name, prepare, run_, output=None, installer=False):
        self.name, self.prepare, self.run, self.output = name, prepare, run_, output
        self.installer = installer
        self.times = []
        self.failed = False


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.work = os.path.abspath(args.work or os.path.join(self.build, 'bench-install'))
        self.builds = [('voksetup', os.path.join(self.build, 'voksetup'))]
        if args.baseline:
            self.builds.insert(0, ('voksetup before',
                                   os.path.join(os.path.abspath(args.baseline), 'voksetup')))
        self.floor = os.path.join(self.build, 'bench', 'bench_copy_floor')
        self.tables = []
        self.summary = {}  # (kind, display): {command: [seconds]}
        self.notes = []
        self.remarks = []
        self.uninstall_files = 300 if args.quick else UNINSTALL_FILES
        self.failed = False

    def env_prefix(self, display):
        # No session bus: the Program Manager request fails at once, as on a
        # desktop without one, and never reaches a test's own service.
        env = ['env', '-u', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR=' + self.work + '/xdg']
        if display == 'offscreen':
            env += ['QT_QPA_PLATFORM=offscreen']
        else:
            env += ['QT_QPA_PLATFORM=xcb', 'DISPLAY=' + display]
        return env

    def install_command(self, binary, medium, prefix, display, log):
        return self.env_prefix(display) + [
            binary, '--unattended', '--prefix', prefix, '--drive', 'D:=' + medium,
            '--windows-dir', 'C:\\windows', '--log', log, 'D:\\', 'C:\\VOKANDW']

    @staticmethod
    def fresh_prefix(prefix):
        return 'rm -rf %s && mkdir -p %s' % (shlex.quote(prefix),
                                             shlex.quote(prefix + '/drive_c/windows'))

    def commands(self, kind, medium, display):
        out = os.path.join(self.work, 'out')
        plain = shlex.quote(os.path.join(HERE, 'plain_install.sh'))
        m = shlex.quote(medium)
        cmds = []
        if kind in ('scan', 'empty'):
            cmds.append(Command(FIND, 'true', "find %s -printf '%%p\\n' > /dev/null" % m))
        else:
            refs = [('cp + unzip', ''), ('rsync -a + unzip', '--rsync ')]
            if os.access(self.floor, os.X_OK):
                refs += [('floor, 1 thread', '--floor %s ' % shlex.quote(self.floor)),
                         ('floor, 8 threads', '--floor %s -j 8 ' % shlex.quote(self.floor))]
            for i, (name, option) in enumerate(refs):
                ref = os.path.join(out, 'ref%d' % i)
                cmds.append(Command(name, 'rm -rf %s' % shlex.quote(ref),
                                    '%s %s%s %s' % (plain, option, m, shlex.quote(ref)), ref))
        for i, (name, binary) in enumerate(self.builds):
            prefix = os.path.join(out, 'prefix%d' % i)
            log = os.path.join(out, 'install%d.log' % i)
            install = ' '.join(shlex.quote(a) for a in
                               self.install_command(binary, medium, prefix, display, log))
            cmds.append(Command(name, self.fresh_prefix(prefix), install + ' 2>/dev/null',
                                None if kind in ('scan', 'empty') else
                                os.path.join(prefix, 'drive_c', 'VOKANDW'), installer=True))
        return cmds

    @staticmethod
    def timed(cmd):
        subprocess.run(['sh', '-c', cmd.prepare], check=True)
        # The disk's dirty pages of the round's earlier commands are written
        # out first, so that no command pays for another's writeback.
        os.sync()
        start = time.perf_counter()
        code = subprocess.run(['sh', '-c', cmd.run]).returncode
        elapsed = time.perf_counter() - start
        if code != 0:
            cmd.failed = True
        return elapsed

    def compare(self, kind, display):
        quick = self.args.quick
        medium = media_dir(self.work, kind, quick)
        os.makedirs(self.work + '/xdg', mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(self.work, 'out'), exist_ok=True)
        shown = 'offscreen' if display == 'offscreen' else 'Xvfb'
        tag = '%s-%s' % (kind, shown.lower())
        cmds = self.commands(kind, medium, display)
        runs = 1 if quick else self.args.runs
        print('%s: %d rounds of %s' % (tag, runs, ', '.join(c.name for c in cmds)), flush=True)
        for round_ in range(runs + (0 if quick else 1)):
            for c in cmds:
                t = self.timed(c)
                if quick or round_ > 0:  # the first round warms the cache
                    c.times.append(t)
        same = 'n/a'
        if kind not in ('scan', 'empty'):
            reference = cmds[0].output
            excluded = sum((['-x', f] for f in OWN_FILES), [])
            differing = []
            for c in cmds[1:]:
                diff = subprocess.run(['diff', '-r'] + excluded + [reference, c.output],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                if diff.returncode != 0:
                    differing.append(c.name)
                    print(diff.stdout.decode(errors='replace')[:2000], file=sys.stderr)
            same = 'identical' if not differing else 'DIFFERENT: ' + ', '.join(differing)
            self.failed |= bool(differing)
        for c in cmds:
            if c.failed:
                self.failed = True
                same += ', %s failed' % c.name
        with open(os.path.join(self.work, 'times-%s.json' % tag), 'w') as f:
            json.dump({c.name: c.times for c in cmds}, f, indent=1)
        self.tables.append(self.medium_table(kind, shown, cmds, same))

    def medium_table(self, kind, shown, cmds, same):
        label, target = MEDIA[kind]
        bases = [c for c in cmds if c.name in ('cp + unzip', 'rsync -a + unzip', FIND)]
        head = '| command | median | spread | ' + ' | '.join('/ ' + b.name for b in bases) + ' |'
        lines = ['**%s, %s** (outputs: %s)' % (label, shown, same), '', head,
                 '|---|---|---|' + '---|' * len(bases)]
        for c in cmds:
            cells = []
            for b in bases:
                pairs = [x / y for x, y in zip(c.times, b.times)]
                cells.append('%.2f (%.2f-%.2f)' % (median(c.times) / median(b.times),
                                                    min(pairs), max(pairs)))
            lines.append('| %s | %.3f s | %.3f-%.3f s | %s |' %
                         (c.name, median(c.times), min(c.times), max(c.times), ' | '.join(cells)))
        self.summary[(kind, shown)] = {c.name: c.times for c in cmds}
        return '\n'.join(lines)

    def peak_rss(self, kind):
        medium = media_dir(self.work, kind, self.args.quick)
        prefix = os.path.join(self.work, 'out', 'prefix')
        run(['sh', '-c', self.fresh_prefix(prefix)])
        timed = subprocess.run(['/usr/bin/time', '-v'] +
                               self.install_command(self.builds[-1][1], medium, prefix, 'offscreen',
                                                    os.path.join(self.work, 'out', 'rss.log')),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
        kb = int(re.search(rb'Maximum resident set size \(kbytes\): (\d+)', timed.stderr).group(1))
        return kb, size_of(medium)

    def table(self, rss):
        lines = ['Machine: %s, %d cores, %s; %s.' % (cpu_name(), os.cpu_count(), platform.platform(),
                                                    versions()),
                 'Medians of %s, the commands alternating; `%s`.' %
                 ('1 round' if self.args.quick else '%d rounds' % self.args.runs, command_line()),
                 '']
        lines += ['\n\n'.join(self.tables), '', self.closing_table()]
        if self.notes:
            lines += ['', 'bench_scan_media (ScanMedia alone): ' + '; '.join(self.notes)]
        lines += [''] + self.remarks if self.remarks else []
        if rss:
            lines += ['', '| medium | size | VokSetup peak RSS |', '|---|---|---|']
            for kind, (kb, size) in rss.items():
                lines.append('| %s | %.1f MB | %.1f MB |' % (MEDIA[kind][0], size / 1e6, kb / 1024))
        return '\n'.join(lines) + '\n'

    def uninstall_rows(self):
        """bench/uninstall_compare.py's measurement, on the work folder's disk and on tmpfs."""
        missing = [t for t in ('xxh128sum', 'sha256sum') if not shutil.which(t)]
        if missing:
            self.remarks.append('uninstall rows left out: not installed: ' + ', '.join(missing))
            return
        places = [('ext4' if fs_type(self.work) == 'ext2/ext3' else fs_type(self.work),
                   self.work)]
        if os.path.isdir('/dev/shm') and fs_type('/dev/shm') == 'tmpfs':
            places.append(('tmpfs', '/dev/shm'))
        files = self.uninstall_files
        rounds = 1 if self.args.quick else self.args.runs
        try:
            results = uninstall_compare.measure(self.builds, places, files, rounds,
                                                log=lambda text: print(text, flush=True))
        except uninstall_compare.Failed as e:
            print(e, file=sys.stderr)
            self.failed = True
            self.remarks.append('uninstall rows left out: ' + str(e))
            return
        self.tables.append(uninstall_compare.table(results, self.builds, files))
        for place, works in results.items():
            shown = 'offscreen, ' + place
            self.summary[('uninstall', shown)] = works['uninstall']
            self.summary[('verify', shown)] = works['verify']
            self.summary[('verify-xxh', shown)] = works['verify']
        with open(os.path.join(self.work, 'times-uninstall.json'), 'w') as f:
            json.dump(results, f, indent=1)

    def closing_table(self):
        """The issue's table: per work and display each build's ratio of medians
        (the spread of the rounds' own ratios) and whether the target is met."""
        names = [name for name, _ in self.builds]
        columns = '/ cp+unzip | / rsync -a | / floor, 1 thread'
        if len(names) > 1:  # voksetup before, voksetup
            groups = ['before: ' + columns, 'after: ' + columns]
        else:
            groups = ['VokSetup ' + columns]
        lines = ['| work | display | %s | target |' % ' | '.join(groups),
                 '|---|---|' + '---|' * (3 * len(names) + 1)]
        for kind, work, bounds, said in SUMMARY:
            for (k, shown), times in self.summary.items():
                if k != kind:
                    continue
                cells = []
                for name in names:
                    cells += self.summary_cells(kind, times, name)
                lines.append('| %s | %s | %s | %s |' % (work.format(files=self.uninstall_files),
                                                        shown, ' | '.join(cells),
                                                       self.verdict(kind, times, names[-1],
                                                                    bounds, said)))
        commits = ', '.join('%s: `%s`' % (name, commit_of(binary)) for name, binary in self.builds)
        return '\n'.join(['`%s` (%s; %s)' % (command_line(), commits, time.strftime(
            '%Y-%m-%d %H:%M UTC', time.gmtime())), ''] + lines)

    @staticmethod
    def ratio(times, name, reference):
        pairs = [x / y for x, y in zip(times[name], times[reference])]
        return median(times[name]) / median(times[reference]), min(pairs), max(pairs)

    def summary_cells(self, kind, times, name):
        """Three cells: the ratio to cp, rsync and the floor; or the one reference's
        ratio in the first; or, for the one-file medium, the median in ms."""
        t = times[name]
        if kind == 'empty':
            return ['%.0f ms (%.0f–%.0f)' % (median(t) * 1e3, min(t) * 1e3, max(t) * 1e3), '', '']
        if kind == 'deep':
            return ['%.2f s (%.2f–%.2f)' % (median(t), min(t), max(t)), '', '']
        refs = [SOLE_REFERENCE[kind]] if kind in SOLE_REFERENCE else COLUMNS
        cells = ['%.2f (%.2f–%.2f)' % self.ratio(times, name, ref) if ref in times else ''
                 for ref in refs]
        return (cells + ['', '', ''])[:3]

    def verdict(self, kind, times, name, bounds, said):
        if not bounds:
            return said
        met = True
        for reference, bound in bounds:
            if reference is None:
                met &= median(times[name]) < bound
            elif reference in times:
                met &= self.ratio(times, name, reference)[0] <= bound
            else:
                return said + ': not measured'
        return '%s: %s' % (said, 'met' if met else 'not met')

    def main(self):
        for name, binary in self.builds:
            if not os.access(binary, os.X_OK):
                sys.exit('build voksetup first: %s' % binary)
        missing = [t for t in ('unzip', 'diff', 'rsync') if not shutil.which(t)]
        if missing:
            print('not installed: ' + ', '.join(missing), file=sys.stderr)
            return 77
        kinds = self.args.media.split(',')
        uninstall = 'uninstall' in kinds
        kinds = [k for k in kinds if k != 'uninstall']
        displays = ['offscreen']
        xvfb = None
        if not self.args.no_xvfb and shutil.which('Xvfb'):
            xvfb = Xvfb()
            displays.append(xvfb.display)
        try:
            for kind in kinds:
                for display in displays:
                    self.compare(kind, display)
        finally:
            if xvfb:
                xvfb.close()
        if uninstall:
            self.uninstall_rows()
        rss = {k: self.peak_rss(k) for k in kinds if k in ('cd', 'cd4')}
        scan = os.path.join(self.build, 'bench', 'bench_scan_media')
        if 'scan' in kinds and not self.args.quick and os.access(scan, os.X_OK):
            # The scan alone, in the process, beside find (the bench's own medium).
            out = subprocess.run([scan, str(self.args.runs)], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=dict(os.environ,
                                 QT_QPA_PLATFORM='offscreen')).stdout.decode()
            self.notes += [l for l in out.splitlines() if 'ratio' in l]
        run(['rm', '-rf', os.path.join(self.work, 'out')])  # deeper than shutil.rmtree goes
        text = self.table(rss)
        tag = '-'.join(kinds + (['uninstall'] if uninstall else []))
        with open(os.path.join(self.work, 'results-%s.md' % tag), 'w') as f:
            f.write(text)
        with open(os.path.join(self.work, 'summary-%s.md' % tag), 'w') as f:
            f.write(self.closing_table() + '\n')
        print(text)
        print('The closing table alone: ' + os.path.join(self.work, 'summary-%s.md' % tag))
        return 1 if self.failed else 0


def fs_type(path):
    return subprocess.run(['stat', '-f', '-c', '%T', path], stdout=subprocess.PIPE,
                          text=True).stdout.strip()


def command_line():
    return ' '.join(['bench/install_compare.py'] + [shlex.quote(a) for a in sys.argv[1:]])


def commit_of(binary):
    """The commit a build was made from (its source folder's), '+' when that
    folder has changes not committed."""
    cache = os.path.join(os.path.dirname(binary), 'CMakeCache.txt')
    source = None
    if os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                if line.startswith('CMAKE_HOME_DIRECTORY:'):
                    source = line.split('=', 1)[1].strip()
    if not source:
        return '?'
    head = subprocess.run(['git', '-C', source, 'rev-parse', '--short', 'HEAD'],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    dirty = subprocess.run(['git', '-C', source, 'status', '--porcelain', '--untracked-files=no'],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return head.strip() + ('+' if dirty.strip() else '') if head else '?'


def cpu_name():
    with open('/proc/cpuinfo') as f:
        for line in f:
            if line.startswith('model name'):
                return line.split(':', 1)[1].strip()
    return platform.processor()


def versions():
    unzip = subprocess.run(['unzip', '-v'], stdout=subprocess.PIPE).stdout.decode().split('\n')[0]
    rsync = subprocess.run(['rsync', '--version'], stdout=subprocess.PIPE).stdout.decode()
    return '%s, %s' % (' '.join(unzip.split()[:2]), ' '.join(rsync.split()[:3]))


if __name__ == '__main__':
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # the X server goes too
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', default='build')
    parser.add_argument('--baseline')
    parser.add_argument('--work')
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--media', default='cd,cd4,small,deep,scan,empty,uninstall')
    parser.add_argument('--no-xvfb', action='store_true')
    parser.add_argument('--quick', action='store_true')
    sys.exit(Bench(parser.parse_args()).main())
