#!/usr/bin/env bash
# Builds the C consumer (consumer/) against an installed libtarn in four ways and runs
# each: with pkg-config, linking libtarn.so and libtarn.a (pkg-config --static), and with
# find_package(tarn), linking tarn::tarn and tarn::tarn_static. The shared builds must
# load libtarn.so.0, the static ones must not.
#
#   consumer_check.sh WORK_DIR
#
# Finds libtarn as a user's build would: through PKG_CONFIG_PATH and CMAKE_PREFIX_PATH
# when set, else in the system's directories. CC, CFLAGS and LDFLAGS are honoured.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/consumer" && pwd)
work=$1
cc=${CC:-cc}
read -r -a cflags <<<"${CFLAGS:-}"
read -r -a ldflags <<<"${LDFLAGS:-}"
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# check_run NAME PROGRAM shared|static
check_run() {
  local name=$1 program=$2 kind=$3 output
  output=$("$program") || fail "$name: the consumer failed: $output"
  case $output in "consumer ok: TR-80, "*) ;; *) fail "$name: unexpected output: $output" ;; esac
  # The list is taken whole first: under pipefail, grep -q quitting early can fail ldd
  # with SIGPIPE and the test with it.
  local libraries
  libraries=$(ldd "$program") || fail "$name: ldd failed"
  if grep -q 'libtarn\.so\.0' <<<"$libraries"; then
    [ "$kind" = shared ] || fail "$name: linked libtarn.a but loads libtarn.so.0"
  else
    [ "$kind" = static ] || fail "$name: linked libtarn.so but does not load libtarn.so.0"
  fi
  echo "ok: $name: $output"
}

pkg-config --exists tarn || fail "pkg-config does not know tarn (PKG_CONFIG_PATH=${PKG_CONFIG_PATH:-})"
read -r -a pc_cflags <<<"$(pkg-config --cflags tarn)"
read -r -a pc_libs <<<"$(pkg-config --libs tarn)"
read -r -a pc_static_libs <<<"$(pkg-config --static --libs tarn)"
libdir=$(pkg-config --variable=libdir tarn)

# Shared: run without LD_LIBRARY_PATH, so a prefix outside the loader's path needs the rpath.
"$cc" "${cflags[@]}" "${pc_cflags[@]}" -o "$work/pc-shared" "$source_dir/consumer.c" \
  "${ldflags[@]}" "${pc_libs[@]}" "-Wl,-rpath,$libdir"
check_run "pkg-config, libtarn.so" "$work/pc-shared" shared

# Static: -l:libtarn.a picks the archive beside the shared library; Libs.private brings
# the C++ runtime.
static_libs=()
for flag in "${pc_static_libs[@]}"; do
  [ "$flag" = -ltarn ] && flag=-l:libtarn.a
  static_libs+=("$flag")
done
"$cc" "${cflags[@]}" "${pc_cflags[@]}" -o "$work/pc-static" "$source_dir/consumer.c" \
  "${ldflags[@]}" "${static_libs[@]}"
check_run "pkg-config --static, libtarn.a" "$work/pc-static" static

for kind in shared static; do
  static=OFF
  [ "$kind" = static ] && static=ON
  cmake -S "$source_dir" -B "$work/cmake-$kind" -DTARN_STATIC=$static \
    -DCMAKE_C_FLAGS="${CFLAGS:-}" -DCMAKE_EXE_LINKER_FLAGS="${LDFLAGS:-}" >"$work/cmake-$kind.log" 2>&1 \
    || { cat "$work/cmake-$kind.log" >&2; fail "find_package(tarn): configuring the consumer failed"; }
  cmake --build "$work/cmake-$kind" >>"$work/cmake-$kind.log" 2>&1 \
    || { cat "$work/cmake-$kind.log" >&2; fail "find_package(tarn): building the $kind consumer failed"; }
  check_run "find_package(tarn), tarn::tarn$([ $kind = static ] && echo _static)" \
    "$work/cmake-$kind/consumer" "$kind"
done
