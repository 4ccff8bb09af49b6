#!/usr/bin/env bash
# deb-test.sh BUILD SOURCE: builds the .deb from the build folder, lists it, unpacks it into a
# scratch folder and runs the unpacked voksetup --version.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "deb-test: $*" >&2; exit 1; }

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/voksetup_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no voksetup_*.deb in $scratch/out"

dpkg-deb -c "$deb" >"$scratch/contents"
for file in ./usr/bin/voksetup ./usr/bin/vokprogman \
            ./usr/share/dbus-1/services/org.vokand.dde.progman.service \
            ./usr/share/doc/voksetup/README.md ./usr/share/doc/voksetup/progman.md; do
    grep -q " $file\$" "$scratch/contents" || fail "$file is not in the package"
done
for page in "$source"/docs/man/*.1; do
    [ -e "$page" ] || continue
    grep -q " ./usr/share/man/man1/$(basename "$page")\$" "$scratch/contents" ||
        fail "man page $(basename "$page") is not in the package"
done

info=$(dpkg-deb -I "$deb")
echo "$info" | grep -q '^ Depends:.*libqt6widgets6' || fail "Qt is not a dependency"
echo "$info" | grep -q '^ Depends:.*libzip4' || fail "libzip is not a dependency"
echo "$info" | grep -q '^ Recommends:.*wine' || fail "wine is not recommended"
echo "$info" | grep -q '^ Recommends:.*dosbox' || fail "dosbox is not recommended"

dpkg -x "$deb" "$scratch/root"
grep -qx 'Exec=/usr/bin/vokprogman' "$scratch/root/usr/share/dbus-1/services/org.vokand.dde.progman.service" ||
    fail "the service file does not name the installed vokprogman"
version=$("$scratch/root/usr/bin/voksetup" --version) || fail "the unpacked voksetup --version failed"
echo "$version" | grep -q . || fail "voksetup --version printed nothing"
"$scratch/root/usr/bin/vokprogman" --help >/dev/null || fail "the unpacked vokprogman --help failed"
echo "deb-test: $(basename "$deb") ($(wc -l <"$scratch/contents") entries): $version"
