#!/usr/bin/env bash
# A real print queue: starts a private cupsd (its own configuration, spool, logs and
# ServerBin in a temporary directory, listening on 127.0.0.1 at a free port), adds a queue
# with the given PPD whose device is a file, prints the PDF with lp, waits for the job
# and checks the printer stream in the file against the CUPS raster of the same document
# (made with cupsfilter and the same PPD). The job carries the option Drawer1=2, so the
# stream must end with the pulse that opens the first drawer.
#
#   cups_queue_test.sh FILTER MODELS_TSV PDF E2E_CHECK TARN_DECODE
#
# The PPD is the one e2e-check --pick-ppd chooses from the index of generated PPDs.
#
# Exit status: 0 pass, 1 fail, 77 skip (cupsd is not installed).
set -euo pipefail

filter=$1 index=$2 pdf=$3 check=$4 decode=$5
timeout_s=${TARN_E2E_TIMEOUT:-120}
. "$(dirname "$0")/private_cupsd.sh"

cupsd_require_tools cupsd lpadmin lp lpstat cupsfilter
for f in "$filter" "$index" "$pdf" "$check" "$decode"; do
  [ -e "$f" ] || { echo "FAIL: $f does not exist"; exit 1; }
done
ppd=$(bounded "$check" --pick-ppd "$index") || { echo "FAIL: no PPD to print with"; exit 1; }
echo "PPD: $ppd"

cupsd_setup "$filter"

cupsd_start "$timeout_s" || fail "cupsd did not start"
server=$cupsd_server
echo "cupsd $cupsd_pid listening on $server, working in $work"

out=$work/out/out.bin
bounded lpadmin -h "$server" -p tarn -E -v "file:$out" -P "$ppd" 2>&1 | grep -v -i "deprecated" || true
bounded lpstat -h "$server" -p tarn >/dev/null 2>&1 || fail "lpadmin did not create the queue"

request=$(bounded lp -h "$server" -d tarn -t "e2e receipt" -o Drawer1=2 "$pdf") || fail "lp failed: $request"
job=$(echo "$request" | sed -n 's/^request id is \(tarn-[0-9]*\).*/\1/p')
[ -n "$job" ] || fail "lp gave no request id: $request"
echo "$request"

cupsd_wait_job "${job#tarn-}" "$timeout_s"
[ -s "$out" ] || fail "the queue wrote no printer stream to $out"

timeout -k 5 "$timeout_s" cupsfilter -p "$ppd" -m application/vnd.cups-raster "$pdf" >"$work/reference.ras" 2>"$work/log/cupsfilter.log" \
  || { cat "$work/log/cupsfilter.log"; fail "cupsfilter could not make the reference raster"; }
bounded "$check" "$work/reference.ras" "$out" || fail "the printer stream does not match the CUPS raster"
bounded "$decode" "$out" >"$work/listing.txt" || fail "tarn-decode rejects the stream"
last=$(grep -v -e '^summary:' -e '^warning:' "$work/listing.txt" | tail -n 1)
case $last in
  *"command ESC p"*"1b 70 00 50 50"*) ;;
  *) fail "the stream does not end with the drawer pulse 1b 70 00 50 50: $last" ;;
esac
# The same job to a network printer, on a queue as the README sets one up: the raw port
# with ?snmp=false, so that CUPS's socket backend asks no supply levels of a printer that
# has no SNMP. A listener on a free loopback port plays the printer and keeps what it gets;
# it answers nothing (tarn-printer-sim, which does, is status_queue_test.sh's).
net=$work/out/net.bin
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 - "$port" "$net" <<'PY' &
import os, socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(4)
s.settimeout(120)
open(sys.argv[2] + ".ready", "w").close()
while True:  # the job's connection is the first that brings bytes
    c, _ = s.accept()
    data = b""
    while chunk := c.recv(65536):
        data += chunk
    c.close()
    if data:
        with open(sys.argv[2] + ".part", "wb") as f:
            f.write(data)
        os.rename(sys.argv[2] + ".part", sys.argv[2])
        break
PY
listener=$!
for _ in $(seq 200); do [ -e "$net.ready" ] && break; sleep 0.05; done
bounded lpadmin -h "$server" -p net -E -v "socket://127.0.0.1:$port/?snmp=false" -P "$ppd" 2>&1 | grep -v -i "deprecated" || true
request=$(bounded lp -h "$server" -d net -t "e2e receipt" -o Drawer1=2 "$pdf") || fail "lp to the network queue failed: $request"
netjob=$(echo "$request" | sed -n 's/^request id is \(net-[0-9]*\).*/\1/p')
cupsd_wait_job "${netjob#net-}" "$timeout_s"
wait "$listener" || fail "the network printer got no connection"
# The socket backend carries answers back: the filter asks the printer for its state
# first (DLE EOT 1), and this one never answers, so the job follows that one question.
{ printf '\x10\x04\x01'; cat "$out"; } >"$work/out/net-expected.bin"
cmp -s "$work/out/net-expected.bin" "$net" ||
  fail "the network printer got another stream than one status request and the file's ($(stat -c %s "$net") bytes)"
# The backend opens its SNMP socket unless told not to; its run loop names it.
loop=$(grep "\[Job ${netjob#net-}\] backendRunLoop(" "$work/log/error_log" | head -n 1)
case $loop in
  *"snmp_fd=-1"*) ;;
  *) fail "the socket backend asked by SNMP: ${loop:-no backendRunLoop line}" ;;
esac
echo "PASS: $job printed through cupsd into $(stat -c %s "$out") bytes; $netjob the same to socket://HOST:PORT/?snmp=false"
