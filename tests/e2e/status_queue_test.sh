#!/usr/bin/env bash
# The printer's state in CUPS queues: a private cupsd (private_cupsd.sh) with queues on the
# socket backend, whose printer is tarn-printer-sim, and one on a file device.
#
#   - a file: queue's stream is the filter's stream without a back channel, byte for byte;
#   - paper out: lpstat -l -p shows the reason and the message while the job waits, and the
#     printer gets nothing but status requests; with the cover opened and the paper back
#     the reason changes and the job still waits; with the cover closed the job prints
#     whole, between the status requests before it and after it;
#   - a cancel while the job waits ends it at once, and nothing of it is sent;
#   - StatusQueries=0: the printer gets the job alone, and no question;
#   - a printer that never answers (it takes the bytes and says nothing) gets its job after
#     one question, with one DEBUG line;
#   - StatusWait=1 on a printer whose paper stays out: after the minute the job ends with
#     exit status 1 and CUPS stops the queue with the reason shown, the job kept; with the
#     paper back and the queue resumed, the job prints whole.
#
#   status_queue_test.sh FILTER PPD PDF PRINTER_SIM
#
# Exit status: 0 pass, 1 fail, 77 skip (cupsd is not installed).
set -euo pipefail

filter=$1 ppd=$2 pdf=$3 sim=$4
timeout_s=${TARN_E2E_TIMEOUT:-120}
. "$(dirname "$0")/private_cupsd.sh"

cupsd_require_tools cupsd lpadmin lp lpstat cancel cupsenable cupsfilter
for f in "$filter" "$ppd" "$pdf" "$sim"; do
  [ -e "$f" ] || { echo "FAIL: $f does not exist"; exit 1; }
done

cupsd_setup "$filter"
helpers=()
trap 'for p in "${helpers[@]}"; do kill "$p" 2>/dev/null || true; done; cupsd_stop; [ -n "${TARN_E2E_KEEP:-}" ] || rm -rf "$work"' EXIT
cupsd_start 600 || fail "cupsd did not start"
server=$cupsd_server
log=$work/log/error_log
echo "cupsd $cupsd_pid listening on $server, working in $work"

# sim_start NAME ARGS...: a tarn-printer-sim of its own in $work/NAME; sets port_NAME and
# http_NAME.
sim_start() {
  local name=$1 port http
  shift
  mkdir -p "$work/$name"
  "$sim" -p 0 -a 127.0.0.1 --http 0 -m "TR-80 II" -o "$work/$name" "$@" >"$work/$name.log" 2>&1 &
  helpers+=($!)
  for _ in $(seq 100); do
    port=$(sed -n 's/^tarn-printer-sim: .* on port \([0-9]*\),.*/\1/p' "$work/$name.log" 2>/dev/null || true)
    http=$(sed -n 's|^tarn-printer-sim: page on http://[^:]*:\([0-9]*\)/$|\1|p' "$work/$name.log" 2>/dev/null || true)
    [ -n "$port" ] && [ -n "$http" ] && break
    sleep 0.1
  done
  [ -n "$port" ] && [ -n "$http" ] || fail "tarn-printer-sim $name did not start: $(cat "$work/$name.log")"
  printf -v "port_$name" %s "$port"
  printf -v "http_$name" %s "$http"
}

# web PORT METHOD PATH [FORM]: the body of the answer of the printer's web side.
web() {
  bounded python3 - "$@" <<'PY'
import http.client, sys
port, method, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
body = sys.argv[4] if len(sys.argv) > 4 else None
c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
c.request(method, path, body, {"Content-Type": "application/x-www-form-urlencoded"} if body else {})
r = c.getresponse()
sys.stdout.write(r.read().decode())
sys.exit(0 if r.status == 200 else 1)
PY
}
status_requests() { web "$1" GET /state | sed -n 's/.*"status_requests":\([0-9]*\).*/\1/p'; }
jobs_listed() { web "$1" GET /jobs.json | grep -o '"number"' | wc -l; }

queue() {
  local name=$1 uri=$2
  shift 2
  bounded lpadmin -h "$server" -p "$name" -E -v "$uri" -P "$ppd" "$@" 2>&1 | grep -v -i "deprecated" || true
  bounded lpstat -h "$server" -p "$name" >/dev/null 2>&1 || fail "lpadmin did not create the queue $name"
}
# submit QUEUE [OPTIONS...]: the job number.
submit() {
  local name=$1 request
  shift
  request=$(bounded lp -h "$server" -d "$name" "$@" "$pdf") || fail "lp failed: $request"
  echo "$request" | sed -n "s/^request id is $name-\([0-9]*\).*/\1/p"
}
printer_says() { bounded lpstat -h "$server" -l -p "$1"; }
# until_printer QUEUE PATTERN [SECONDS]: waits until lpstat -l -p shows the pattern.
until_printer() {
  local deadline=$(( SECONDS + ${3:-30} ))
  until printer_says "$1" | grep -q -E "$2"; do
    [ $SECONDS -lt $deadline ] || fail "lpstat -l -p $1 never showed /$2/: $(printer_says "$1")"
    sleep 0.3
  done
}
job_done() { grep -q "\[Job $1\] Job completed" "$log"; }

echo "== a file: queue's stream is the filter's without a back channel"
queue file "file:$work/out/file.bin"
job=$(submit file)
cupsd_wait_job "$job" "$timeout_s"
reference=$work/out/file.bin
bounded cupsfilter -p "$ppd" -m application/vnd.cups-raster "$pdf" >"$work/job.ras" 2>"$work/cupsfilter.log" \
  || fail "cupsfilter could not make the raster: $(cat "$work/cupsfilter.log")"
PPD=$ppd bounded "$filter" 1 tester title 1 "" "$work/job.ras" >"$work/direct.bin" 2>"$work/direct.log" \
  || fail "the filter failed on its own: $(tail -n 3 "$work/direct.log")"
cmp -s "$reference" "$work/direct.bin" || fail "the file: queue's stream differs from the filter's own"
echo "file: queue: $(stat -c %s "$reference") bytes, the filter's own stream"

# The sim's job NAME: the status requests before it, the job, the requests after it.
whole_between_requests() {
  bounded python3 - "$work/$1/0001.bin" "$reference" <<'PY' || fail "$1 did not get the job whole between status requests"
import re, sys
got, job = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
at = got.find(job)
ok = at >= 0 and re.fullmatch(rb"(\x10\x04[\x01\x02\x04])+", got[:at]) and got[at + len(job):] == b"\x10\x04\x01\x10\x04\x02\x10\x04\x04"
sys.exit(0 if ok else 1)
PY
}

echo "== StatusWait=1 with the paper out for good: the job ends after the minute and the queue stops"
sim_start stuck --paper out
queue stuck "socket://127.0.0.1:$port_stuck"
stuck_job=$(submit stuck -o StatusWait=1)
stuck_started=$SECONDS

echo "== paper out: the job waits with nothing but status requests sent"
sim_start paper --paper out
queue paper "socket://127.0.0.1:$port_paper"
job=$(submit paper)
until_printer paper "Alerts:.*media-empty-error" "$timeout_s"
printer_says paper | grep -q "Paper out: load paper to go on" || fail "lpstat -l -p shows no message: $(printer_says paper)"
asked=$(status_requests "$http_paper")
sleep 4
[ "$(status_requests "$http_paper")" -gt "$asked" ] || fail "the printer is not asked again while the job waits"
[ "$(jobs_listed "$http_paper")" -eq 0 ] || fail "the printer got more than status requests: $(web "$http_paper" GET /jobs.json)"
job_done "$job" && fail "the job printed with the paper out"
echo "paper out: $(printer_says paper | grep Alerts:), $(status_requests "$http_paper") status requests"

echo "== the paper back, the cover open: still waiting, for the cover now"
web "$http_paper" POST /state "paper=ok&cover=open" >/dev/null || fail "the state was not set"
until_printer paper "Alerts:.*cover-open-report"
printer_says paper | grep -q "media-empty-error" && fail "media-empty-error stays with the paper back: $(printer_says paper)"
printer_says paper | grep -q "Cover open: close the cover to go on" || fail "no message for the cover: $(printer_says paper)"
sleep 1
job_done "$job" && fail "the job printed with the cover open"

echo "== the cover closed: the job prints whole"
web "$http_paper" POST /state "cover=closed" >/dev/null || fail "the state was not set"
cupsd_wait_job "$job" "$timeout_s"
until_printer paper "Alerts: none"
for _ in $(seq 100); do [ "$(jobs_listed "$http_paper")" -eq 1 ] && break; sleep 0.1; done
whole_between_requests paper
echo "paper back: printed $(stat -c %s "$work/paper/0001.bin") bytes, $(printer_says paper | grep Alerts:)"

echo "== a cancel while the job waits ends it at once"
sim_start cover --cover open
queue cover "socket://127.0.0.1:$port_cover"
job=$(submit cover -o Drawer1=1)
until_printer cover "Alerts:.*cover-open-report" "$timeout_s"
bounded cancel -h "$server" "cover-$job"
deadline=$(( SECONDS + 5 ))
until grep -q "\[Job $job\] Job canceled" "$log"; do
  [ $SECONDS -lt $deadline ] || fail "the cancelled job did not end within 5 s"
  sleep 0.1
done
sleep 1
[ "$(jobs_listed "$http_cover")" -eq 0 ] || fail "the cancelled job sent more than status requests: $(web "$http_cover" GET /jobs.json)"
grep -q "\[Job $job\] Cancelled while waiting for the printer" "$log" || fail "the filter did not end the wait for the cancel"
echo "cancelled while waiting: nothing of the job was sent"

echo "== StatusQueries=0: the job alone"
sim_start quiet
queue quiet "socket://127.0.0.1:$port_quiet" -o StatusQueries=0
job=$(submit quiet)
cupsd_wait_job "$job" "$timeout_s"
for _ in $(seq 100); do [ "$(jobs_listed "$http_quiet")" -eq 1 ] && break; sleep 0.1; done
cmp -s "$work/quiet/0001.bin" "$reference" || fail "with StatusQueries=0 the printer did not get the job alone"
[ "$(status_requests "$http_quiet")" -eq 0 ] || fail "with StatusQueries=0 the printer was asked"
echo "StatusQueries=0: the printer got the job alone"

echo "== a printer that never answers gets its job after one question"
bounded python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()' >"$work/silent.port"
silent_port=$(cat "$work/silent.port")
python3 - "$silent_port" "$work/silent.bin" <<'PY' &
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(1)
s.settimeout(300)
c, _ = s.accept()
data = b""
while True:
    b = c.recv(65536)
    if not b:
        break
    data += b
open(sys.argv[2], "wb").write(data)
PY
helpers+=($!)
sleep 0.5
queue silent "socket://127.0.0.1:$silent_port"
job=$(submit silent)
silent_started=$SECONDS
cupsd_wait_job "$job" "$timeout_s"
grep -q "\[Job $job\] The printer gave no status within" "$log" || fail "no DEBUG line for the silent printer"
for _ in $(seq 100); do [ -s "$work/silent.bin" ] && break; sleep 0.1; done
bounded python3 - "$work/silent.bin" "$reference" <<'PY' || fail "the silent printer did not get one question and the job"
import sys
got, job = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
sys.exit(0 if got == b"\x10\x04\x01" + job else 1)
PY
echo "silent printer: printed after $(( SECONDS - silent_started )) s, one question"

echo "== the paper out for good: the queue stops after StatusWait"
until grep -q "\[Job $stuck_job\] Job stopped" "$log"; do
  [ $(( SECONDS - stuck_started )) -lt 150 ] || fail "the job waiting for paper did not end within 150 s"
  job_done "$stuck_job" && fail "the job printed with the paper out"
  sleep 0.5
done
waited=$(( SECONDS - stuck_started ))
[ "$waited" -ge 55 ] || fail "the job ended after $waited s, before its minute"
grep -q "\[Job $stuck_job\] PID [0-9]* (.*rastertotarn) stopped with status 1" "$log" ||
  fail "the filter did not end with status 1: $(grep "\[Job $stuck_job\]" "$log" | grep -i "status" | tail -n 3)"
grep -q "\[Job $stuck_job\] .*Paper out: the printer could not print for 1 minute" "$log" || fail "no ERROR line for the paper"
printer_says stuck | grep -q "disabled" || fail "the queue was not stopped: $(printer_says stuck)"
printer_says stuck | grep -q "Alerts:.*media-empty-error.*paused" || fail "the stopped queue shows no reason: $(printer_says stuck)"
[ "$(jobs_listed "$http_stuck")" -eq 0 ] || fail "the printer without paper got the job"
bounded lpstat -h "$server" -W not-completed -o stuck | grep -q "^stuck-$stuck_job " || fail "the job did not stay queued"
echo "paper out for good: stopped after $waited s, $(printer_says stuck | grep Alerts:)"

echo "== paper loaded and the queue resumed: the job prints whole"
web "$http_stuck" POST /state "paper=ok" >/dev/null || fail "the state was not set"
bounded cupsenable -h "$server" stuck
# (cupsd_wait_job would take the first run's stop for this one's)
deadline=$(( SECONDS + timeout_s ))
until job_done "$stuck_job"; do
  [ $SECONDS -lt $deadline ] || fail "the resumed job did not complete within $timeout_s s"
  sleep 0.2
done
for _ in $(seq 100); do [ "$(jobs_listed "$http_stuck")" -eq 1 ] && break; sleep 0.1; done
whole_between_requests stuck
until_printer stuck "Alerts: none"

echo "PASS: the printer's state in CUPS queues"
