#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Two builds' whole unattended install of one medium, side by side.

    bench/pair_install.py --before OLD --after NEW [--medium small] [--pairs 9] [--xvfb]

Runs the installer of each build in alternating rounds (A B A B, one warm-up
pair first), each into a fresh prefix, as bench/install_compare.py runs it, and
prints each round's ratio after/before, the median ratio and its spread. The
medium is one that bench/make_install_media.py made (build/bench-install/media).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def install(binary, medium, prefix, env):
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(os.path.join(prefix, 'drive_c', 'windows'))
    cmd = [binary, '--unattended', '--prefix', prefix, '--drive', 'D:=' + medium,
           '--windows-dir', 'C:\\windows', '--log', prefix + '.log', 'D:\\', 'C:\\VOKANDW']
    start = time.monotonic()
    child = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    took = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit('%s failed with %d' % (binary, child.returncode))
    return took, usage.ru_utime + usage.ru_stime


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1280x1024x24',
                               '-nolisten', 'tcp'], pass_fds=(write,),
                              stderr=subprocess.DEVNULL)
    os.close(write)
    display = ':' + os.read(read, 32).decode().strip()
    os.close(read)
    wm = subprocess.Popen(['openbox'], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return display, [wm, server]


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--before', required=True, help='the build compared against')
    p.add_argument('--after', required=True, help='the build measured')
    p.add_argument('--medium', default='small')
    p.add_argument('--media', help='folder of the media (default: AFTER/bench-install/media)')
    p.add_argument('--pairs', type=int, default=9)
    p.add_argument('--xvfb', action='store_true', help='on an Xvfb server with openbox')
    args = p.parse_args()
    media = args.media or os.path.join(args.after, 'bench-install', 'media')
    medium = os.path.join(media, args.medium)
    if not os.path.isdir(medium):
        sys.exit('no medium %s: run bench/install_compare.py --media %s once' %
                 (medium, args.medium))
    env = dict(os.environ)
    env.pop('DBUS_SESSION_BUS_ADDRESS', None)
    work = tempfile.mkdtemp(prefix='pair-install-')
    env['XDG_RUNTIME_DIR'] = os.path.join(work, 'xdg')
    os.makedirs(env['XDG_RUNTIME_DIR'], mode=0o700)
    servers = []
    if args.xvfb:
        env['DISPLAY'], servers = start_xvfb()
        env['QT_QPA_PLATFORM'] = 'xcb'
    else:
        env['QT_QPA_PLATFORM'] = 'offscreen'
    builds = [os.path.join(args.before, 'voksetup'), os.path.join(args.after, 'voksetup')]
    try:
        for b in builds:  # warm-up
            install(b, medium, os.path.join(work, 'warm'), env)
        ratios, cpuRatios, times = [], [], ([], [])
        for i in range(args.pairs):
            order = [0, 1] if i % 2 == 0 else [1, 0]
            took = [(0.0, 0.0), (0.0, 0.0)]
            for k in order:
                took[k] = install(builds[k], medium, os.path.join(work, 'p%d' % k), env)
                times[k].append(took[k][0])
            ratios.append(took[1][0] / took[0][0])
            cpuRatios.append(took[1][1] / took[0][1])
            print('pair %d: before %.3f s (cpu %.3f), after %.3f s (cpu %.3f), ratio %.3f, '
                  'cpu ratio %.3f' % (i + 1, took[0][0], took[0][1], took[1][0], took[1][1],
                                      ratios[-1], cpuRatios[-1]), flush=True)
        print('median before %.3f s, after %.3f s; ratio %.3f (%.3f-%.3f), '
              'cpu time ratio %.3f (%.3f-%.3f) over %d pairs' %
              (statistics.median(times[0]), statistics.median(times[1]),
               statistics.median(ratios), min(ratios), max(ratios),
               statistics.median(cpuRatios), min(cpuRatios), max(cpuRatios), args.pairs))
    finally:
        for s in servers:
            s.terminate()
            s.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
