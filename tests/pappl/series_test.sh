#!/usr/bin/env bash
# tests/pappl/series_test.sh headers PATCH_DIR
#   Every patch of the series carries the DEP-3 fields Description, Forwarded and
#   Last-Update (a date) in its header, before its diff.
# tests/pappl/series_test.sh series PATCH_DIR PAPPL_SOURCE SCRIPT
#   scripts/pappl-series against the PAPPL we build on (every patch applies, status 0),
#   and against that PAPPL changed to show each outcome, as a tree and as a git revision:
#   the first patch taken upstream ("upstream has it"), a line another patch removes
#   changed ("needs work"), the first context line of a third changed ("applies with
#   fuzz"), lines put in before a fourth ("some lines away"); status 1.
set -euo pipefail
mode=$1
patches=$(cd "$2" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ "$mode" = headers ]; then
  for p in "$patches"/*.patch; do
    head=$(sed -n '/^\(--- a\/\|diff --git \)/q;p' "$p")
    for field in Description Forwarded; do
      grep -qE "^$field: ." <<<"$head" || fail "$(basename "$p"): no $field: field before its diff"
    done
    grep -qE '^Last-Update: [0-9]{4}-[0-9]{2}-[0-9]{2}$' <<<"$head" ||
      fail "$(basename "$p"): no Last-Update: YYYY-MM-DD before its diff"
  done
  [ "$failures" -eq 0 ] && echo "PASS: every patch has its DEP-3 header"
  exit $((failures > 0))
fi

source=$3
script=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The release: every patch applies.
if "$script" --patches "$patches" "$source" >"$work/release.txt"; then
  total=$(ls "$patches"/*.patch | wc -l)
  grep -q "^$total patches: $total apply" "$work/release.txt" || fail "the release: not every patch applies"
else
  fail "the release: status $? ($(tail -1 "$work/release.txt"))"
fi

# The release as a tree to change.
mkdir "$work/src"
if [ -d "$source" ]; then cp -a "$source/." "$work/src/"; else tar -x -f "$source" -C "$work/src" --strip-components=1; fi

# Which patches show which outcome, and the changes that make them: chosen by what the
# patches hold, so that a patch refreshed or added keeps the test meaningful.
python3 - "$patches" "$work/src" >"$work/chosen" <<'PY'
import os, re, sys
patches, tree = sys.argv[1], sys.argv[2]
names = sorted(n for n in os.listdir(patches) if n.endswith('.patch'))

def first_hunk(name):
    text = open(os.path.join(patches, name), errors='replace').read()
    m = re.search(r'^\+\+\+ b/(\S+)\n@@ -(\d+)(?:,\d+)? [^\n]*\n((?:[ +\-\\][^\n]*\n)+)', text, re.M)
    return (m.group(1), int(m.group(2)), m.group(3).splitlines()) if m else None

def files(name):
    text = open(os.path.join(patches, name), errors='replace').read()
    return set(re.findall(r'^\+\+\+ b/(\S+)', text, re.M))

def change_line(path, near, old, new):
    lines = open(path, errors='surrogateescape').read().split('\n')
    order = sorted(range(len(lines)), key=lambda i: abs(i - near))
    for i in order:
        if lines[i] == old:
            lines[i] = new
            open(path, 'w', errors='surrogateescape').write('\n'.join(lines))
            return True
    return False

taken = set()
used = set()
def pick(test):
    for n in names[1:]:
        h = first_hunk(n)
        if n in used or not h or files(n) & taken: continue
        if test(n, h):
            used.add(n); taken.update(files(n)); return n
    sys.exit('no patch for a case')

upstream = names[0]
used.add(upstream); taken.update(files(upstream))
def removes(n, h):
    file, start, body = h
    for k, line in enumerate(body):
        if line.startswith('-') and line[1:].strip():
            return change_line(os.path.join(tree, file), start - 1 + k, line[1:], line[1:] + ' /* upstream */')
    return False
work = pick(removes)
def leads_with_context(n, h):
    file, start, body = h
    lead = 0
    while lead < len(body) and body[lead].startswith(' '): lead += 1
    return lead >= 3 and body[0][1:].strip() != '' and \
        change_line(os.path.join(tree, file), start - 1, body[0][1:], body[0][1:] + ' /* upstream */')
fuzz = pick(leads_with_context)
def moved(n, h):
    path = os.path.join(tree, h[0])
    text = open(path, errors='surrogateescape').read()
    open(path, 'w', errors='surrogateescape').write('/* upstream */\n' * 7 + text)
    return True
away = pick(moved)
print(upstream, work, fuzz, away)
PY
read -r upstream work_patch fuzz away <"$work/chosen"
(cd "$work/src" && patch -p1 --batch --quiet -i "$patches/$upstream")

check() { # report file, label
  local report=$1 label=$2
  grep -q "^  $upstream: upstream has it" "$report" || fail "$label: $upstream is not found upstream"
  grep -q "^  $work_patch: needs work" "$report" || fail "$label: $work_patch does not need work"
  grep -q "^  $fuzz: applies with fuzz in 1 hunk" "$report" || fail "$label: $fuzz does not apply with fuzz"
  grep -qE "^  $away: applies \([0-9]+ hunks? some lines away\)" "$report" ||
    fail "$label: $away does not apply lines away"
  grep -q "1 upstream has, [1-9][0-9]* need work$" "$report" || fail "$label: the count: $(tail -1 "$report")"
}
status=0
"$script" --patches "$patches" "$work/src" >"$work/tree.txt" || status=$?
[ "$status" -eq 1 ] || fail "the changed tree: status $status, not 1"
check "$work/tree.txt" "the changed tree"

# The same tree as a revision of a git repository.
git -C "$work/src" init --quiet
git -C "$work/src" -c user.name=test -c user.email=test@invalid add -A
git -C "$work/src" -c user.name=test -c user.email=test@invalid commit --quiet -m changed
status=0
"$script" --patches "$patches" --git "$work/src" HEAD >"$work/git.txt" || status=$?
[ "$status" -eq 1 ] || fail "the git revision: status $status, not 1"
check "$work/git.txt" "the git revision"

if [ "$failures" -gt 0 ]; then
  echo "== the changed tree ($upstream upstream, $work_patch needs work, $fuzz fuzz, $away lines away):"
  cat "$work/tree.txt"
  exit 1
fi
cat "$work/tree.txt"
echo "PASS: the release applies whole; $upstream upstream, $work_patch needs work, $fuzz with fuzz, $away lines away"
