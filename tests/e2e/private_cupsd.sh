# A private cupsd for the tests that print through a real queue: its own configuration,
# spool, logs and ServerBin in a work directory, listening on 127.0.0.1 at a free port.
# Sourced by bash scripts running with `set -euo pipefail`:
#
#   cupsd_prepare WORK      makes the tree below WORK; ServerBin links CUPS's own programs
#                           (the filters installed on the machine among them)
#   cupsd_offer_ppds DIR... the PPDs that lpinfo -m lists are the DIRs' (and the machine's
#                           in /usr/share/ppd); no driver program of the machine is asked
#   cupsd_setup FILTER      a fresh WORK ($work, removed at exit unless TARN_E2E_KEEP is
#                           set, cupsd stopped first) prepared with FILTER as rastertotarn;
#                           defines fail as cupsd_fail
#   cupsd_start MAX_JOB_S   starts cupsd; sets cupsd_pid and cupsd_server (host:port)
#   cupsd_list_ppds FILE    lpinfo -m into FILE; the first listing makes cups-driverd read
#                           every PPD into its cache, so it has a time limit of its own,
#                           and the listings after it read the cache
#   cupsd_wait_job N TIMEOUT_S   waits until job N completed; fails the test otherwise
#   cupsd_stop              stops cupsd (also from an EXIT trap)
#   cupsd_fail MESSAGE      prints FAIL and the end of the error log, exits 1
#   bounded COMMAND...      runs a client command under a time limit, so that a wedged
#                           cupsd or filter fails the test instead of hanging it
cupsd_work=
cupsd_pid=
cupsd_server=
cupsd_client_timeout_s=30
# Reading ~600 PPDs takes cups-driverd a second on an idle machine and tens of seconds on
# a busy one: more than a client command may take.
cupsd_scan_timeout_s=240

bounded() { timeout -k 5 "$cupsd_client_timeout_s" "$@"; }

cupsd_fail() {
  echo "FAIL: $*"
  if [ -n "$cupsd_work" ] && [ -f "$cupsd_work/log/error_log" ]; then
    echo "--- cupsd error_log (last 60 lines) ---"
    tail -n 60 "$cupsd_work/log/error_log"
  fi
  exit 1
}

# cupsd_require_tools TOOL...: skips the test (exit 77) when a CUPS tool is missing, then
# puts /usr/sbin, where cupsd and lpadmin live, on the PATH.
cupsd_require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
      echo "SKIP: $tool is not installed, cupsd cannot run here"
      exit 77
    fi
  done
  PATH=$PATH:/usr/sbin
}

cupsd_prepare() {
  cupsd_work=$1
  # The filters run as the user cupsd names (lp when it runs as root): they must be able
  # to reach the ServerBin and temporary directories.
  chmod 755 "$cupsd_work"
  mkdir -p "$cupsd_work"/{etc/ppd,bin/filter,bin/backend,spool,tmp,log,cache,state,out}
  chmod 755 "$cupsd_work"/{bin,bin/filter,bin/backend,log,out}
  chmod 1777 "$cupsd_work/tmp"
  local serverbin dir f
  serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
  for dir in filter backend; do
    for f in "$serverbin/$dir"/*; do
      [ -e "$f" ] && ln -s "$f" "$cupsd_work/bin/$dir/"
    done
  done
  for dir in cgi-bin daemon driver monitor notifier; do
    [ -e "$serverbin/$dir" ] && ln -s "$serverbin/$dir" "$cupsd_work/bin/$dir"
  done

  local user_line=
  if [ "$(id -u)" -eq 0 ] && id lp >/dev/null 2>&1; then
    user_line="User lp"
  fi
  cat > "$cupsd_work/etc/cups-files.conf" <<CONF
ServerRoot $cupsd_work/etc
ServerBin $cupsd_work/bin
DataDir /usr/share/cups
RequestRoot $cupsd_work/spool
TempDir $cupsd_work/tmp
CacheDir $cupsd_work/cache
StateDir $cupsd_work/state
ErrorLog $cupsd_work/log/error_log
AccessLog $cupsd_work/log/access_log
PageLog $cupsd_work/log/page_log
FileDevice Yes
$user_line
CONF
}

cupsd_offer_ppds() {
  # cups-driverd finds PPDs below DataDir/model: DataDir becomes a tree of links to CUPS's
  # own data with a model folder of its own, holding a copy of each DIR.
  local datadir=$cupsd_work/data entry dir
  mkdir -p "$datadir/model"
  for entry in /usr/share/cups/*; do
    [ "$(basename "$entry")" = model ] || ln -s "$entry" "$datadir/"
  done
  for dir in "$@"; do
    cp -r "$dir" "$datadir/model/$(basename "$dir")"
  done
  chmod -R a+rX "$datadir"
  sed -i "s|^DataDir .*|DataDir $datadir|" "$cupsd_work/etc/cups-files.conf"
  rm -f "$cupsd_work/bin/driver"
}

cupsd_setup() {
  local filter=$1
  work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-e2e-queue.XXXXXX")
  trap 'cupsd_stop; [ -n "${TARN_E2E_KEEP:-}" ] || rm -rf "$work"' EXIT
  trap 'exit 1' INT TERM HUP
  fail() { cupsd_fail "$@"; }
  cupsd_prepare "$work"
  # cupsd refuses filters that others may write to and, when it runs as root, filters
  # not owned by root: a copy made by whoever runs the test, mode 755, passes both checks.
  install -m 755 "$filter" "$work/bin/filter/rastertotarn"
}

# cupsd_try_port PORT MAX_JOB_S: starts cupsd on PORT and waits until it listens there.
cupsd_try_port() {
  local port=$1 max_job_s=$2
  # A log of an earlier try must not speak for this one.
  : >"$cupsd_work/log/error_log"
  cat > "$cupsd_work/etc/cupsd.conf" <<CONF
LogLevel debug
# Never rotated: the tests look for every job's lines in the one log.
MaxLogSize 0
Listen 127.0.0.1:$port
Browsing No
WebInterface No
DefaultAuthType None
DefaultEncryption Never
ErrorPolicy abort-job
MaxJobTime $max_job_s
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
  cupsd -f -c "$cupsd_work/etc/cupsd.conf" -s "$cupsd_work/etc/cups-files.conf" \
    >"$cupsd_work/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  # Ready when the socket listening on the port is this cupsd's: anything else that took
  # the port since it was picked (another test's server, a client's ephemeral port) would
  # answer lpstat -r just the same. A port cupsd could not listen on is given up at once.
  local ready_by=$(( SECONDS + 60 ))
  while [ $SECONDS -lt $ready_by ]; do
    kill -0 "$cupsd_pid" 2>/dev/null || { cupsd_pid=; return 1; }
    grep -q "Unable to open listen socket" "$cupsd_work/log/error_log" 2>/dev/null && break
    if ss -Htlnp "sport = :$port" 2>/dev/null | grep -q "pid=$cupsd_pid," &&
       timeout -k 1 2 lpstat -h "127.0.0.1:$port" -r 2>/dev/null | grep -q "is running"; then
      return 0
    fi
    sleep 0.1
  done
  kill "$cupsd_pid" 2>/dev/null || true
  wait "$cupsd_pid" 2>/dev/null || true
  cupsd_pid=
  return 1
}

cupsd_start() {
  local max_job_s=$1 candidate
  command -v ss >/dev/null || { echo "FAIL: ss (iproute2) is missing: cupsd's port cannot be checked"; return 1; }
  for _ in 1 2 3 4 5; do
    # Below the kernel's ephemeral ports (32768 and up), which every client connection
    # on the machine takes from.
    candidate=$(( 20000 + RANDOM % 12768 ))
    if ss -Htln 2>/dev/null | awk '{print $4}' | grep -q ":$candidate\$"; then
      continue
    fi
    if cupsd_try_port "$candidate" "$max_job_s"; then
      cupsd_server=127.0.0.1:$candidate
      return 0
    fi
  done
  cat "$cupsd_work/log/cupsd.out" 2>/dev/null || true
  return 1
}

cupsd_list_ppds() {
  local list=$1 rc=0
  timeout -k 5 "$cupsd_scan_timeout_s" lpinfo -h "$cupsd_server" -m >"$list" 2>"$list.err" || rc=$?
  case $rc in
    0) ;;
    124 | 137) cupsd_fail "lpinfo -m listed no PPD within $cupsd_scan_timeout_s s" ;;
    *) cupsd_fail "lpinfo -m failed: $(cat "$list.err")" ;;
  esac
}

cupsd_wait_job() {
  local job_number=$1 timeout_s=$2 log=$cupsd_work/log/error_log
  local deadline=$(( SECONDS + timeout_s ))
  until grep -q "\[Job $job_number\] Job completed" "$log"; do
    if grep -E -q "\[Job $job_number\] (Job stopped|Job aborted|Job canceled)" "$log"; then
      cupsd_fail "job $job_number did not complete: $(grep -E "^E .*\[Job $job_number\]" "$log" | head -n 5)"
    fi
    [ $SECONDS -lt $deadline ] || cupsd_fail "job $job_number not completed within $timeout_s s"
    kill -0 "$cupsd_pid" 2>/dev/null || cupsd_fail "cupsd ended while printing"
    sleep 0.2
  done
}

cupsd_stop() {
  if [ -n "$cupsd_pid" ] && kill -0 "$cupsd_pid" 2>/dev/null; then
    kill "$cupsd_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  cupsd_pid=
}
