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
skip=77
timeout_s=${TARN_E2E_TIMEOUT:-120}
# Every client command runs under a time limit, so a wedged cupsd or filter fails the test
# instead of hanging it, and the EXIT trap still stops cupsd.
client_timeout_s=30
bounded() { timeout -k 5 "$client_timeout_s" "$@"; }

for tool in cupsd lpadmin lp lpstat cupsfilter; do
  if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
    echo "SKIP: $tool is not installed, cupsd cannot run here"
    exit $skip
  fi
done
PATH=$PATH:/usr/sbin
for f in "$filter" "$index" "$pdf" "$check" "$decode"; do
  [ -e "$f" ] || { echo "FAIL: $f does not exist"; exit 1; }
done
ppd=$(bounded "$check" --pick-ppd "$index") || { echo "FAIL: no PPD to print with"; exit 1; }
echo "PPD: $ppd"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-e2e-queue.XXXXXX")
cupsd_pid=
cleanup() {
  if [ -n "$cupsd_pid" ] && kill -0 "$cupsd_pid" 2>/dev/null; then
    kill "$cupsd_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  [ -n "${TARN_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() {
  echo "FAIL: $*"
  if [ -f "$work/log/error_log" ]; then
    echo "--- cupsd error_log (last 60 lines) ---"
    tail -n 60 "$work/log/error_log"
  fi
  exit 1
}

# The filters run as the user cupsd names (lp when it runs as root): they must be able to
# reach the ServerBin and temporary directories.
chmod 755 "$work"
mkdir -p "$work"/{etc/ppd,bin/filter,bin/backend,spool,tmp,log,cache,state,out}
chmod 755 "$work"/{bin,bin/filter,bin/backend,log,out}
chmod 1777 "$work/tmp"
serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
for dir in filter backend; do
  for f in "$serverbin/$dir"/*; do
    [ -e "$f" ] && ln -s "$f" "$work/bin/$dir/"
  done
done
for dir in cgi-bin daemon driver monitor notifier; do
  [ -e "$serverbin/$dir" ] && ln -s "$serverbin/$dir" "$work/bin/$dir"
done
# cupsd refuses filters that others may write to and, when it runs as root, filters not
# owned by root: a copy made by whoever runs the test, mode 755, passes both checks.
install -m 755 "$filter" "$work/bin/filter/rastertotarn"

user_line=
if [ "$(id -u)" -eq 0 ] && id lp >/dev/null 2>&1; then
  user_line="User lp"
fi
cat > "$work/etc/cups-files.conf" <<CONF
ServerRoot $work/etc
ServerBin $work/bin
DataDir /usr/share/cups
RequestRoot $work/spool
TempDir $work/tmp
CacheDir $work/cache
StateDir $work/state
ErrorLog $work/log/error_log
AccessLog $work/log/access_log
PageLog $work/log/page_log
FileDevice Yes
$user_line
CONF

start_cupsd() {
  local port=$1
  cat > "$work/etc/cupsd.conf" <<CONF
LogLevel debug
Listen 127.0.0.1:$port
Browsing No
WebInterface No
DefaultAuthType None
DefaultEncryption Never
ErrorPolicy abort-job
MaxJobTime $timeout_s
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cupsd -f -c "$work/etc/cupsd.conf" -s "$work/etc/cups-files.conf" \
    >"$work/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  local ready_by=$(( SECONDS + 15 ))
  while [ $SECONDS -lt $ready_by ]; do
    kill -0 "$cupsd_pid" 2>/dev/null || { cupsd_pid=; return 1; }
    if timeout -k 1 2 lpstat -h "127.0.0.1:$port" -r 2>/dev/null | grep -q "is running"; then
      return 0
    fi
    sleep 0.1
  done
  kill "$cupsd_pid" 2>/dev/null || true
  wait "$cupsd_pid" 2>/dev/null || true
  cupsd_pid=
  return 1
}

port=
for _ in 1 2 3 4 5; do
  candidate=$(( 20000 + RANDOM % 40000 ))
  if ss -Htln 2>/dev/null | awk '{print $4}' | grep -q ":$candidate\$"; then
    continue
  fi
  if start_cupsd "$candidate"; then
    port=$candidate
    break
  fi
done
if [ -z "$port" ]; then
  cat "$work/log/cupsd.out" 2>/dev/null || true
  fail "cupsd did not start"
fi
server=127.0.0.1:$port
echo "cupsd $cupsd_pid listening on $server, working in $work"

out=$work/out/out.bin
bounded lpadmin -h "$server" -p tarn -E -v "file:$out" -P "$ppd" 2>&1 | grep -v -i "deprecated" || true
bounded lpstat -h "$server" -p tarn >/dev/null 2>&1 || fail "lpadmin did not create the queue"

request=$(bounded lp -h "$server" -d tarn -t "e2e receipt" -o Drawer1=2 "$pdf") || fail "lp failed: $request"
job=$(echo "$request" | sed -n 's/^request id is \(tarn-[0-9]*\).*/\1/p')
[ -n "$job" ] || fail "lp gave no request id: $request"
echo "$request"

deadline=$(( SECONDS + timeout_s ))
job_number=${job#tarn-}
until grep -q "\[Job $job_number\] Job completed" "$work/log/error_log"; do
  if grep -E -q "\[Job $job_number\] (Job stopped|Job aborted|Job canceled)" "$work/log/error_log"; then
    fail "job $job did not complete: $(grep -E "^E .*\[Job $job_number\]" "$work/log/error_log" | head -n 5)"
  fi
  [ $SECONDS -lt $deadline ] || fail "job $job not completed within $timeout_s s"
  kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd ended while printing"
  sleep 0.2
done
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
echo "PASS: $job printed through cupsd into $(stat -c %s "$out") bytes"
