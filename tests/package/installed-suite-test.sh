#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# installed-suite-test.sh DEB BUILD SOURCE: where the package is installed, the
# suite's Program Manager tests still pass and leave the user's own menus and
# groups as they were. The package is installed for the run (as root, where no
# voksetup package is installed yet) and removed again after; the suite runs as
# make test runs it, on its own session bus, for a user whose home holds menus
# and groups of their own.
set -eu
deb=$1
build=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)
say() { echo "installed-suite-test: $*"; }
fail() { say "$*" >&2; exit 1; }

# A machine shared with other runs of the suite can leave it out: while the
# package is installed, their buses may start its vokprogman too.
if [ -n "${VOK_NO_PACKAGE_INSTALL:-}" ]; then
    say "VOK_NO_PACKAGE_INSTALL is set: the package is not installed for the suite"; exit 0
fi
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null; then
    say "not root, or no dpkg: the package is not installed for the suite"; exit 0
fi
if dpkg-query -W -f='${Status}' voksetup 2>/dev/null | grep -q 'ok installed'; then
    say "a voksetup package is installed already: it is neither replaced nor removed"; exit 0
fi
for program in test_progman test_uninstall; do
    [ -x "$build/$program" ] || { say "no $build/$program: nothing to run"; exit 0; }
done

scratch=$(mktemp -d)
installed=
cleanup() {
    [ -z "$installed" ] || dpkg --purge voksetup >"$scratch/purge.log" 2>&1 ||
        { cat "$scratch/purge.log" >&2; say "the package could not be removed again"; }
    rm -rf "$scratch"
}
trap cleanup EXIT

# The user: a home with a group, its menu entry and merge file of their own.
home=$scratch/home
mkdir -p "$home/.local/share/vokprogman" "$home/.local/share/applications/vokprogman" \
         "$home/.local/share/desktop-directories" "$home/.config/menus/applications-merged"
cat >"$home/.local/share/vokprogman/groups.json" <<'JSON'
{"version": 3, "groups": [{"name": "Mine", "file": "", "prefix": "/home/me/.wine", "key": "Mine",
  "items": [{"title": "Mine", "commandLine": "C:\\MINE\\MINE.EXE", "prefix": "/home/me/.wine"}]}]}
JSON
printf '[Desktop Entry]\nType=Application\nName=Mine\nExec=wine mine\n' \
    >"$home/.local/share/applications/vokprogman/Mine-Mine.desktop"
printf '[Desktop Entry]\nType=Directory\nName=Mine\n' \
    >"$home/.local/share/desktop-directories/vokprogman-Mine.directory"
printf '<Menu><Name>Applications</Name></Menu>\n' \
    >"$home/.config/menus/applications-merged/vokprogman.menu"
snapshot() { (cd "$home" && find . -printf '%p\t%y\t%s\t%l\n' | sort && find . -type f -exec sha256sum {} + | sort); }
snapshot >"$scratch/before"

dpkg -i "$deb" >"$scratch/install.log" 2>&1 || { installed=yes; cat "$scratch/install.log" >&2; fail "dpkg -i failed"; }
installed=yes
[ -f /usr/share/dbus-1/services/org.vokand.dde.progman.service ] || fail "the package's service file is not installed"

code=0
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$home" QT_QPA_PLATFORM=offscreen \
    dbus-run-session --config-file="$source/tests/support/session-bus.conf" -- \
    sh -c '"$1/test_progman" --gtest_brief=1 && "$1/test_uninstall" --gtest_brief=1 --gtest_filter="UninstallRuns.*"' \
    sh "$build" >"$scratch/suite.log" 2>&1 || code=$?
[ "$code" -eq 0 ] || { tail -50 "$scratch/suite.log" >&2; fail "the Program Manager tests fail where the package is installed"; }
snapshot >"$scratch/after"
diff "$scratch/before" "$scratch/after" >&2 || fail "the suite changed the user's own folders"
say "$(grep -c '' "$scratch/suite.log") lines of test output; the user's folders unchanged"
