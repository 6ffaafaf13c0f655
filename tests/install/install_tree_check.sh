#!/usr/bin/env bash
# cmake --install of the whole build into a prefix of its own, as a non-root user installs
# it: everything lands below the prefix (the filter in lib/cups/filter, one English and
# one Chinese PPD per model of the index, the manual page, the library with its headers, tarn.pc and the CMake
# package), and the C consumer builds against it with pkg-config and find_package.
#
#   install_tree_check.sh BUILD_DIR MODELS_TSV WORK_DIR
#
# CFLAGS and LDFLAGS go to the consumer builds (a sanitized build tree needs them).
set -euo pipefail

build=$1 index=$2 work=$3
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
# Staged through DESTDIR first, so that a file meant for outside the prefix lands in the
# stage, not on the machine; then the prefix is moved into place.
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" \
  || { cat "$work/install.log"; fail "cmake --install --prefix $prefix failed"; }
outside=$(find "$stage" -mindepth 1 \( -type f -o -type l \) ! -path "$stage$prefix/*")
[ -z "$outside" ] || fail "cmake --install wrote outside the prefix $prefix: ${outside//$stage/}"
mv "$stage$prefix" "$prefix"

for f in lib/cups/filter/rastertotarn share/man/man8/rastertotarn.8 include/tarn/tarn.h; do
  [ -e "$prefix/$f" ] || fail "$f is not installed below the prefix"
done
[ -x "$prefix/lib/cups/filter/rastertotarn" ] || fail "the filter is not executable"

models=$(grep -c -v '^#' "$index")
for dir in share/ppd/tarn share/ppd/tarn/zh_CN; do
  ppds=$(find "$prefix/$dir" -maxdepth 1 -name '*.ppd' | wc -l)
  [ "$models" -eq "$ppds" ] || fail "$ppds PPDs installed in $dir for the $models models of $index"
done

pc=$(find "$prefix" -name tarn.pc)
[ -n "$pc" ] || fail "tarn.pc is not installed"
config=$(find "$prefix" -name tarnConfig.cmake)
[ -n "$config" ] || fail "the CMake package (tarnConfig.cmake) is not installed"
grep -q "^prefix=$prefix\$" "$pc" || fail "tarn.pc does not name the prefix installed to: $(head -n 1 "$pc")"

PKG_CONFIG_PATH=$(dirname "$pc") CMAKE_PREFIX_PATH=$prefix \
  "$(dirname "$0")/consumer_check.sh" "$work/consumer"
rm -rf "$work"
echo "PASS: installed below $prefix, consumer built four ways"
