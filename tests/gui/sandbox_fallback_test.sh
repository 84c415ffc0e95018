#!/usr/bin/env bash
# Where bubblewrap cannot start, as in containers that forbid user namespaces, the program still
# shows decks and logs one line saying the web sandbox is off. The machine's bwrap is replaced by
# one that fails the same way, inside a mount namespace of this test's own.
set -euo pipefail
program=$1
if [ "${2:-}" != --inside ]; then
  if ! unshare -m true 2>/dev/null; then
    echo "SKIP: this machine lets the test make no mount namespace to replace bwrap in"
    exit 77
  fi
  exec unshare -m "$0" "$program" --inside
fi

work=$(mktemp -d)
# The program's helper processes end a moment after it and may still write to the cache.
cleanup() {
  kill "${running:-}" 2>/dev/null || true
  wait "${running:-}" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 1 && rm -rf "$work"; }
}
trap cleanup EXIT
mkdir -p "$work/failing" "$work/passing" "$work/home"
printf '#!/bin/sh\necho "bwrap: No permissions to create new namespace" >&2\nexit 1\n' \
  >"$work/failing/bwrap"
printf '#!/bin/sh\nexit 0\n' >"$work/passing/bwrap"
chmod +x "$work/failing/bwrap" "$work/passing/bwrap"
mount --bind "$work/failing/bwrap" "$(command -v bwrap)"  # where WebKit runs it from

export HOME=$work/home XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data \
  XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
log=$XDG_STATE_HOME/app.oxmira.Oxmira/oxmira.log
# The page's script runs only in a live web process; it opens a presenter window as a sign.
printf '<title>Unsandboxed</title><script>window.open("about:blank")</script>' >"$work/deck.html"

page_runs() {  # page_runs SECONDS: whether the sign appears within that time
  for _ in $(seq 1 $(($1 * 10))); do
    xdotool search --name '^Presenter view$' >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# The control: told that bubblewrap works, the program leaves WebKit to its failing bwrap (and
# WebKit, unable to start a page's process, ends the program).
PATH=$work/passing:$PATH "$program" "$work/deck.html" 2>/dev/null &
running=$!
if page_runs 8; then echo "FAIL: the page ran though bwrap failed"; exit 1; fi
kill "$running" 2>/dev/null || true
wait "$running" 2>/dev/null || true

"$program" "$work/deck.html" &
running=$!
page_runs 30 || { echo "FAIL: the deck's page never ran without the sandbox"; exit 1; }
expected=" web sandbox is off: bubblewrap cannot start here: bwrap: No permissions to create new namespace"
[ "$(grep -c ' web sandbox is off' "$log")" = 1 ] || { echo "FAIL: not one sandbox line"; cat "$log"; exit 1; }
grep -q "^[0-9]*$expected\$" "$log" || { echo "FAIL: the sandbox line reads otherwise"; cat "$log"; exit 1; }
echo "1 passed, 0 failed"
