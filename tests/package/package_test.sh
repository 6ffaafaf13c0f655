#!/usr/bin/env bash
# The Debian packages of out/deb/ as an administrator uses them: installs them with
# apt-get, then
#   - lpinfo -m lists every installed PPD,
#   - queues made with an installed English and an installed Chinese PPD print the
#     example PDF to a file device through the installed filter, and the installed
#     tarn-decode accepts and draws each stream, which ends with the drawer pulse the job
#     asked for,
#   - lpoptions -l shows the options in English, and those of the queue with the Chinese
#     PPD in Chinese in a zh_CN locale,
#   - the C consumer builds and runs against the installed libtarn with pkg-config and
#     with find_package(tarn), shared and static,
#   - the installed tarn-printer-app runs (--help, --version), its systemd unit is
#     installed and enabled and its manual page is there; the service's own system user
#     is there, in group lp, the unit runs the server as that user with a
#     systemd-analyze security exposure of at most 2.0, and the server runs as that user
#     and prints a PNG to a file printer (started by systemd where it runs, by hand as
#     that user where it does not),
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
cleanup() {
  cupsd_stop
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    rm -rf /run/tarn-printer-app
  fi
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
app=/usr/sbin/tarn-printer-app
unit=/lib/systemd/system/tarn-printer-app.service
wants=/etc/systemd/system/multi-user.target.wants/tarn-printer-app.service
state=/var/lib/tarn-printer-app
[ -x "$app" ] || fail "tarn-printer-app installs no $app"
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
# group that administers anything; administrators are lpadmin's members, checked by PAM.
user=tarn-printer-app
entry=$(getent passwd "$user") || fail "the package made no user $user"
IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
[ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] || fail "$user is not a system user (uid $uid)"
case $shell in */nologin | */false) ;; *) fail "$user has the login shell $shell" ;; esac
[ "$home" = "$state" ] || fail "$user has the home $home, not $state"
groups=" $(id -nG "$user") "
# shadow: PAM's pam_unix reads the administrators' password hashes (-o auth-service).
for g in lp shadow; do
  case $groups in *" $g "*) ;; *) fail "$user is not in group $g: $groups" ;; esac
done
grep -q -x "ExecStart=$app server .*-o auth-service=tarn-printer-app.*" "$unit" || fail "$unit sets no auth-service"
[ -f /etc/pam.d/tarn-printer-app ] || fail "tarn-printer-app installs no /etc/pam.d/tarn-printer-app"
getent group lpadmin >/dev/null || fail "there is no group lpadmin to administer the printers"
for g in root lpadmin sudo adm; do
  case $groups in *" $g "*) fail "$user is in group $g" ;; esac
done
grep -q -x "User=$user" "$unit" || fail "$unit does not run the server as $user"
exposure=$(bounded systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/^.*Overall exposure level for tarn-printer-app.service: \([0-9.]*\).*$/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security rates no exposure: $(systemd-analyze security --offline=true "$unit" 2>&1 | tail -n 3)"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "systemd-analyze security rates the unit $exposure, above 2.0"
echo "$user (uid $uid, groups$groups) runs the server; systemd-analyze security: exposure $exposure"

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
  bounded systemd-tmpfiles --create /usr/lib/tmpfiles.d/tarn-printer-app.conf || fail "systemd-tmpfiles failed"
  install -d -m 0700 -o "$user" -g "$user" "$state"
  install -d -m 0755 -o "$user" -g "$user" /run/tarn-printer-app
  setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs \
    env -i PATH=/usr/bin:/bin STATE_DIRECTORY="$state" RUNTIME_DIRECTORY=/run/tarn-printer-app \
    "$app" server -o log-file="$work/app.log" -o log-level=debug >"$work/app.out" 2>&1 &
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
[ -n "$stream" ] && [ -s "$stream" ] || fail "the server printed nothing into $out_dir"
[ "$(stat -c %U "$stream")" = "$user" ] || fail "$stream belongs to $(stat -c %U "$stream"), not $user"
bounded tarn-decode "$stream" >"$work/app-stream.txt" || fail "tarn-decode rejects the server's stream"
echo "the server ($how) ran as $user and printed $(stat -c %s "$stream") bytes: $(grep '^summary:' "$work/app-stream.txt")"
# (The shutdown sub-command goes to /run/tarn-printer-app.sock whatever it is told.)
if [ "$how" = systemd ]; then
  bounded systemctl stop tarn-printer-app || true
else
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" || true
fi
server_pid=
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
