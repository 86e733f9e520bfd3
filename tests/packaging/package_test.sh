#!/usr/bin/env bash
# Builds the Debian package of a finished build, unpacks it into a temporary root
# and checks that the programs, the view library, the desktop entry and the icon
# are where a user's system expects them, and that the installed programs run.
#
# Usage: package_test.sh BUILD_DIR
set -euo pipefail

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
packages=("$work"/package/*.deb)
[ "${#packages[@]}" -eq 1 ] || { echo "expected one package, found ${#packages[@]}"; exit 1; }
deb=${packages[0]}

fail() { echo "FAIL: $*"; exit 1; }

# The package's own description of itself.
[ "$(dpkg-deb -f "$deb" Package)" = corvane-recovery ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "Qt 6 is not a dependency"

root=$work/root
dpkg -x "$deb" "$root"
for file in usr/bin/corvane-quarantine usr/bin/corvane-recover usr/lib/corvane-recovery/corvane-recovery \
            usr/lib/corvane-recovery/libcorvane_recovery_view.so \
            usr/share/applications/corvane-recovery.desktop \
            usr/share/icons/hicolor/scalable/apps/corvane-recovery.svg; do
  [ -f "$root/$file" ] || fail "missing $file"
done
[ -L "$root/usr/bin/corvane-recovery" ] || fail "bin/corvane-recovery is not a link"
[ "$(readlink "$root/usr/bin/corvane-recovery")" = ../lib/corvane-recovery/corvane-recovery ] ||
  fail "bin/corvane-recovery links elsewhere"
grep -qx 'Exec=corvane-recovery' "$root/usr/share/applications/corvane-recovery.desktop" ||
  fail "desktop entry does not start corvane-recovery"

# Started through the link without a display, the window's program must find its
# view library (else it prints the toolkit line) and then ask for a desktop.
expected="A graphical desktop is required to run corvane-recovery. Nothing was scanned."
set +e
output=$(env -i PATH=/usr/bin:/bin "$root/usr/bin/corvane-recovery")
status=$?
set -e
[ "$status" -eq 1 ] || fail "corvane-recovery exit status $status"
[ "$output" = "$expected" ] || fail "corvane-recovery printed: $output"

"$root/usr/bin/corvane-quarantine" --help >/dev/null || fail "corvane-quarantine --help"
"$root/usr/bin/corvane-recover" --help >/dev/null || fail "corvane-recover --help"
echo "package ok: $(basename "$deb")"
