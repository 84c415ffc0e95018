#!/usr/bin/env bash
# The real program as a process: a start without decks, then a second launch that hands a
# relative deck path, taken from its own working directory, to the running instance.
set -euo pipefail
program=$1
name_holder=$2
startup_listener=$3
fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/process_test_common.sh"

mkdir -p "$work/first" "$work/second"
printf '<title>Handed over</title><p>second</p>' >"$work/second/handed.html"
printf '<title>Wrong folder</title>' >"$work/first/handed.html"

(cd "$work/first" && exec "$program") &
first=$!
wait_for "event: ready is logged" grep -q ' event: ready$' "$log"
wait_for "the library window appears" xdotool search --name '^Oxmira$'

start=$(date +%s)
(cd "$work/second" && timeout 30 "$program" handed.html)
echo "second launch exited with status 0 after $(($(date +%s) - start)) s"
wait_for "the first instance opens the deck" \
  grep -q " open request ready=true $work/second/handed.html$" "$log"
wait_for "the deck window appears" xdotool search --name '^Handed over$'
if xdotool search --name '^Wrong folder$' >/dev/null 2>&1; then
  fail "the relative path was taken from the first instance's folder"
fi
[ "$(pgrep -c -f "^$program")" = 1 ] || fail "more than one instance runs"

# The desktop's launch feedback (a busy cursor) ends for each second launch: one that opens a
# deck, and one that brings an open deck to the front.
coproc listener { exec "$startup_listener"; }
read -r -t 30 heard <&"${listener[0]}" || true
[ "$heard" = listening ] || fail "the startup listener did not start"
printf '<title>Another</title>' >"$work/second/another.html"
(cd "$work/second" && DESKTOP_STARTUP_ID=oxmira-new_TIME1 timeout 30 "$program" another.html)
(cd "$work/second" && DESKTOP_STARTUP_ID=oxmira-raise_TIME2 timeout 30 "$program" handed.html)
ended=
while read -r -t 20 heard <&"${listener[0]}"; do
  case $heard in
  *'remove: ID="oxmira-new_TIME1"'*) ended+=n ;;
  *'remove: ID="oxmira-raise_TIME2"'*) ended+=r ;;
  esac
  [[ $ended == *n* && $ended == *r* ]] && break
done
[[ $ended == *n* ]] || fail "the launch that opened a deck never ended its startup notification"
[[ $ended == *r* ]] || fail "the launch that raised a deck never ended its startup notification"
kill "$listener_PID"
kill -0 "$first"
kill "$first"
wait "$first" 2>/dev/null || true

# Without a session bus the program runs as a first instance of its own.
printf '<title>No bus</title>' >"$work/second/nobus.html"
DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus "$program" "$work/second/nobus.html" &
first=$!
wait_for "a deck opens without a session bus" xdotool search --name '^No bus$'
kill -0 "$first"
kill "$first"
wait "$first" 2>/dev/null || true

# Another program holds the program's bus name: the program runs as a first instance of its
# own, with nothing for GLib to complain of.
coproc holder { exec "$name_holder" app.oxmira.Oxmira; }
read -r -t 30 owned <&"${holder[0]}" || true
[ "$owned" = owned ] || fail "the name holder did not get the name"
printf '<title>Name held</title>' >"$work/second/held.html"
"$program" "$work/second/held.html" 2>"$work/held.err" &
first=$!
wait_for "a deck opens while another program holds the name" xdotool search --name '^Name held$'
kill -0 "$first"
if grep -E 'CRITICAL|WARNING' "$work/held.err"; then fail "GLib complained"; fi
kill "$holder_PID" "$first"
wait "$first" 2>/dev/null || true
echo "1 passed, 0 failed"
