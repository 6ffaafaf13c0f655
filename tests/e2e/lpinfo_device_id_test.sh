#!/usr/bin/env bash
# CUPS matches a plugged-in printer to its PPD: a private cupsd offers the generated PPDs,
# English and Simplified Chinese as they are installed, and for every maker and model of
# the catalogue `lpinfo --device-id "MFG:…;MDL:…;" -m` must list that model's English PPD
# first (the PPD on the packet path; its Chinese twin, its raster PPD and the models whose
# names begin with the same letters follow).
#
#   lpinfo_device_id_test.sh PPD_DIR PPD_DIR_ZH_CN MODELS_TSV E2E_CHECK
#
# Exit status: 0 pass, 1 fail, 77 skip (cupsd is not installed).
set -euo pipefail

ppd_dir=$1 ppd_dir_zh_cn=$2 index=$3 check=$4
. "$(dirname "$0")/private_cupsd.sh"

cupsd_require_tools cupsd lpinfo
for f in "$ppd_dir" "$ppd_dir_zh_cn" "$index" "$check"; do
  [ -e "$f" ] || { echo "FAIL: $f does not exist"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-e2e-lpinfo.XXXXXX")
trap 'cupsd_stop; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
fail() { cupsd_fail "$@"; }
cupsd_prepare "$work"
cupsd_offer_ppds "$ppd_dir" "$ppd_dir_zh_cn"
cupsd_start 60 || fail "cupsd did not start"

bounded "$check" --device-ids "$index" >"$work/device-ids.tsv" || fail "e2e-check --device-ids failed"
[ -s "$work/device-ids.tsv" ] || fail "no models in $index"

# Once, before the device IDs are asked: every PPD read into cups-driverd's cache.
cupsd_list_ppds "$work/lpinfo.txt"

# first_ppd DEVICE_ID: sets first to the ppd-name of the first PPD that lpinfo lists for
# the device ID, "" when it lists none (client-error-not-found). lpinfo failing otherwise
# or not answering fails the test: that is not an answer about the device ID.
first_ppd() {
  local rc=0
  bounded lpinfo -h "$cupsd_server" --device-id "$1" -m </dev/null >"$work/lpinfo.out" 2>"$work/lpinfo.err" || rc=$?
  first=
  case $rc in
    0) first=$(head -n 1 "$work/lpinfo.out" | cut -d ' ' -f 1) ;;
    1) grep -q "client-error-not-found" "$work/lpinfo.err" ||
         fail "lpinfo --device-id \"$1\" failed: $(cat "$work/lpinfo.err")" ;;
    124 | 137) fail "lpinfo --device-id \"$1\" did not answer within $cupsd_client_timeout_s s" ;;
    *) fail "lpinfo --device-id \"$1\" failed ($rc): $(cat "$work/lpinfo.err")" ;;
  esac
}

models=0 faults=0
while IFS=$'\t' read -r device_id ppd; do
  models=$((models + 1))
  first_ppd "$device_id"
  # The same PPD may also be installed on the machine (lsb/usr/tarn/...): the English
  # PPD's file name counts, in any folder but a Chinese one.
  if [ "$(basename "$first")" != "$ppd" ] || [[ $first == *zh_CN/* ]]; then
    echo "FAIL: $device_id lists ${first:-nothing} first, not $ppd"
    faults=$((faults + 1))
  fi
done <"$work/device-ids.tsv"

[ "$faults" -eq 0 ] || fail "$faults of $models models do not get their PPD first"
echo "PASS: each of $models models gets its PPD first"
