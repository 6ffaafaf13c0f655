#!/usr/bin/env bash
# CUPS's driverless queue to the printer application as the package runs it: the server
# started with its unit's options (auth-service and its PAM file, its state and runtime
# directories, its user), a private cupsd with a queue made by "lpadmin -m everywhere",
# and lp of a PDF and a JPEG. CUPS prints with Create-Job and Send-Document; each job must
# end completed in cupsd and in the application, and the printer must get each whole: the
# pages decoded from its stream equal those of the same document rendered by the queue's
# own filters (cupsfilter with the queue's PPD) and printed on a second printer of the same
# server.
#
#   driverless_queue_test.sh TARN_PRINTER_APP APP_SERVER PDF TARN_DECODE
#
# Exit status: 0 pass, 1 fail, 77 skip (cupsd is not installed).
set -euo pipefail

app=$1 app_server=$2 pdf=$3 decode=$4
timeout_s=${TARN_E2E_TIMEOUT:-120}
. "$(dirname "$0")/private_cupsd.sh"

cupsd_require_tools cupsd lpadmin lp lpstat ipptool cupsfilter gs

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-driverless.XXXXXX")
server_pid=
cleanup() {
  cupsd_stop
  if [ -n "$server_pid" ]; then
    exec {server_in}>&- || true
    wait "$server_pid" 2>/dev/null || true
  fi
  [ -n "${TARN_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() {
  echo "FAIL: $*"
  [ -f "$work/app.log" ] && { echo "--- tarn-printer-app (last 40 lines) ---"; tail -n 40 "$work/app.log"; }
  cupsd_fail "(see above)"
}

# The application as the package runs it, until its input ends.
mkfifo "$work/server.in"
"$app_server" --packaged --log "$work/app.log" <"$work/server.in" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
exec {server_in}>"$work/server.in"
for _ in $(seq 300); do
  grep -q '^files ' "$work/server.out" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^files ' "$work/server.out" || { cat "$work/server.err"; echo "FAIL: the packaged server did not start"; exit 1; }
port=$(sed -n 's/^port //p' "$work/server.out")
socket=$(sed -n 's/^socket //p' "$work/server.out")
files=$(sed -n 's/^files //p' "$work/server.out")

# Two printers of one model, each writing a file per job into a folder of its own: the
# queue's, and the reference.
for name in receipt reference; do
  mkdir "$files/$name"
  chown --reference="$files" "$files/$name"
  bounded "$app" add -u "$socket" -d "$name" -m tr-80-ii -v "file://$files/$name/" >"$work/add.txt" 2>&1 ||
    { cat "$work/add.txt"; echo "FAIL: printer $name could not be added"; exit 1; }
done

# The filters run as lp: they must reach the private cupsd's tree.
chmod 755 "$work"
mkdir -p "$work/cups"
cupsd_prepare "$work/cups"
cupsd_start "$timeout_s" || fail "cupsd did not start"
bounded lpadmin -h "$cupsd_server" -p receipt -E -v "ipp://localhost:$port/ipp/print/receipt" -m everywhere ||
  fail "lpadmin -m everywhere did not make the queue"
ppd=$work/cups/etc/ppd/receipt.ppd
for _ in $(seq 300); do
  [ -s "$ppd" ] && break
  sleep 0.1
done
[ -s "$ppd" ] || fail "cupsd made no PPD for the queue"

bounded gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeggray -r203 -g576x600 -sOutputFile="$work/photo.jpg" \
  -c "72 203 div dup scale 0 setgray 0 9 599 { /y exch def 0 11 575 { y 4 4 rectfill } for } for showpage" ||
  fail "ghostscript made no JPEG"

# newest_file FOLDER: the newest job file the printer wrote there.
newest_file() { ls -t "$1"/*.prn 2>/dev/null | head -n 1; }
# wait_for_jobs PRINTER COUNT: until COUNT jobs of the application's PRINTER completed (a
# job completes once its file is written and closed) and as many files are there.
wait_for_jobs() {
  for _ in $(seq $((timeout_s * 5))); do
    if [ "$(ls "$files/$1"/*.prn 2>/dev/null | wc -l)" -ge "$2" ] &&
       [ "$(bounded "$app" jobs -u "$socket" -d "$1" 2>/dev/null | grep -c ' completed ')" -ge "$2" ]; then
      return 0
    fi
    sleep 0.2
  done
  fail "printer $1 did not complete job $2: $(bounded "$app" jobs -u "$socket" -d "$1" 2>&1)"
}
# same_pages STREAM REFERENCE WHAT: the bitmaps of both streams are equal, one by one.
same_pages() {
  rm -rf "$work/a" "$work/b"
  mkdir "$work/a" "$work/b"
  bounded "$decode" --extract "$work/a" "$1" >"$work/a.txt" || fail "tarn-decode rejects the stream of $3: $(tail -n 3 "$work/a.txt")"
  bounded "$decode" --extract "$work/b" "$2" >"$work/b.txt" || fail "tarn-decode rejects the reference of $3"
  local pages
  pages=$(ls "$work/a" | wc -l)
  [ "$pages" -gt 0 ] || fail "$3: no page reached the printer"
  [ "$pages" = "$(ls "$work/b" | wc -l)" ] || fail "$3: $pages pages printed, $(ls "$work/b" | wc -l) rendered"
  for f in "$work/b"/*; do
    cmp -s "$f" "$work/a/${f##*/}" || fail "$3: page ${f##*/} differs from the one CUPS rendered"
  done
  echo "$3: $pages pages, each as CUPS rendered it ($(tail -n 1 "$work/a.txt" | cut -d, -f1))"
}
print_reference() { # FILE FORMAT
  printf '{\n OPERATION Print-Job\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n ATTR name requesting-user-name tester\n ATTR mimeMediaType document-format %s\n FILE $filename\n STATUS successful-ok\n}\n' "$2" >"$work/print.test"
  bounded ipptool -t -f "$1" "ipp://localhost:$port/ipp/print/reference" "$work/print.test" >"$work/print.txt" 2>&1 ||
    fail "the reference could not be printed: $(cat "$work/print.txt")"
}

results=
count=0
for document in "$pdf" "$work/photo.jpg"; do
  count=$((count + 1))
  request=$(bounded lp -h "$cupsd_server" -d receipt "$document") || fail "lp failed: $request"
  job=$(echo "$request" | sed -n 's/^request id is receipt-\([0-9]*\).*/\1/p')
  [ -n "$job" ] || fail "lp gave no request id: $request"
  cupsd_wait_job "$job" "$timeout_s"
  wait_for_jobs receipt "$count"
  # What the queue's filters made of the document, made again: the same filters, PPD and
  # defaults as cupsd's, into the format cupsd sent (its log says which), or the document
  # as it is where the queue sent it so (a format the printer takes).
  final=$(grep -o "\[Job $job\] final_content_type=[^,]*" "$cupsd_work/log/error_log" | tail -n 1 | sed 's/.*=//; s/[^a-z0-9./+-]//g')
  [ -n "$final" ] || fail "cupsd's log does not say in what format job $job went out"
  case $document in
    *.jpg) format=image/jpeg ;;
    *) format=application/pdf ;;
  esac
  if [ "$final" = "$format" ]; then
    reference=$document
  else
    bounded cupsfilter -p "$ppd" -m "$final" "$document" >"$work/reference" 2>"$work/cupsfilter.err" ||
      fail "cupsfilter could not make $final of ${document##*/} with the queue's PPD: $(tail -n 5 "$work/cupsfilter.err")"
    reference=$work/reference
  fi
  reference_format=$final
  print_reference "$reference" "$reference_format"
  wait_for_jobs reference "$count"
  same_pages "$(newest_file "$files/receipt")" "$(newest_file "$files/reference")" "${document##*/}"
done

# The application's jobs ended completed too (root, on the socket, sees them all).
bounded "$app" jobs -u "$socket" -d receipt >"$work/jobs.txt" 2>&1 || fail "jobs failed: $(cat "$work/jobs.txt")"
[ "$(grep -c ' completed ' "$work/jobs.txt")" -eq 2 ] || fail "the application's jobs did not both complete: $(cat "$work/jobs.txt")"
echo "PASS: lp of a PDF and a JPEG through a driverless queue to the packaged server, both completed, every page whole"
