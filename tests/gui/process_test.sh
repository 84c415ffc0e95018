#!/usr/bin/env bash
# The program as a process. Its command line as a user meets it in a terminal: --help and
# --version print and end without a display, a session bus or a word to a running instance;
# every dropped argument gets one line on standard error, and the rest still opens, without a
# dialog. An error box left open does not keep the program alive after its last window; Quit
# does not cut an export short, nor does a file-size limit end the program. And a home folder
# whose name is not UTF-8 costs nothing but the web sandbox.
set -euo pipefail
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$(dirname "$0")/process_test_common.sh"

# Without a display or a bus: a GUI that started would fail here.
for option in --help -h --version; do
  if out=$(env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus \
    "$program" "$option" 2>"$work/err"); then
    case $option in
      --version) [ "$out" = "Oxmira 0.1.0" ] || fail "--version printed '$out'" ;;
      *) grep -q '^Usage: oxmira \[FILE…\]$' <<<"$out" || fail "$option printed '$out'" ;;
    esac
    [ ! -s "$work/err" ] || fail "$option wrote to standard error: $(cat "$work/err")"
  else
    fail "$option ended with status $?"
  fi
done

mkdir -p "$work/decks/folder.oxmira"
printf '<title>Good</title>' >"$work/decks/good.html"
printf 'notes' >"$work/decks/notes.txt"
(cd "$work" && exec "$program") &
first=$!
wait_for "event: ready is logged" grep -q ' event: ready$' "$log"

# A running instance is not told of --version, nor of the files beside it.
"$program" --version "$work/decks/good.html" >/dev/null || fail "--version beside a file failed"
sleep 1
! grep -q "good.html" "$log" || fail "--version handed a file to the running instance"

# Three dropped arguments, three lines; the deck among them opens in the running instance.
cd "$work/decks"
if "$program" missing.html folder.oxmira notes.txt good.html 2>"$work/err" >/dev/null; then
  expected="oxmira: missing.html: no such file
oxmira: folder.oxmira: not a regular file
oxmira: notes.txt: not a deck (decks end in .oxmira, .html or .htm)"
  [ "$(cat "$work/err")" = "$expected" ] || fail "standard error said: $(cat "$work/err")"
else
  fail "a launch with dropped arguments ended with status $?"
fi
wait_for "the deck among them opens" grep -q " open request ready=true $work/decks/good.html$" "$log"
! grep -q ' error: ' "$log" || fail "a dropped argument showed a dialog: $(grep ' error: ' "$log")"

kill "$first"
wait "$first" 2>/dev/null || true

# A deck that cannot be read: its error box and then the library. Closing the library, the
# last window, ends the program although the box is still open.
printf 'bad \377 bytes' >"$work/decks/bad.oxmira"
rm -f "$log"
"$program" "$work/decks/bad.oxmira" &
first=$!
library() {  # the library window: the larger of the two windows titled Oxmira
  local id
  for id in $(xdotool search --onlyvisible --name '^Oxmira$'); do
    [ "$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')" -ge 700 ] &&
      echo "$id"
  done
  return 0
}
has_library() { [ -n "$(library)" ]; }
wait_for "the error is logged" grep -q ' error: Could not read ' "$log"
wait_for "the library shows" has_library
xdotool windowfocus --sync "$(library)" key --clearmodifiers ctrl+w
for _ in $(seq 1 200); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first" 2>/dev/null; then
  fail "the program stayed up for its error box"
else
  wait "$first" || fail "the program ended with status $?"
fi

padded_deck() {  # padded_deck FILE TITLE SIZE: a deck of SIZE bytes and a little more
  {
    printf '<title>%s</title><p>%s</p><!--' "$2" "$2"
    head -c "$3" /dev/zero | tr '\0' x
    printf -- '-->'
  } >"$1"
}

# type_export_of TITLE DEST: Export as HTML from the deck window so titled, DEST typed into the
# dialog, not yet saved; the window is left in $deck_window.
type_export_of() {
  wait_for "the $1 deck's window shows" xdotool search --onlyvisible --name "^$1\$"
  sleep 2
  deck_window=$(xdotool search --onlyvisible --name "^$1\$" | head -1)
  xdotool windowfocus --sync "$deck_window" key --clearmodifiers ctrl+shift+e
  wait_for "the export dialog shows" xdotool search --onlyvisible --name '^Export a copy'
  sleep 1
  xdotool key --clearmodifiers ctrl+a type --delay 5 "$2"
}

# Quit while an export copies a big deck: the copy ends in place, then the program ends, with
# no scratch file left beside it.
mkdir -p "$work/out"
padded_deck "$work/decks/big.html" Big 300M
rm -f "$log"
"$program" "$work/decks/big.html" &
first=$!
type_export_of Big "$work/out/copy.html"
xdotool key --clearmodifiers Return sleep 0.2 windowfocus --sync "$deck_window" \
  key --clearmodifiers ctrl+q
for _ in $(seq 1 600); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first" 2>/dev/null; then
  fail "the program did not end after Quit"
else
  wait "$first" || fail "the program ended with status $? after Quit"
fi
cmp -s "$work/decks/big.html" "$work/out/copy.html" || fail "Quit cut the export short"
[ -z "$(ls -A "$work/out" | grep -v '^copy.html$')" ] ||
  fail "Quit left in the export's folder: $(ls -A "$work/out")"
rm -f "$work/decks/big.html" "$work/out/copy.html"

# A save dialog nobody has answered is no work under way: Quit, as a desktop's dock sends it,
# ends the program with it.
"$program" "$work/decks/good.html" &
first=$!
wait_for "the good deck's window shows" xdotool search --onlyvisible --name '^Good$'
sleep 2
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Good$' | head -1)" \
  key --clearmodifiers ctrl+shift+p
wait_for "the PDF dialog shows" xdotool search --onlyvisible --name '^Export a PDF'
gdbus call --session --dest app.oxmira.Oxmira --object-path /app/oxmira/Oxmira \
  --method org.gtk.Actions.Activate quit '[]' '{}' >/dev/null
for _ in $(seq 1 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first" 2>/dev/null; then
  fail "Quit left the program running for its open save dialog"
  kill "$first"
  wait "$first" 2>/dev/null || true
else
  wait "$first" || fail "the program ended with status $? after Quit with a dialog open"
fi

# Under a file-size limit an export too big for it fails with a message, and the program lives.
padded_deck "$work/decks/sized.html" Sized 3M
rm -f "$log"
(ulimit -f 2048 && exec "$program" "$work/decks/sized.html") &
first=$!
type_export_of Sized "$work/out/sized.html"
xdotool key --clearmodifiers Return
wait_for "the failed export is told" grep -q ' error: Could not export: File too large$' "$log"
kill -0 "$first" 2>/dev/null || fail "the file-size limit ended the program"
[ -z "$(ls -A "$work/out")" ] || fail "the failed export left: $(ls -A "$work/out")"
kill "$first"
wait "$first" 2>/dev/null || true

# Quit writes the count of blocked requests still waiting for its time. The deck goes through
# twelve pages, each reaching for a host of its own, until its log lines are paced to one a
# minute; the last page's line is still waiting when the user quits.
cat >"$work/pacing.html" <<'DECK'
<title>Pacing</title><script>
  const page = Number(location.search.slice(1)) || 0;
  fetch(`http://host${page}.example/`).catch(() => {});
  if (page < 12) setTimeout(() => location.replace(`${location.pathname}?${page + 1}`), 150);
</script>
DECK
"$program" "$work/pacing.html" &
first=$!
wait_for "ten lines of blocked requests" bash -c "[ \$(grep -c ' blocked 1 request' '$log') -ge 10 ]"
sleep 3  # the last pages come and make their requests
before=$(grep -c ' blocked 1 request' "$log")
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Pacing$' | head -1)" \
  key --clearmodifiers ctrl+q
wait "$first" 2>/dev/null || true
first=
grep -q ' blocked 1 request(s) in "Pacing": host12.example$' "$log" ||
  fail "quitting lost the last page's count ($before lines before the quit)"

# A home folder whose name is not UTF-8: WebKit cannot hand such folders to its sandbox, so the
# program turns the sandbox off rather than lose every page, and a deck still shows.
odd=$work/$'\xff'home
mkdir -p "$odd/decks"
printf '<title>Odd</title><p>odd' >"$odd/decks/odd.html"
(
  export HOME=$odd XDG_STATE_HOME=$odd/state XDG_DATA_HOME=$odd/data XDG_CONFIG_HOME=$odd/config \
    XDG_CACHE_HOME=$odd/cache
  exec "$program" "$odd/decks/odd.html"
) &
first=$!
odd_log=$odd/state/app.oxmira.Oxmira/oxmira.log
wait_for "the odd home's deck window shows" xdotool search --onlyvisible --name '^Odd$'
wait_for "its page has a process" pgrep -P "$first" WebKitWebProces
sleep 2
kill -0 "$first" 2>/dev/null || fail "the program ended with an odd home"
grep -q ' web sandbox is off: the name of the home folder is not UTF-8$' "$odd_log" ||
  fail "the log does not say why the sandbox is off"
kill "$first"
wait "$first" 2>/dev/null || true

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
