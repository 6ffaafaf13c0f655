#!/usr/bin/env bash
# Load: a private cupsd (see private_cupsd.sh) with four queues of the same PPD takes 32 jobs
# submitted at once, eight per queue, each a CUPS raster of its own. Every job must
# complete, and every job's printer stream must carry exactly its own raster. A backend
# of the test's own keeps each job's stream in a file named after the job.
#
#   cups_load_test.sh FILTER MODELS_TSV E2E_CHECK
#
# Exit status: 0 pass, 1 fail, 77 skip (cupsd is not installed).
set -euo pipefail

filter=$1 index=$2 check=$3
timeout_s=${TARN_E2E_TIMEOUT:-60}
jobs_total=32
queues=4
. "$(dirname "$0")/private_cupsd.sh"

cupsd_require_tools cupsd lpadmin lp lpstat
for f in "$filter" "$index" "$check"; do
  [ -e "$f" ] || { echo "FAIL: $f does not exist"; exit 1; }
done
ppd=$(bounded "$check" --pick-ppd "$index") || { echo "FAIL: no PPD to print with"; exit 1; }

cupsd_setup "$filter"
# The backend runs as the filters' user: the directory of the streams is open to it.
chmod 1777 "$work/out"
cat > "$work/bin/backend/tarnsink" <<'SINK'
#!/bin/sh
# tarnsink:DIR keeps each job's printer stream as DIR/job-<id>.bin.
if [ $# -eq 0 ]; then
  echo 'direct tarnsink "Unknown" "Test sink"'
  exit 0
fi
dir=${DEVICE_URI#tarnsink:}
cat > "$dir/job-$1.part" && mv "$dir/job-$1.part" "$dir/job-$1.bin"
SINK
chmod 755 "$work/bin/backend/tarnsink"
cupsd_start "$timeout_s" || fail "cupsd did not start"
server=$cupsd_server
echo "cupsd $cupsd_pid listening on $server, working in $work"

for q in $(seq 1 $queues); do
  bounded lpadmin -h "$server" -p "load$q" -E -v "tarnsink:$work/out" -P "$ppd" 2>&1 | grep -v -i "deprecated" || true
  bounded lpstat -h "$server" -p "load$q" >/dev/null 2>&1 || fail "lpadmin did not create the queue load$q"
done

mkdir -p "$work/in"
for i in $(seq 1 $jobs_total); do
  bounded "$check" --make-raster "$work/in/$i.ras" "$i" || fail "cannot make raster $i"
done

# All at once: every lp in the background, then wait for all of them.
pids=()
for i in $(seq 1 $jobs_total); do
  q=$(( (i - 1) % queues + 1 ))
  bounded lp -h "$server" -d "load$q" -t "load $i" "$work/in/$i.ras" >"$work/in/$i.request" 2>&1 &
  pids+=($!)
done
for i in $(seq 1 $jobs_total); do
  wait "${pids[$((i - 1))]}" || fail "lp of job $i failed: $(cat "$work/in/$i.request")"
done

for i in $(seq 1 $jobs_total); do
  job=$(sed -n 's/^request id is load[0-9]*-\([0-9]*\).*/\1/p' "$work/in/$i.request")
  [ -n "$job" ] || fail "lp gave no request id for job $i: $(cat "$work/in/$i.request")"
  echo "$job" >"$work/in/$i.job"
done
for i in $(seq 1 $jobs_total); do
  cupsd_wait_job "$(cat "$work/in/$i.job")" "$timeout_s"
done

for i in $(seq 1 $jobs_total); do
  job=$(cat "$work/in/$i.job")
  stream=$work/out/job-$job.bin
  # The backend may still be moving the file in place when cupsd logs the completion.
  for _ in $(seq 50); do [ -s "$stream" ] && break; sleep 0.1; done
  [ -s "$stream" ] || fail "job $job (raster $i) left no printer stream"
  bounded "$check" "$work/in/$i.ras" "$stream" >"$work/out/job-$job.check" ||
    fail "job $job does not carry raster $i: $(cat "$work/out/job-$job.check")"
done
echo "PASS: $jobs_total jobs on $queues queues, each stream carries its own raster"
