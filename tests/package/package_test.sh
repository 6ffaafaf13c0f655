#!/usr/bin/env bash
# The Debian packages of out/deb/ as an administrator uses them: installs them with
# apt-get, then
#   - lpinfo -m lists every installed PPD,
#   - queues made with an installed English and an installed Chinese PPD print the
#     example PDF to a file device through the installed filter, and the installed
#     tarn-decode accepts and draws each stream, which ends with the drawer pulse the job
#     asked for,
#   - the installed tarn-printer-sim, with its manual page, takes a job of a queue on the
#     socket backend and keeps its stream and picture, and ends after it with --once,
#   - lpoptions -l shows the options in English, and those of the queue with the Chinese
#     PPD in Chinese in a zh_CN locale,
#   - the C consumer builds and runs against the installed libtarn with pkg-config and
#     with find_package(tarn), shared and static,
#   - the installed tarn-printer-app runs (--help, --version), its systemd unit is
#     installed and enabled and its manual page is there; the service's own system user
#     is there, in group lp and in no group that reads password hashes (it cannot read
#     /etc/shadow), the unit runs the server as that user with a systemd-analyze security
#     exposure of at most 1.5, and the server runs as that user and prints a PNG to a
#     file printer (started by systemd where it runs, by hand as the units say where it
#     does not); an lpadmin member administers over IPP and the web pages with their
#     password, which the password checker checks, and a wrong password and a user who is
#     no member are refused,
# and purges them: no file of theirs may stay behind. Runs as root (apt-get); cupsd is a
# private one (tests/e2e/private_cupsd.sh), so the machine's own CUPS is not touched.
#
#   package_test.sh EXAMPLE_PS
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
example_ps=$1
timeout_s=${TARN_E2E_TIMEOUT:-120}
. "$root/tests/e2e/private_cupsd.sh"
PATH=$PATH:/usr/sbin

[ "$(id -u)" -eq 0 ] || { echo "FAIL: the package test installs packages: run it as root"; exit 1; }
debs=("$root"/out/deb/*.deb)
[ -e "${debs[0]}" ] || { echo "FAIL: no packages in $root/out/deb (scripts/package makes them)"; exit 1; }
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done

# One package test at a time on a machine; the lock is released when the script ends.
exec 9>/run/lock/tarn-package-test.lock
flock -w 1800 9 || { echo "FAIL: another package test holds /run/lock/tarn-package-test.lock"; exit 1; }

installed() { dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null | grep -q -v '^not-installed$'; }
for p in "${packages[@]}"; do
  if installed "$p"; then
    echo "FAIL: $p is already installed here; the test installs and purges it, so it stops"
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-package-test.XXXXXX")
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"; }
purged=
purge() {
  [ -n "$purged" ] && return 0
  purged=yes
  apt_get purge "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; return 1; }
}
server_pid=
checker_pid=
test_users=()
sim_pid=
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  cupsd_stop
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    rm -rf /run/tarn-printer-app
  fi
  if [ -n "$checker_pid" ]; then
    kill "$checker_pid" 2>/dev/null || true
    rm -f /run/tarn-printer-app-auth.sock
  fi
  for u in "${test_users[@]}"; do userdel "$u" 2>/dev/null || true; done
  purge || true
  [ -n "${TARN_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() { cupsd_fail "$@"; }

echo "== apt-get install ${debs[*]#"$root/"}"
apt_get install "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install failed"; }
# What the packages put on the machine: "file PATH" or "dir PATH" per line. A directory
# may be a link to one (/lib on a merged-/usr system).
for p in "${packages[@]}"; do
  dpkg-query -L "$p" | grep -v -x '/\.' | while IFS= read -r path; do
    if [ -d "$path" ]; then echo "dir $path"; else echo "file $path"; fi
  done
done >"$work/owned.txt"

cupsd_prepare "$work"
cupsd_start "$timeout_s" || fail "cupsd did not start"
server=$cupsd_server
echo "cupsd $cupsd_pid listening on $server, working in $work"

echo "== lpinfo -m"
cupsd_list_ppds "$work/lpinfo.txt"
ppds=$(grep '^file /usr/share/ppd/tarn/.*\.ppd$' "$work/owned.txt" | sed 's/^file //')
[ -n "$ppds" ] || fail "printer-driver-tarn installs no PPD in /usr/share/ppd/tarn"
missing=
count=0
while IFS= read -r ppd; do
  count=$((count + 1))
  # lpinfo -m: "PPD-NAME MAKE-AND-MODEL"; the PPD name ends with the path below
  # /usr/share/ppd (tarn/<file>, tarn/zh_CN/<file>).
  grep -q -F "${ppd#/usr/share/ppd/} " "$work/lpinfo.txt" || missing="$missing ${ppd#/usr/share/ppd/}"
done <<<"$ppds"
[ -z "$missing" ] || fail "lpinfo -m does not list:$missing"
echo "lpinfo -m lists all $count PPDs"

echo "== queues with installed PPDs, English and Chinese"
pdf=$work/receipt.pdf
bounded gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$pdf" "$example_ps" \
  || fail "ghostscript could not make the example PDF"
# print_on QUEUE PPD-NAME: makes the queue with the PPD of that name (as the README and
# the manual page give it), prints the PDF with Drawer1=2 and checks the printer stream
# with the installed tarn-decode.
print_on() {
  local queue=$1 ppd_name=$2 out request job last
  awk '{ print $1 }' "$work/lpinfo.txt" | grep -q -x -F "$ppd_name" || fail "lpinfo -m has no $ppd_name"
  out=$work/out/$queue.bin
  bounded lpadmin -h "$server" -p "$queue" -E -v "file:$out" -m "$ppd_name" 2>&1 | grep -v -i "deprecated" || true
  bounded lpstat -h "$server" -p "$queue" >/dev/null 2>&1 || fail "lpadmin -m $ppd_name did not create $queue"
  request=$(bounded lp -h "$server" -d "$queue" -t "package receipt" -o Drawer1=2 "$pdf") || fail "lp failed: $request"
  job=$(echo "$request" | sed -n "s/^request id is $queue-\([0-9]*\).*/\1/p")
  [ -n "$job" ] || fail "lp gave no request id: $request"
  cupsd_wait_job "$job" "$timeout_s"
  [ -s "$out" ] || fail "$queue wrote no printer stream to $out"
  bounded tarn-decode "$out" >"$work/$queue.txt" || fail "tarn-decode rejects the stream of $queue"
  bounded tarn-decode --png "$work/$queue.png" "$out" >/dev/null || fail "tarn-decode cannot draw the stream of $queue"
  [ "$(head -c 8 "$work/$queue.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "tarn-decode --png wrote no PNG for $queue"
  grep -q ' packet  *bitmap ' "$work/$queue.txt" || fail "the stream of $queue holds no bitmap packet"
  last=$(grep -v -e '^summary:' -e '^warning:' "$work/$queue.txt" | tail -n 1)
  case $last in
    *"command ESC p"*"1b 70 00 50 50"*) ;;
    *) fail "the stream of $queue does not end with the drawer pulse 1b 70 00 50 50: $last" ;;
  esac
  echo "$queue ($ppd_name) printed $(stat -c %s "$out") bytes; tarn-decode: $(grep '^summary:' "$work/$queue.txt")"
}
print_on tarn lsb/usr/tarn/tarn-tr-80.ppd
print_on tarn-zh lsb/usr/tarn/zh_CN/tarn-tr-80.ppd

echo "== tarn-printer-sim, on the socket backend"
[ -e /usr/share/man/man1/tarn-printer-sim.1.gz ] || fail "tarn-tools installs no manual page of tarn-printer-sim"
mkdir -p "$work/sim"
tarn-printer-sim -p 0 -a 127.0.0.1 -m "TR-80" -o "$work/sim" --once >"$work/sim.log" 2>&1 &
sim_pid=$!
sim_port=
for _ in $(seq 100); do
  sim_port=$(sed -n 's/^tarn-printer-sim: .* on port \([0-9]*\),.*/\1/p' "$work/sim.log")
  [ -n "$sim_port" ] && break
  sleep 0.1
done
[ -n "$sim_port" ] || fail "tarn-printer-sim did not start: $(cat "$work/sim.log")"
bounded lpadmin -h "$server" -p sim -E -v "socket://127.0.0.1:$sim_port" -m lsb/usr/tarn/tarn-tr-80.ppd 2>&1 | grep -v -i "deprecated" || true
request=$(bounded lp -h "$server" -d sim -t "package receipt" "$pdf") || fail "lp to the virtual printer failed: $request"
cupsd_wait_job "$(echo "$request" | sed -n 's/^request id is sim-\([0-9]*\).*/\1/p')" "$timeout_s"
sim_status=
for _ in $(seq 300); do
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    wait "$sim_pid" && sim_status=0 || sim_status=$?
    break
  fi
  sleep 0.1
done
sim_pid_was=$sim_pid
sim_pid=
[ "$sim_status" = 0 ] || fail "tarn-printer-sim --once did not end with status 0 after the job ($sim_status, pid $sim_pid_was): $(cat "$work/sim.log")"
bounded tarn-decode "$work/sim/0001.bin" >"$work/sim.txt" || fail "tarn-decode rejects the stream tarn-printer-sim kept"
[ "$(head -c 8 "$work/sim/0001.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "tarn-printer-sim drew no picture of the job"
echo "tarn-printer-sim kept the job: $(grep '^summary:' "$work/sim.txt")"

echo "== lpoptions -l, English and Chinese"
bounded env LC_ALL=C.UTF-8 LANG=C.UTF-8 lpoptions -h "$server" -p tarn -l >"$work/options-en.txt" \
  || fail "lpoptions -l failed"
bounded env -u LC_ALL LANG=zh_CN.UTF-8 lpoptions -h "$server" -p tarn-zh -l >"$work/options-zh.txt" \
  || fail "lpoptions -l failed in zh_CN"
# "keyword/text: choices" per option, the choices by their keywords
for want in "PaperType/Paper Type:" "Drawer1/Cash Drawer 1:" "PageSize/Media Size:"; do
  grep -q -F "$want" "$work/options-en.txt" || fail "lpoptions -l does not show \"$want\": $(head -n 3 "$work/options-en.txt")"
done
for want in "PaperType/纸张类型:" "Drawer1/钱箱 1:" "PageSize/纸张尺寸:"; do
  grep -q -F "$want" "$work/options-zh.txt" || fail "lpoptions -l in zh_CN does not show \"$want\": $(head -n 3 "$work/options-zh.txt")"
done
echo "lpoptions -l: $(wc -l <"$work/options-zh.txt") options, in Chinese on the queue with the Chinese PPD"

echo "== the C consumer against the installed libtarn"
env -u PKG_CONFIG_PATH -u CMAKE_PREFIX_PATH "$root/tests/install/consumer_check.sh" "$work/consumer"

echo "== the printer application"
app=/usr/bin/tarn-printer-app
unit=/lib/systemd/system/tarn-printer-app.service
wants=/etc/systemd/system/multi-user.target.wants/tarn-printer-app.service
state=/var/lib/tarn-printer-app
[ -x "$app" ] || fail "tarn-printer-app installs no $app"
[ "$(readlink /usr/sbin/tarn-printer-app)" = ../bin/tarn-printer-app ] ||
  fail "/usr/sbin/tarn-printer-app, where the program was, is not a link to it: $(ls -l /usr/sbin/tarn-printer-app 2>&1)"
bounded "$app" --help >"$work/app-help.txt" 2>&1 || fail "tarn-printer-app --help failed: $(cat "$work/app-help.txt")"
grep -q '^  server ' "$work/app-help.txt" || fail "tarn-printer-app --help lists no server sub-command"
app_version=$(bounded "$app" --version) || fail "tarn-printer-app --version failed"
[ "$app_version" = "$(dpkg-query -W -f='${Version}' tarn-printer-app | sed 's/-[^-]*$//')" ] ||
  fail "tarn-printer-app --version says \"$app_version\", the package is $(dpkg-query -W -f='${Version}' tarn-printer-app)"
grep -q -x "ExecStart=$app server .*" "$unit" || fail "$unit does not run $app server"
[ -L "$wants" ] || fail "the tarn-printer-app service is not enabled ($wants)"
[ -e /usr/share/man/man8/tarn-printer-app.8.gz ] || fail "tarn-printer-app installs no manual page"

echo "== the service's user and sandbox"
# A system user of its own, without a login, in group lp (the printers' devices) and in no
# group that administers anything or reads password hashes; administrators are lpadmin's
# members, whose passwords the checker (tarn-printer-app-auth) checks by PAM.
user=tarn-printer-app
entry=$(getent passwd "$user") || fail "the package made no user $user"
IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
[ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] || fail "$user is not a system user (uid $uid)"
case $shell in */nologin | */false) ;; *) fail "$user has the login shell $shell" ;; esac
[ "$home" = "$state" ] || fail "$user has the home $home, not $state"
groups=" $(id -nG "$user") "
case $groups in *" lp "*) ;; *) fail "$user is not in group lp: $groups" ;; esac
for f in /etc/shadow /etc/shadow- /etc/gshadow /etc/gshadow-; do
  [ -e "$f" ] || continue
  if runuser -u "$user" -- cat "$f" >/dev/null 2>&1; then fail "$user can read $f"; fi
done
grep -q -x "ExecStart=$app server .*-o auth-service=tarn-printer-app.*" "$unit" || fail "$unit sets no auth-service"
[ -f /etc/pam.d/tarn-printer-app ] || fail "tarn-printer-app installs no /etc/pam.d/tarn-printer-app"
getent group lpadmin >/dev/null || fail "there is no group lpadmin to administer the printers"
for g in root lpadmin sudo adm shadow; do
  case $groups in *" $g "*) fail "$user is in group $g" ;; esac
done
grep -q -x "User=$user" "$unit" || fail "$unit does not run the server as $user"
for limit in LimitNOFILE TasksMax; do
  grep -q "^$limit=[0-9]" "$unit" || fail "$unit sets no $limit for what its clients may hold"
done
exposure=$(bounded systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/^.*Overall exposure level for tarn-printer-app.service: \([0-9.]*\).*$/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security rates no exposure: $(systemd-analyze security --offline=true "$unit" 2>&1 | tail -n 3)"
awk -v e="$exposure" 'BEGIN { exit !(e <= 1.5) }' || fail "systemd-analyze security rates the unit $exposure, above 1.5"
checker_unit=/lib/systemd/system/tarn-printer-app-auth.service
checker_socket_unit=/lib/systemd/system/tarn-printer-app-auth.socket
[ -f "$checker_unit" ] && [ -f "$checker_socket_unit" ] || fail "tarn-printer-app installs no password checker units"
checker_exposure=$(bounded systemd-analyze security --offline=true "$checker_unit" 2>&1 | sed -n 's/^.*Overall exposure level for tarn-printer-app-auth.service: \([0-9.]*\).*$/\1/p')
[ -n "$checker_exposure" ] || fail "systemd-analyze security rates no exposure of $checker_unit"
echo "$user (uid $uid, groups$groups) runs the server; systemd-analyze security: exposure $exposure, the checker's $checker_exposure"

# The server as the service runs it, printing a PNG to a file printer in its folder: by
# systemd where it runs, otherwise started here as that user with the directories systemd
# would make.
png=$work/tarn.png
out_dir=$state/output
if [ "$(systemctl is-system-running 2>/dev/null)" = running ] || [ "$(systemctl is-system-running 2>/dev/null)" = degraded ]; then
  bounded systemctl start tarn-printer-app || fail "systemctl start tarn-printer-app failed"
  server_pid=$(systemctl show -p MainPID --value tarn-printer-app)
  how="systemd"
else
  # As the units say: the server's ExecStart as its user; the checker's ExecStart on its
  # socket (socket activation, as systemd does it), as a user in group shadow alone (the
  # unit's DynamicUser=, SupplementaryGroups=shadow).
  bounded systemd-tmpfiles --create /usr/lib/tmpfiles.d/tarn-printer-app.conf || fail "systemd-tmpfiles failed"
  install -d -m 0700 -o "$user" -g "$user" "$state"
  install -d -m 0755 -o "$user" -g "$user" /run/tarn-printer-app
  read -r -a checker_cmd <<<"$(sed -n 's/^ExecStart=//p' "$checker_unit")"
  checker_path=$(sed -n 's/^ListenStream=//p' "$checker_socket_unit")
  systemd-socket-activate -l "$checker_path" -- setpriv --reuid=nobody --regid=nogroup --groups=shadow \
    --no-new-privs -- "${checker_cmd[@]}" >"$work/checker.out" 2>&1 &
  checker_pid=$!
  for _ in $(seq 100); do [ -S "$checker_path" ] && break; sleep 0.1; done
  [ -S "$checker_path" ] || fail "the password checker made no socket: $(cat "$work/checker.out")"
  chown "root:$(sed -n 's/^SocketGroup=//p' "$checker_socket_unit")" "$checker_path"
  chmod "$(sed -n 's/^SocketMode=//p' "$checker_socket_unit")" "$checker_path"
  read -r -a server_cmd <<<"$(sed -n 's/^ExecStart=//p' "$unit")"
  setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs \
    env -i PATH=/usr/bin:/bin STATE_DIRECTORY="$state" RUNTIME_DIRECTORY=/run/tarn-printer-app \
    "${server_cmd[@]}" -o log-level=debug >"$work/app.out" 2>&1 &
  server_pid=$!
  how="hand, no systemd running here"
fi
for _ in $(seq 100); do
  [ -S /run/tarn-printer-app/tarn-printer-app.sock ] && break
  sleep 0.1
done
[ -S /run/tarn-printer-app/tarn-printer-app.sock ] || fail "the server made no socket: $(cat "$work/app.out" "$work/app.log" 2>/dev/null | tail -n 20)"
# Sub-commands reach it through the link; a server that root started by hand (on a shared
# machine) puts its own socket there instead. The ones below name the service's socket.
if [ "$(readlink /run/tarn-printer-app.sock)" != tarn-printer-app/tarn-printer-app.sock ]; then
  [ -S /run/tarn-printer-app.sock ] ||
    fail "/run/tarn-printer-app.sock is not the link to the service's socket: $(ls -l /run/tarn-printer-app.sock 2>&1)"
  echo "note: another server holds /run/tarn-printer-app.sock here; the sub-commands name the service's socket"
fi
service_uri=ipp://%2Frun%2Ftarn-printer-app%2Ftarn-printer-app.sock
service=(-u "$service_uri/ipp/system")
printer=(-u "$service_uri/ipp/print/package")
[ "$(ps -o user= -p "$server_pid" | tr -d ' ')" = "$user" ] || fail "the server runs as $(ps -o user= -p "$server_pid"), not $user"
bounded "$app" add "${service[@]}" -d package -m tr-80 -v "file://$out_dir/" >"$work/add.txt" 2>&1 || fail "add failed: $(cat "$work/add.txt")"
bounded "$app" submit "${printer[@]}" "$png" >"$work/submit.txt" 2>&1 || fail "submit failed: $(cat "$work/submit.txt")"
for _ in $(seq 300); do
  stream=$(ls "$out_dir"/*.prn 2>/dev/null | head -n 1)
  [ -n "$stream" ] && bounded "$app" jobs "${printer[@]}" 2>/dev/null | grep -q ' completed ' && break
  sleep 0.1
done
[ -n "$stream" ] && [ -s "$stream" ] || fail "the server printed nothing into $out_dir: $(tail -n 20 "$work/app.out" 2>/dev/null)"
[ "$(stat -c %U "$stream")" = "$user" ] || fail "$stream belongs to $(stat -c %U "$stream"), not $user"
bounded tarn-decode "$stream" >"$work/app-stream.txt" || fail "tarn-decode rejects the server's stream"
echo "the server ($how) ran as $user and printed $(stat -c %s "$stream") bytes: $(grep '^summary:' "$work/app-stream.txt")"

# Administration with a password, over IPP and on the web pages: an lpadmin member's is
# taken, a wrong one and a user who is no member are refused.
admin=tarnpkgadm$$ member=tarnpkgusr$$
for u in "$admin" "$member"; do
  useradd -M -s /usr/sbin/nologin "$u" || fail "useradd $u failed"
  test_users+=("$u")
  echo "$u:Tarn-$u-42" | chpasswd || fail "chpasswd $u failed"
done
usermod -a -G lpadmin "$admin"
# The user commands are on every user's PATH: an ordinary user lists the service's
# printers and their jobs by the program's name alone (through the link to the service's
# socket, unless another server holds it).
if [ "$(readlink /run/tarn-printer-app.sock)" = tarn-printer-app/tarn-printer-app.sock ]; then
  for sub in printers "jobs -d package"; do
    bounded setpriv --reuid="$member" --regid="$member" --init-groups env -i HOME=/nonexistent \
      PATH=/usr/local/bin:/usr/bin:/bin sh -c "tarn-printer-app $sub" >"$work/as-user.txt" 2>&1 ||
      fail "$member cannot run \"tarn-printer-app $sub\" by its name: $(cat "$work/as-user.txt")"
    [ "$sub" != printers ] || grep -q -x package "$work/as-user.txt" || fail "$member does not see the printer: $(cat "$work/as-user.txt")"
  done
  echo "$member, an ordinary user, runs tarn-printer-app printers and jobs by name"
fi
ipp_as() { # USER PASSWORD: Set-Printer-Attributes of the package printer; ipptool's output
  printf '{\n OPERATION Set-Printer-Attributes\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n GROUP printer-attributes-tag\n ATTR keyword cash-drawer-1-default start\n STATUS successful-ok\n}\n' >"$work/set.test"
  bounded ipptool -tv "ipp://$1:$2@localhost:8631/ipp/print/package" "$work/set.test" 2>&1
}
web_as() { # USER PASSWORD: the HTTP status of the printer's delete page
  python3 - "$1" "$2" <<'PY'
import base64, sys, urllib.error, urllib.request
request = urllib.request.Request("http://localhost:8631/package/delete")
request.add_header("Authorization", "Basic " + base64.b64encode((sys.argv[1] + ":" + sys.argv[2]).encode()).decode())
try:
    print(urllib.request.urlopen(request, timeout=60).status)
except urllib.error.HTTPError as e:
    print(e.code)
PY
}
ipp_as "$admin" "Tarn-$admin-42" >"$work/ipp-admin.txt" || fail "$admin could not administer over IPP: $(cat "$work/ipp-admin.txt")"
for who in "$admin:wrong-password" "$member:Tarn-$member-42"; do
  if ipp_as "${who%%:*}" "${who#*:}" >"$work/ipp-refused.txt"; then fail "over IPP, ${who%%:*} (${who#*:}) administers"; fi
  grep -q Unauthorized "$work/ipp-refused.txt" || fail "over IPP, ${who%%:*} is not refused as unauthorized: $(cat "$work/ipp-refused.txt")"
  [ "$(web_as "${who%%:*}" "${who#*:}")" = 401 ] || fail "the web page lets ${who%%:*} (${who#*:}) in"
done
[ "$(web_as "$admin" "Tarn-$admin-42")" = 200 ] || fail "the web page does not let $admin in"
echo "$admin (lpadmin) administers over IPP and the web pages with the password; a wrong one and $member (no member) are refused"
# (The shutdown sub-command goes to /run/tarn-printer-app.sock whatever it is told.)
if [ "$how" = systemd ]; then
  bounded systemctl stop tarn-printer-app tarn-printer-app-auth.socket tarn-printer-app-auth || true
else
  kill "$server_pid" "$checker_pid" 2>/dev/null || true
  wait "$server_pid" || true
  wait "$checker_pid" || true
  rm -f /run/tarn-printer-app-auth.sock
fi
server_pid=
checker_pid=
for u in "${test_users[@]}"; do userdel "$u" || true; done
test_users=()
rm -rf /run/tarn-printer-app
# What the service keeps once it has run (a sub-command run as root keeps it there too); the
# purge removes it.
mkdir -p "$state/spool" && : >"$state/tarn-printer-app.state"
echo "tarn-printer-app $app_version runs; its unit is enabled and its manual page installed"

echo "== purge"
cupsd_stop
purge || fail "apt-get purge failed"
for p in "${packages[@]}"; do
  installed "$p" && fail "$p is still installed after the purge"
done
left=
while read -r kind path; do
  case $kind in
    file) if [ -e "$path" ] || [ -L "$path" ]; then left="$left $path"; fi ;;
    # A directory stays only while another package owns it too.
    dir) if [ -d "$path" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then left="$left $path/"; fi ;;
  esac
done <"$work/owned.txt"
for path in "$wants" "$state"; do
  if [ -e "$path" ] || [ -L "$path" ]; then left="$left $path"; fi
done
[ -z "$left" ] || fail "the purge left behind:$left"
echo "PASS: installed, printed, listed in English and Chinese, built against, purged clean"
