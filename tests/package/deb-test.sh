#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# deb-test.sh BUILD SOURCE [release|sanitized]: builds the .deb from the build folder and checks it
# as Debian and a user meet it: lintian (pedantic) finds no error or warning and
# none of the hardening and stripping tags; the package holds its copyright,
# changelog and compressed man pages; the links of the installed docs resolve
# where they are installed; the installed docs send nobody to the sources and the
# man pages name installed places. Then the unpacked package installs its own two
# sample disks with the command its README shows, for a plain user with a fresh
# home: the packaged vokprogman, started by that user's session bus, keeps the group.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
kind=${3:-release}
scratch=$(mktemp -d)
trap '[ -n "${VOK_KEEP:-}" ] || rm -rf "$scratch"' EXIT
# The plain user's run reads the unpacked package and the media from here.
chmod 755 "$scratch"
fail() { echo "deb-test: $*" >&2; exit 1; }

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/voksetup_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no voksetup_*.deb in $scratch/out"

# --- lintian --------------------------------------------------------------------------
if command -v lintian >/dev/null; then
    lintian --pedantic --display-info --fail-on none "$deb" >"$scratch/lintian" 2>"$scratch/lintian.err" ||
        { cat "$scratch/lintian.err" >&2; fail "lintian did not run through"; }
    cat "$scratch/lintian"
    unwanted='^[EW]: |: (hardening-no-[a-z]+|binary-has-unneeded-section) '
    if [ "$kind" = sanitized ]; then
        echo "deb-test: a sanitizer build: its binaries carry no hardening flags"
        unwanted='^[EW]: '
    fi
    if grep -E "$unwanted" "$scratch/lintian" >&2; then
        fail "lintian tags above"
    fi
else
    echo "deb-test: lintian is not installed; the package is not checked by it"
fi

# --- contents ---------------------------------------------------------------------------
dpkg-deb -c "$deb" >"$scratch/contents"
doc=./usr/share/doc/voksetup
for file in ./usr/bin/voksetup ./usr/bin/vokprogman \
            ./usr/share/dbus-1/services/org.vokand.dde.progman.service \
            $doc/README.md $doc/user-guide.md $doc/progman.md $doc/copyright $doc/changelog.Debian.gz; do
    grep -q " $file\$" "$scratch/contents" || fail "$file is not in the package"
done
for page in "$source"/docs/man/*.1; do
    [ -e "$page" ] || continue
    grep -q " ./usr/share/man/man1/$(basename "$page").gz\$" "$scratch/contents" ||
        fail "man page $(basename "$page") is not in the package, compressed"
done
# The two sample disks, built with the package, as documents (never executable).
for file in disk1/VOKANDW.EXE disk1/B-HELP.ZIP disk2/HOBELW.EXE disk2/KD.EXE; do
    grep -q "^-rw-r--r-- .* $doc/examples/media/$file\$" "$scratch/contents" ||
        fail "$doc/examples/media/$file is not in the package as a document"
done
# The developers' pages stay in the sources.
for file in architecture.md performance.md; do
    ! grep -q " $doc/$file\$" "$scratch/contents" || fail "$doc/$file is in the package"
done

info=$(dpkg-deb -I "$deb")
echo "$info" | grep -q '^ Depends:.*libqt6widgets6' || fail "Qt is not a dependency"
echo "$info" | grep -q '^ Depends:.*libzip4' || fail "libzip is not a dependency"
echo "$info" | grep -q '^ Depends:.*libc6' || fail "libc is not a dependency"
echo "$info" | grep -q '^ Recommends:.*wine' || fail "wine is not recommended"
echo "$info" | grep -q '^ Recommends:.*dosbox' || fail "dosbox is not recommended"

root=$scratch/root
dpkg -x "$deb" "$root"
grep -qx 'Exec=/usr/bin/vokprogman' "$root/usr/share/dbus-1/services/org.vokand.dde.progman.service" ||
    fail "the service file does not name the installed vokprogman"

# Every relative link of the installed docs names a file that is installed.
for page in "$root"/usr/share/doc/voksetup/*.md; do
    grep -o '](\([^)#]*\)' "$page" | sed 's/^](//' | while read -r target; do
        case $target in http://* | https://* | mailto:* | '') continue ;; esac
        [ -e "$(dirname "$page")/$target" ] || fail "$(basename "$page"): the link $target does not resolve"
    done
done
# Nothing the installed docs tell a user to run is left in the sources only.
if grep -nE 'make (run|test)|tools/|build/' "$root"/usr/share/doc/voksetup/*.md \
        "$root"/usr/share/doc/voksetup/examples/*.responses; then
    fail "the installed docs speak of the sources"
fi
# Every installed place the man pages name is in the package.
for place in $(zcat "$root"/usr/share/man/man1/*.1.gz | grep -o '/usr/share/doc/voksetup[^ ,;]*' |
                   sed 's/[.]$//' | sort -u); do
    [ -e "$root$place" ] || fail "a man page names $place, which the package lacks"
done

version=$("$root/usr/bin/voksetup" --version) || fail "the unpacked voksetup --version failed"
echo "$version" | grep -q . || fail "voksetup --version printed nothing"
"$root/usr/bin/vokprogman" --version | grep -qx "vokprogman ${version#voksetup }" ||
    fail "vokprogman --version does not name the package's version"

# --- a plain user installs the sample media ---------------------------------------------
# With the one command the installed README shows, from the packaged disks.
readme_command=$(grep -E "^    voksetup --drive A:=/usr/share/doc/voksetup/examples/media/disk1 " \
                     "$root/usr/share/doc/voksetup/README.md" | head -1 | sed 's/^    voksetup //')
[ -n "$readme_command" ] || fail "the installed README shows no command that installs the sample disks"
eval "readme_words=($readme_command)"
readme_words=("${readme_words[@]//\/usr\/share\/doc/$root/usr/share/doc}")
home=$scratch/home
mkdir -p "$home/.local/share/dbus-1/services"
# The user's session bus starts the unpacked vokprogman as it would start the
# installed one.
sed "s|^Exec=/usr/bin/|Exec=$root/usr/bin/|" "$root/usr/share/dbus-1/services/org.vokand.dde.progman.service" \
    >"$home/.local/share/dbus-1/services/org.vokand.dde.progman.service"
as_user=()
sanitizer_env=()
if [ "$kind" = sanitized ]; then
    # The sanitizers' reports go where the sanitizer run collects them, which
    # the user running the suite owns.
    for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
        if [ -n "${!name:-}" ]; then sanitizer_env+=("$name=${!name}"); fi
    done
elif [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$home"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
code=0
"${as_user[@]}" env -i "${sanitizer_env[@]}" HOME="$home" XDG_DATA_HOME="$home/.local/share" \
    XDG_CONFIG_HOME="$home/.config" PATH="$root/usr/bin:/usr/bin:/bin" QT_QPA_PLATFORM=offscreen \
    dbus-run-session -- voksetup --unattended --log "$home/install.log" "${readme_words[@]}" \
    >"$scratch/run.out" 2>&1 || code=$?
[ "$code" -eq 0 ] || { cat "$scratch/run.out" >&2; fail "the plain user's install ended with $code"; }
prefix=$home/.local/share/voksetup/prefix
[ -f "$prefix/drive_c/VOKANDW/VOKANDW.EXE" ] || fail "the user's fresh prefix holds no VOKANDW.EXE"
[ -f "$prefix/drive_c/VOKANDW/HOBELW.EXE" ] || fail "the second sample disk was not installed"
[ "$(stat -c %U "$prefix/drive_c/VOKANDW/VOKANDW.EXE")" = "$(stat -c %U "$home")" ] ||
    fail "the installed files do not belong to the user"
grep -q '"execute":"\[CreateGroup(VokandWIN' "$home/install.log" || fail "no CreateGroup in the log"
# Each item's show-group command names the group, and the Program Manager takes it.
grep -q '"execute":"\[ShowGroup(VokandWIN, 1)\]","result":"ok"' "$home/install.log" ||
    fail "no show-group command of the group VokandWIN taken"
! grep '"execute":"\[ShowGroup[^"]*","result":"refused"' "$home/install.log" ||
    fail "the Program Manager refused a show-group command"
# A first install's refused ReplaceItem is expected: nothing is said of it.
grep -q '"execute":"\[ReplaceItem(VokandWIN)\]","result":"refused"' "$home/install.log" ||
    fail "the first install's ReplaceItem was not refused"
! grep 'Program Manager request' "$scratch/run.out" || fail "an expected refusal was said"
grep -q '"name": *"VokandWIN"' "$home/.local/share/vokprogman/groups.json" ||
    fail "the packaged vokprogman keeps no group VokandWIN"
[ -f "$home/.local/share/applications/vokprogman/VokandWIN-VokandWIN.desktop" ] ||
    fail "the packaged vokprogman wrote no menu entry"
echo "deb-test: $(basename "$deb") ($(wc -l <"$scratch/contents") entries): $version; $(tail -1 "$scratch/run.out")"

# --- the suite where the package is installed ------------------------------------------
"$source/tests/package/installed-suite-test.sh" "$deb" "$build" "$source" ||
    fail "the suite where the package is installed"
