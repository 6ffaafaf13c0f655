#!/usr/bin/env bash
# Driverless printing from CUPS: a private tarn-printer-app with a file:// printer, a
# private cupsd with a queue made by "lpadmin -m everywhere" from the printer's own IPP
# attributes, the example receipt printed with lp. The application's printer stream must
# decode with every CRC right, carry the receipt's pages, and end with the pulse of the
# cash drawer that the printer's defaults ask for (CUPS passes the standard job
# attributes only; the printer's own defaults stand for the rest). Then CUPS's ipptool
# suites ipp-1.1.test, ipp-2.0.test and ipp-everywhere.test, with a PNG and a JPEG
# document, against the same printer: no group may fail.
#
#   cups_everywhere_test.sh TARN_PRINTER_APP PDF TARN_DECODE
#
# Exit status: 0 pass, 1 fail, 77 skip (cupsd is not installed).
set -euo pipefail

app=$1 pdf=$2 decode=$3
timeout_s=${TARN_E2E_TIMEOUT:-120}
. "$(dirname "$0")/../e2e/private_cupsd.sh"

cupsd_require_tools cupsd lpadmin lp lpstat ipptool

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-app-everywhere.XXXXXX")
app_pid=
cleanup() {
  cupsd_stop
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  [ -n "${TARN_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() { cupsd_fail "$@"; }

# The application, on a port nobody listens on.
mkdir -p "$work/app/out"
for _ in 1 2 3 4 5; do
  port=$(( 20000 + RANDOM % 40000 ))
  ss -Htln 2>/dev/null | awk '{print $4}' | grep -q ":$port\$" && continue
  "$app" server -o server-port="$port" -o spool-directory="$work/app/spool" -o state-file="$work/app/state" \
    -o log-file="$work/app/log" -o log-level=debug -o file-directory="$work/app/out" >"$work/app/server.out" 2>&1 &
  app_pid=$!
  # Ready when its own log says it listens on the port; a port that another program took
  # on one of the loopbacks meanwhile ("Unable to create listener socket") is given up.
  for _ in $(seq 100); do
    grep -q "Unable to create listener socket" "$work/app/log" 2>/dev/null && break
    grep -q "Listening for connections on 'localhost:$port'" "$work/app/log" 2>/dev/null &&
      (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break 2
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  rm -f "$work/app/log"
  app_pid=
done
[ -n "$app_pid" ] || { cat "$work/app/server.out"; echo "FAIL: tarn-printer-app did not start"; exit 1; }
bounded "$app" add -u "ipp://localhost:$port/ipp/system" -d receipt -m tr-80-ii -v "file://$work/app/out/" \
  || { echo "FAIL: the printer could not be added"; exit 1; }
cat >"$work/app/default.test" <<'TEST'
{
  OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  GROUP printer-attributes-tag
  ATTR keyword cash-drawer-1-default end
  STATUS successful-ok
}
TEST
bounded ipptool -t "ipp://localhost:$port/ipp/print/receipt" "$work/app/default.test" >/dev/null \
  || { echo "FAIL: the printer's default could not be set"; exit 1; }

# The filters run as lp: they must reach the private cupsd's tree.
chmod 755 "$work"
mkdir -p "$work/cups"
cupsd_prepare "$work/cups"
cupsd_start "$timeout_s" || fail "cupsd did not start"
server=$cupsd_server
bounded lpadmin -h "$server" -p receipt -E -v "ipp://localhost:$port/ipp/print/receipt" -m everywhere \
  || fail "lpadmin -m everywhere did not make the queue"
# cupsd writes the queue's PPD from the printer's attributes after lpadmin returns; a job
# sent before would go out unconverted.
for _ in $(seq 300); do
  [ -s "$work/cups/etc/ppd/receipt.ppd" ] && break
  sleep 0.1
done
[ -s "$work/cups/etc/ppd/receipt.ppd" ] || fail "cupsd made no PPD for the queue"
# Every size once, with the margins it prints within: CUPS names a size the printer lists
# without margins "NAME.Borderless", and the head never reaches the paper's edges.
if grep -q '^\*PageSize [^ :]*Borderless' "$work/cups/etc/ppd/receipt.ppd"; then
  fail "the driverless PPD offers borderless sizes: $(grep -m 2 '^\*PageSize [^ :]*Borderless' "$work/cups/etc/ppd/receipt.ppd")"
fi
grep -q '^\*PageSize 80x200mm' "$work/cups/etc/ppd/receipt.ppd" || fail "the driverless PPD has no 80x200mm size"

request=$(bounded lp -h "$server" -d receipt "$pdf") || fail "lp failed: $request"
job=$(echo "$request" | sed -n 's/^request id is receipt-\([0-9]*\).*/\1/p')
[ -n "$job" ] || fail "lp gave no request id: $request"
cupsd_wait_job "$job" "$timeout_s"

# The application's job is completed once all of its bytes went out.
for _ in $(seq 300); do
  grep -q '\] Completed, job-impressions-completed' "$work/app/log" && break
  sleep 0.1
done
out=$(ls "$work/app/out"/*.prn 2>/dev/null | head -n 1)
[ -n "$out" ] && [ -s "$out" ] || { tail -n 40 "$work/app/log"; fail "the application wrote no printer stream"; }
bounded "$decode" "$out" >"$work/listing.txt" || { cat "$work/listing.txt"; fail "tarn-decode rejects the stream"; }
grep -q '^summary: [1-9][0-9]* pages' "$work/listing.txt" || fail "no page in the stream: $(tail -n 1 "$work/listing.txt")"
# The job ends with the drawer pulse, then the cut of the application's default "after-job".
last=$(grep -v -e '^summary:' -e '^warning:' "$work/listing.txt" | tail -n 2 | tr '\n' '|')
case $last in
  *"command ESC p"*"1b 70 00 50 50"*"|"*"command GS V"*"1d 56 42 00"*) ;;
  *) fail "the stream does not end with the drawer pulse 1b 70 00 50 50 and the cut 1d 56 42 00: $last" ;;
esac
first=$(tail -n 1 "$work/listing.txt")

# A receipt of its own length: a PDF page 1000 mm long with a black bar down its whole
# length (no blank run the application would shorten), printed on a custom size of that
# length; it must come out at its length, not shrunk onto the default 200 mm. CUPS sends
# the roll's width rounded to whole points.
command -v gs >/dev/null || fail "ghostscript (gs) is missing"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$work/long.pdf" -c \
  "<< /PageSize [226.77 2834.65] >> setpagedevice 0 setgray 20 8 20 2818 rectfill showpage" \
  || fail "ghostscript could not make the long PDF"
rm -f "$work/app/out"/*.prn
request=$(bounded lp -h "$server" -d receipt -o media=Custom.80x1000mm "$work/long.pdf") || fail "lp failed: $request"
job=$(echo "$request" | sed -n 's/^request id is receipt-\([0-9]*\).*/\1/p')
cupsd_wait_job "$job" "$timeout_s"
for _ in $(seq 300); do
  [ "$(grep -c 'Closing device for job' "$work/app/log")" -ge 2 ] && break
  out=$(ls "$work/app/out"/*.prn 2>/dev/null | head -n 1)
  [ -n "$out" ] && [ -s "$out" ] && grep -q "\[Job 2\] Completed" "$work/app/log" && break
  sleep 0.1
done
out=$(ls "$work/app/out"/*.prn 2>/dev/null | head -n 1)
[ -n "$out" ] && [ -s "$out" ] || { tail -n 40 "$work/app/log"; fail "the application wrote no stream for the long receipt"; }
bounded "$decode" --png "$work/long.png" "$out" >"$work/long.txt" || { cat "$work/long.txt"; fail "tarn-decode rejects the long stream"; }
# The page header's rows: 1000 mm is 8000 rows at 8 a millimetre (the bar starts and ends
# 3 mm in from the page's ends).
rows=$(sed -n 's/.*page header.* \([0-9]*\) rows.*/\1/p' "$work/long.txt" | head -n 1)
[ -n "$rows" ] || rows=$(grep -o 'height [0-9]*' "$work/long.txt" | head -n 1 | cut -d' ' -f2)
[ -n "$rows" ] && [ "$rows" -ge 7600 ] && [ "$rows" -le 8100 ] ||
  { grep -m 3 "page header" "$work/long.txt"; fail "the 1000 mm receipt came out $rows rows long, not about 8000"; }
printed="receipt-$job printed driverless through cupsd and tarn-printer-app: $first; a 1000 mm receipt at $rows rows"

# CUPS's IPP conformance suites against the same printer, each with a PNG and a JPEG
# document: no group may fail. (The printer says it speaks IPP 1.1 and 2.0; ipp-2.2.test
# asks for the operations of 2.2 and is not run.)
bounded gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r203 -g576x400 -sOutputFile="$work/suite.png" \
  -c "0 setgray 0 0 300 100 rectfill showpage" || fail "ghostscript made no PNG"
bounded gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeggray -r203 -g576x400 -sOutputFile="$work/suite.jpg" \
  -c "0 setgray 0 0 300 100 rectfill showpage" || fail "ghostscript made no JPEG"
results=
for suite in ipp-1.1 ipp-2.0 ipp-everywhere; do
  for document in "$work/suite.png" "$work/suite.jpg"; do
    out=$work/$suite-${document##*.}.txt
    timeout 200 ipptool -t -f "$document" "ipp://localhost:$port/ipp/print/receipt" "$suite.test" >"$out" 2>&1 || true
    failed=$(grep -c '\[FAIL\]' "$out" || true)
    passed=$(grep -c '\[PASS\]' "$out" || true)
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ] || { cat "$out"; fail "ipptool $suite.test with ${document##*/}: $failed failed groups"; }
    results="$results $suite/${document##*.}: $passed passed,"
  done
done
echo "PASS: $printed; ipptool suites, no failed group:${results%,}"
