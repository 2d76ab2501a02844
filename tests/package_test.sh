#!/usr/bin/env bash
# Builds the Debian package in BUILD_DIR, unpacks it into a scratch root and runs the installed
# program on the sample schema; checks the package's metadata and its manual page.
#   tests/package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/engine-schema_*.deb)
dpkg-deb --field "$deb" Package Version Section Depends Maintainer > "$scratch/fields"
grep -qx 'Package: engine-schema' "$scratch/fields"
grep -qx "Version: $(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$source/CMakeLists.txt")" "$scratch/fields"
grep -q '^Depends: .*libc6' "$scratch/fields"
! grep -q 'libstdc++' "$scratch/fields"  # the C++ runtime is linked in

dpkg-deb -x "$deb" "$scratch/root"
test -x "$scratch/root/usr/bin/engine-schema"
zcat "$scratch/root/usr/share/man/man1/engine-schema.1.gz" | grep -q '^\.SH DIAGNOSTICS'

got=$(cd "$source/examples" && "$scratch/root/usr/bin/engine-schema")
expected=$(cd "$source/examples" && "$build/engine-schema")
[[ $got == "$expected" && $got == "The total sum is: "* ]]
echo "package: $(basename "$deb") installs and prints: $got"
