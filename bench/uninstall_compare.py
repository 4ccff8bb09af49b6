#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The uninstall and the verify of 20,000 small files against the plain tools.

An install of FILES small files in folders of 100 is made by hand in a
temporary prefix, with the manifest of its second format (sizes, times and
XXH3-128 hashes, taken with xxh128sum). Then, in alternating rounds (A B A B):

  uninstall   voksetup --uninstall (unattended, quiet)  against  rm -rf of the
              same program folder, each on a fresh copy of the install
  verify      voksetup --verify (quiet)                  against  xxh128sum -c
              over the same files, the page cache warm for both

and reports each side's median and spread and the ratio of the medians.

    python3 bench/uninstall_compare.py --build build [--files 20000] [--rounds 7]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_install(prefix, files):
    drive_c = os.path.join(prefix, "drive_c")
    program = os.path.join(drive_c, "VOKANDW")
    os.makedirs(os.path.join(drive_c, "windows"))
    lines = []
    names = []
    for i in range(files):
        folder = "F%03d" % (i // 100)
        os.makedirs(os.path.join(program, folder), exist_ok=True)
        name = "%s/FILE%05d.DAT" % (folder, i)
        with open(os.path.join(program, name), "wb") as f:
            f.write((b"chassis data %d\r\n" % i) * (1 + i % 40))
        names.append(name)
    sums = subprocess.run(["xxh128sum"] + names, cwd=program, check=True,
                          capture_output=True, text=True).stdout
    with open(os.path.join(prefix, "sums.txt"), "w") as f:
        f.write(sums)
    digest = {}
    for line in sums.splitlines():
        value, name = line.split("  ", 1)
        digest[name] = value
    real_c = os.path.realpath(drive_c)
    lines.append({"manifest": 2, "programDir": "C:\\VOKANDW", "drives": {"C": real_c}})
    lines.append({"root": "C:\\VOKANDW"})
    lines.append({"folder": "C:\\VOKANDW"})
    for folder in sorted({n.split("/")[0] for n in names}):
        lines.append({"folder": "C:\\VOKANDW\\" + folder})
    for name in names:
        st = os.stat(os.path.join(program, name))
        lines.append({"file": "C:\\VOKANDW\\" + name.replace("/", "\\"), "kind": "installed",
                      "size": st.st_size, "modified": st.st_mtime_ns // 1000000,
                      "replaced": False, "xxh128": digest[name]})
    return lines


def manifest_path(build, prefix):
    import hashlib
    key = hashlib.sha1(b"C:\\VOKANDW").hexdigest()[:8]
    return os.path.join(prefix, "voksetup", "manifest-C--VOKANDW-%s.jsonl" % key)


def timed(command, **kwargs):
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("%s ended %d: %s" % (command[0], result.returncode, result.stderr.decode()))
    return elapsed


def report(name, a, b, a_name, b_name):
    ma, mb = statistics.median(a), statistics.median(b)
    print("%-10s %s %.3f s (%.3f-%.3f)  %s %.3f s (%.3f-%.3f)  ratio %.2f" % (
        name, a_name, ma, min(a), max(a), b_name, mb, min(b), max(b), ma / mb))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--work", default=None, help="a folder for the prefixes (default: /tmp)")
    args = parser.parse_args()
    voksetup = os.path.abspath(os.path.join(args.build, "voksetup"))
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    work = tempfile.mkdtemp(prefix="vok-uninstall-bench-", dir=args.work)
    try:
        master = os.path.join(work, "master")
        lines = make_install(master, args.files)
        path = manifest_path(args.build, master)
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            for line in lines:
                f.write(json.dumps(line, separators=(",", ":")) + "\n")

        def fresh(name):
            target = os.path.join(work, name)
            shutil.rmtree(target, ignore_errors=True)
            subprocess.run(["cp", "-a", master, target], check=True)
            # The manifest records the drive's folder: the copy's own.
            own = manifest_path(args.build, target)
            with open(own) as f:
                text = f.read()
            with open(own, "w") as f:
                f.write(text.replace(os.path.realpath(master), os.path.realpath(target)))
            return target

        uninstall, rm = [], []
        for _ in range(args.rounds):
            prefix = fresh("a")
            subprocess.run(["sync"])
            uninstall.append(timed([voksetup, "--prefix", prefix, "--unattended", "--quiet",
                                    "--uninstall"], env=env))
            if os.path.exists(os.path.join(prefix, "drive_c", "VOKANDW")):
                sys.exit("the uninstall left the program folder")
            prefix = fresh("b")
            subprocess.run(["sync"])
            rm.append(timed(["rm", "-rf", os.path.join(prefix, "drive_c", "VOKANDW")]))
        report("uninstall", uninstall, rm, "voksetup", "rm -rf")

        verify, check = [], []
        program = os.path.join(master, "drive_c", "VOKANDW")
        timed(["xxh128sum", "-c", "--quiet", os.path.join(master, "sums.txt")], cwd=program)
        for _ in range(args.rounds):
            verify.append(timed([voksetup, "--prefix", master, "--quiet", "--verify"], env=env))
            check.append(timed(["xxh128sum", "-c", "--quiet", os.path.join(master, "sums.txt")],
                               cwd=program))
        report("verify", verify, check, "voksetup", "xxh128sum -c")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
