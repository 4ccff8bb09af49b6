#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The uninstall and the verify of 20,000 small files against the plain tools.

An install of FILES small files in folders of 100 is made by hand in a
temporary prefix, with the manifest of its second format (sizes, times and
XXH3-128 hashes, taken with xxh128sum). Then, in alternating rounds (A B C A B C,
one warm-up round first):

  uninstall   voksetup --uninstall (unattended, quiet)  against  rm -rf of the
              same program folder, each on a fresh copy of the install, the
              disk flushed (sync) before each
  verify      voksetup --verify (quiet)                  against  sha256sum -c
              and xxh128sum -c over the same files, the page cache warm for all

With --baseline DIR a second build of the installer (another commit's) runs in
the same rounds. Each place (--work, a folder on the disk to measure; tmpfs:
/dev/shm) gets its table: per command the median, the spread (lowest to
highest) and the ratio of its median to the reference's, with the spread of the
rounds' own ratios.

    python3 bench/uninstall_compare.py --build build [--baseline OLD] [--files 20000]
                                       [--rounds 7] [--work DIR[,DIR...]]

bench/install_compare.py calls measure() for its closing table.
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

PROGRAM = "C:\\VOKANDW"


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def make_install(prefix, files):
    """The program folder, its sums files and the manifest's lines."""
    drive_c = os.path.join(prefix, "drive_c")
    program = os.path.join(drive_c, "VOKANDW")
    os.makedirs(os.path.join(drive_c, "windows"))
    names = []
    for i in range(files):
        folder = "F%03d" % (i // 100)
        os.makedirs(os.path.join(program, folder), exist_ok=True)
        name = "%s/FILE%05d.DAT" % (folder, i)
        with open(os.path.join(program, name), "wb") as f:
            f.write((b"chassis data %d\r\n" % i) * (1 + i % 40))
        names.append(name)
    digest = {}
    for tool in ("xxh128sum", "sha256sum"):
        sums = subprocess.run([tool] + names, cwd=program, check=True,
                              capture_output=True, text=True).stdout
        with open(os.path.join(prefix, tool + ".txt"), "w") as f:
            f.write(sums)
        if tool == "xxh128sum":
            for line in sums.splitlines():
                value, name = line.split("  ", 1)
                digest[name] = value
    lines = [{"manifest": 2, "programDir": PROGRAM, "drives": {"C": os.path.realpath(drive_c)}},
             {"root": PROGRAM}, {"folder": PROGRAM}]
    for folder in sorted({n.split("/")[0] for n in names}):
        lines.append({"folder": PROGRAM + "\\" + folder})
    for name in names:
        st = os.stat(os.path.join(program, name))
        lines.append({"file": PROGRAM + "\\" + name.replace("/", "\\"), "kind": "installed",
                      "size": st.st_size, "modified": st.st_mtime_ns // 1000000,
                      "replaced": False, "xxh128": digest[name]})
    return lines


def manifest_path(prefix):
    key = hashlib.sha1(PROGRAM.encode()).hexdigest()[:8]
    return os.path.join(prefix, "voksetup", "manifest-C--VOKANDW-%s.jsonl" % key)


class Failed(Exception):
    pass


def timed(command, **kwargs):
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise Failed("%s ended %d: %s" % (" ".join(command), result.returncode,
                                          result.stderr.decode(errors="replace")[:500]))
    return elapsed


class Place:
    """One folder the install is made in, and the rounds measured there."""

    def __init__(self, name, folder, files):
        self.name = name
        self.work = tempfile.mkdtemp(prefix="vok-uninstall-bench-", dir=folder)
        self.master = os.path.join(self.work, "master")
        self.program = os.path.join(self.master, "drive_c", "VOKANDW")
        lines = make_install(self.master, files)
        path = manifest_path(self.master)
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            for line in lines:
                f.write(json.dumps(line, separators=(",", ":")) + "\n")

    def fresh(self, name):
        """A copy of the install, its manifest naming the copy's own drive folder."""
        target = os.path.join(self.work, name)
        subprocess.run(["rm", "-rf", target], check=True)
        subprocess.run(["cp", "-a", self.master, target], check=True)
        own = manifest_path(target)
        with open(own) as f:
            text = f.read()
        with open(own, "w") as f:
            f.write(text.replace(os.path.realpath(self.master), os.path.realpath(target)))
        subprocess.run(["sync"], check=True)
        return target

    def close(self):
        subprocess.run(["rm", "-rf", self.work])


def uninstall_rounds(place, builds, rounds, env):
    """{command: [seconds]}: each build's --uninstall and rm -rf, alternating."""
    times = {name: [] for name, _ in builds}
    times["rm -rf"] = []
    for round_ in range(rounds + 1):  # the first round warms up
        for i, (name, binary) in enumerate(builds):
            prefix = place.fresh("u%d" % i)
            t = timed([binary, "--prefix", prefix, "--unattended", "--quiet", "--uninstall"],
                      env=env)
            if os.path.exists(os.path.join(prefix, "drive_c", "VOKANDW")):
                raise Failed("%s --uninstall left the program folder" % name)
            if os.path.exists(manifest_path(prefix)):
                raise Failed("%s --uninstall left the manifest" % name)
            if round_:
                times[name].append(t)
        prefix = place.fresh("rm")
        t = timed(["rm", "-rf", os.path.join(prefix, "drive_c", "VOKANDW")])
        if round_:
            times["rm -rf"].append(t)
    return times


def verify_rounds(place, builds, rounds, env):
    """{command: [seconds]}: each build's --verify, sha256sum -c and xxh128sum -c."""
    checks = [(tool + " -c", [tool, "-c", "--quiet", os.path.join(place.master, tool + ".txt")])
              for tool in ("sha256sum", "xxh128sum")]
    commands = [(name, [binary, "--prefix", place.master, "--quiet", "--verify"])
                for name, binary in builds] + checks
    times = {name: [] for name, _ in commands}
    for round_ in range(rounds + 1):
        for name, command in commands:
            t = timed(command, env=env, cwd=place.program)
            if round_:
                times[name].append(t)
    return times


def places_of(text):
    """'disk=/srv/x,tmpfs=/dev/shm' or plain folders (named by their file system)."""
    places = []
    for item in text.split(","):
        name, _, folder = item.rpartition("=")
        if not name:
            kind = subprocess.run(["stat", "-f", "-c", "%T", folder], capture_output=True,
                                  text=True).stdout.strip()
            name = "tmpfs" if kind == "tmpfs" else "disk (%s)" % kind
        places.append((name, folder))
    return places


def measure(builds, places, files=20000, rounds=7, log=print):
    """For each (name, folder) of places: {'uninstall': times, 'verify': times},
    times being {command: [seconds]} with the builds' names and the references
    'rm -rf', 'sha256sum -c', 'xxh128sum -c'. Raises Failed when a run fails."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    results = {}
    for name, folder in places:
        log("uninstall and verify of %d files on %s (%s): %d rounds of %s, rm -rf" %
            (files, name, folder, rounds, ", ".join(b for b, _ in builds)))
        place = Place(name, folder, files)
        try:
            results[name] = {"uninstall": uninstall_rounds(place, builds, rounds, env),
                             "verify": verify_rounds(place, builds, rounds, env)}
        finally:
            place.close()
    return results


def ratio_cell(times, name, reference):
    pairs = [a / b for a, b in zip(times[name], times[reference])]
    return median(times[name]) / median(times[reference]), min(pairs), max(pairs)


def table(results, builds, files):
    """Markdown: per place and work, each command's median, spread and ratio."""
    lines = []
    for place, works in results.items():
        for work, reference in (("uninstall", "rm -rf"), ("verify", "sha256sum -c")):
            times = works[work]
            refs = [reference] + (["xxh128sum -c"] if work == "verify" else [])
            lines += ["**--%s of %d files, %s**" % (work, files, place), "",
                      "| command | median | spread | " +
                      " | ".join("/ " + r for r in refs) + " |",
                      "|---|---|---|" + "---|" * len(refs)]
            for name, values in times.items():
                cells = ["%.2f (%.2f-%.2f)" % ratio_cell(times, name, r) for r in refs]
                lines.append("| %s | %.3f s | %.3f-%.3f s | %s |" % (
                    name, median(values), min(values), max(values), " | ".join(cells)))
            lines.append("")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--baseline", help="another build of the installer, in the same rounds")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=DIR",
                        help="one more build in the same rounds (each cut on its own)")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--work", default=None,
                        help="folders for the prefixes, comma-separated, each NAME=DIR or DIR "
                             "(default: the build folder, and /dev/shm)")
    args = parser.parse_args()
    builds = [("voksetup", os.path.abspath(os.path.join(args.build, "voksetup")))]
    if args.baseline:
        builds.insert(0, ("voksetup before",
                          os.path.abspath(os.path.join(args.baseline, "voksetup"))))
    for item in args.also:
        name, _, folder = item.partition("=")
        builds.insert(-1, (name, os.path.abspath(os.path.join(folder, "voksetup"))))
    where = args.work or "disk=%s%s" % (os.path.abspath(args.build),
                                        ",tmpfs=/dev/shm" if os.path.isdir("/dev/shm") else "")
    try:
        results = measure(builds, places_of(where), args.files, args.rounds)
    except Failed as e:
        sys.exit(str(e))
    print(table(results, builds, args.files))


if __name__ == "__main__":
    main()
