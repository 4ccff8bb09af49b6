#!/usr/bin/env python3
"""The whole unattended install against the same work done with plain tools.

For each medium of bench/make_install_media.py, `voksetup --unattended` (the
medium in drive D:, program and chassis data both in C:\\VOKANDW, as the
unattended path dialog proposes) and bench/plain_install.sh (`cp -r
--preserve=timestamps`, then `unzip -qq -o` of each root archive and its
deletion) run side by side in one hyperfine run (one warm-up, so the cache is
warm), offscreen and on an Xvfb server of the script's own (with openbox
where installed). The outputs are compared with `diff -r`, leaving out the
installer's own record, list and settings files. Peak RSS of the installer
comes from /usr/bin/time -v at 1x and 4x.

Usage: bench/install_compare.py [--build DIR] [--work DIR] [--runs N]
                                [--media cd,cd4,small,deep,scan] [--no-xvfb] [--quick]
--quick: small media of the same shapes and one timed run each, to show the
script still works (what `make test` runs); its times mean nothing.
Writes WORK/results-MEDIA.md (the table) and one hyperfine JSON file per row.
Exit status 1 when any output differs or a run fails."""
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
OWN_FILES = ['UDListLast.txt', 'UDList.txt', 'VOKHRDW.DAT', 'VOKHRDW2.DAT']
MEDIA = {  # kind: (label, target)
    'cd': ('CD-shaped, 3,040 files in 60 folders + 40 archives', '<= 1.0 (0.6)'),
    'cd4': ('the same at 4x the size', '<= 0.8'),
    'small': ('20,000 files of 0.5-4 KB in 20 folders', '<= 2.0'),
    'deep': ('a member 1,000 folders deep', '< 1 s'),
    'scan': ('media scan, 50,000 entries (whole run) vs find', '<= 3.0'),
}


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


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.work = os.path.abspath(args.work or os.path.join(self.build, 'bench-install'))
        self.voksetup = os.path.join(self.build, 'voksetup')
        self.rows = []
        self.notes = []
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

    def install_command(self, medium, prefix, display):
        return self.env_prefix(display) + [
            self.voksetup, '--unattended', '--prefix', prefix, '--drive', 'D:=' + medium,
            '--windows-dir', 'C:\\windows', 'D:\\', 'C:\\VOKANDW']

    @staticmethod
    def fresh_prefix(prefix):
        return 'rm -rf %s && mkdir -p %s' % (shlex.quote(prefix),
                                             shlex.quote(prefix + '/drive_c/windows'))

    def compare(self, kind, display):
        quick = self.args.quick
        medium = media_dir(self.work, kind, quick)
        out = os.path.join(self.work, 'out')
        ref = os.path.join(out, 'ref')
        prefix = os.path.join(out, 'prefix')
        ours = os.path.join(prefix, 'drive_c', 'VOKANDW')
        os.makedirs(self.work + '/xdg', mode=0o700, exist_ok=True)
        install = ' '.join(shlex.quote(a) for a in self.install_command(medium, prefix, display))
        if kind == 'scan':
            reference = 'find %s > /dev/null' % shlex.quote(medium)
            prepare_ref = 'true'
        else:
            reference = '%s %s %s' % (shlex.quote(os.path.join(HERE, 'plain_install.sh')),
                                      shlex.quote(medium), shlex.quote(ref))
            prepare_ref = 'rm -rf %s' % shlex.quote(ref)
        tag = '%s-%s' % (kind, 'offscreen' if display == 'offscreen' else 'xvfb')
        result = os.path.join(self.work, tag + '.json')
        runs = 1 if quick else self.args.runs
        print('%s: hyperfine, %d runs each' % (tag, runs), flush=True)
        run(['hyperfine', '--style', 'basic', '--warmup', '0' if quick else '1', '--runs', str(runs),
             '--export-json', result,
             '--prepare', prepare_ref, '-n', 'plain tools', reference,
             '--prepare', self.fresh_prefix(prefix), '-n', 'voksetup', install],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL if quick else None)
        same = 'n/a'
        if kind != 'scan':
            # Both outputs of one more run each (hyperfine left only its last ones).
            run(['sh', '-c', prepare_ref + ' && ' + reference])
            run(['sh', '-c', self.fresh_prefix(prefix) + ' && ' + install],
                stderr=subprocess.DEVNULL)
            excluded = sum((['-x', f] for f in OWN_FILES), [])
            diff = subprocess.run(['diff', '-r'] + excluded + [ref, ours], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
            same = 'identical' if diff.returncode == 0 else 'DIFFERENT'
            if diff.returncode != 0:
                self.failed = True
                print(diff.stdout.decode(errors='replace')[:2000], file=sys.stderr)
        with open(result) as f:
            r = {x['command']: x for x in json.load(f)['results']}
        plain, vok = r['plain tools'], r['voksetup']
        if any(code != 0 for code in vok.get('exit_codes', [0])):
            self.failed = True
            same += ', voksetup failed'
        self.rows.append((kind, 'offscreen' if display == 'offscreen' else 'Xvfb',
                          plain['median'], vok['median'], vok['median'] / plain['median'], same))

    def peak_rss(self, kind):
        medium = media_dir(self.work, kind, self.args.quick)
        prefix = os.path.join(self.work, 'out', 'prefix')
        run(['sh', '-c', self.fresh_prefix(prefix)])
        timed = subprocess.run(['/usr/bin/time', '-v'] +
                               self.install_command(medium, prefix, 'offscreen'),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
        kb = int(re.search(rb'Maximum resident set size \(kbytes\): (\d+)', timed.stderr).group(1))
        return kb, size_of(medium)

    def table(self, rss):
        lines = ['Machine: %s, %d cores, %s; %s.' % (cpu_name(), os.cpu_count(), platform.platform(),
                                                    versions()),
                 'Medians of %s; `bench/install_compare.py%s`.' %
                 ('1 run' if self.args.quick else '%d runs' % self.args.runs,
                  ' --quick' if self.args.quick else ''),
                 '',
                 '| medium | display | plain tools | VokSetup | ratio | target | outputs |',
                 '|---|---|---|---|---|---|---|']
        for kind, display, plain, vok, ratio, same in self.rows:
            label, target = MEDIA[kind]
            lines.append('| %s | %s | %.3f s | %.3f s | %.2f | %s | %s |' %
                         (label, display, plain, vok, ratio, target, same))
        if self.notes:
            lines += ['', 'bench_scan_media (ScanMedia alone): ' + '; '.join(self.notes)]
        if rss:
            lines += ['', '| medium | size | VokSetup peak RSS |', '|---|---|---|']
            for kind, (kb, size) in rss.items():
                lines.append('| %s | %.1f MB | %.1f MB |' % (MEDIA[kind][0], size / 1e6, kb / 1024))
        return '\n'.join(lines) + '\n'

    def main(self):
        if not os.access(self.voksetup, os.X_OK):
            sys.exit('build voksetup first: %s' % self.voksetup)
        missing = [t for t in ('hyperfine', 'unzip', 'diff') if not shutil.which(t)]
        if missing:
            print('not installed: ' + ', '.join(missing), file=sys.stderr)
            return 77
        kinds = self.args.media.split(',')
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
        with open(os.path.join(self.work, 'results-%s.md' % '-'.join(kinds)), 'w') as f:
            f.write(text)
        print(text)
        return 1 if self.failed else 0


def cpu_name():
    with open('/proc/cpuinfo') as f:
        for line in f:
            if line.startswith('model name'):
                return line.split(':', 1)[1].strip()
    return platform.processor()


def versions():
    unzip = subprocess.run(['unzip', '-v'], stdout=subprocess.PIPE).stdout.decode().split('\n')[0]
    hf = subprocess.run(['hyperfine', '--version'], stdout=subprocess.PIPE).stdout.decode().strip()
    return '%s, %s' % (' '.join(unzip.split()[:2]), hf)


if __name__ == '__main__':
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # the X server goes too
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', default='build')
    parser.add_argument('--work')
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--media', default='cd,cd4,small,deep,scan')
    parser.add_argument('--no-xvfb', action='store_true')
    parser.add_argument('--quick', action='store_true')
    sys.exit(Bench(parser.parse_args()).main())
