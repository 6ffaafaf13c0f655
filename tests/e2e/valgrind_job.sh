#!/usr/bin/env bash
# A real job under valgrind: the example document made into CUPS raster by CUPS's own
# filter chain (cupsfilter) with the end-to-end PPD, then the filter, built without the
# sanitizers, on it with start and end actions. valgrind must report no error and no leak,
# and the printer stream must carry the raster.
#
#   valgrind_job.sh FILTER MODELS_TSV PDF E2E_CHECK
set -euo pipefail

filter=$1 index=$2 pdf=$3 check=$4
PATH=$PATH:/usr/sbin
work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-valgrind.XXXXXX")
trap 'rm -rf "$work"' EXIT

ppd=$(timeout 30 "$check" --pick-ppd "$index")
timeout 120 cupsfilter -p "$ppd" -m application/vnd.cups-raster "$pdf" >"$work/job.ras" 2>"$work/cupsfilter.log" ||
  { cat "$work/cupsfilter.log"; echo "FAIL: cupsfilter could not make the raster"; exit 1; }
if ! PPD=$ppd timeout 300 valgrind --quiet --error-exitcode=1 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --track-fds=yes --log-file="$work/valgrind.log" \
  "$filter" 42 alice receipt 1 "Drawer1=2 BeepControl=1 BeepRepeat=2" "$work/job.ras" \
  >"$work/out.bin" 2>"$work/filter.log"; then
  cat "$work/valgrind.log"
  tail -n 5 "$work/filter.log"
  echo "FAIL: valgrind reports errors, or the filter failed"
  exit 1
fi
timeout 30 "$check" "$work/job.ras" "$work/out.bin" || { echo "FAIL: the printer stream does not carry the raster"; exit 1; }
echo "PASS: valgrind finds nothing in a job of $(stat -c %s "$work/job.ras") raster bytes"
