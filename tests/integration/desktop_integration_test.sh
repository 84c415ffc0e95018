#!/usr/bin/env bash
# Installs Oxmira into a temporary prefix and checks that a Linux desktop finds it the way it
# would after a package install: a .oxmira file has our MIME type, Oxmira is the default
# application for it, and `gio open` (what a file manager's double-click does) starts Oxmira
# with the deck; a second `gio open` lands in the same running instance.
#
# Usage: desktop_integration_test.sh <build folder>
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build folder>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)

# Everything below runs on a private X server and a private session bus.
if [ -z "${OXMIRA_DESKTOP_TEST_SESSION:-}" ]; then
  export OXMIRA_DESKTOP_TEST_SESSION=1
  exec xvfb-run -a "$(dirname "$0")/../gui/private_session.sh" bash "$0" "$@"
fi

deck_type=application/x-oxmira-deck
desktop_id=app.oxmira.Oxmira.desktop

tmp=$(mktemp -d)
tmp=$(cd "$tmp" && pwd -P)
prefix=$tmp/prefix
program=$prefix/bin/oxmira

# The processes running our installed program, found by their executable.
running_pids() {
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    if [ "$(readlink "$exe" 2>/dev/null)" = "$program" ]; then
      pid=${exe#/proc/}
      echo "${pid%/exe}"
    fi
  done
}

no_process() { [ -z "$(running_pids)" ]; }

cleanup() {
  local pid
  for pid in $(running_pids); do kill "$pid" 2>/dev/null || true; done
  wait_until no_process || true
  rm -rf "$tmp" || true
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -f "${log:-}" ]; then
    echo "--- oxmira.log" >&2
    cat "$log" >&2
  fi
  exit 1
}

# Polls `$@` every 0.2 s until it succeeds; gives up after about 30 s.
wait_until() {
  local tries=150
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.2
  done
}

cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$program" ] || fail "the install put no program at $program"

# A user of our own: nothing of the real one's settings, caches, defaults or logs.
export HOME=$tmp/home
export XDG_CONFIG_HOME=$tmp/config
export XDG_CONFIG_DIRS=$tmp/config-dirs
export XDG_DATA_HOME=$tmp/data
export XDG_DATA_DIRS=$prefix/share:/usr/local/share:/usr/share
export XDG_STATE_HOME=$tmp/state
export XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/runtime
export GSETTINGS_BACKEND=memory
export PATH=$prefix/bin:$PATH
# xdg-mime asks the desktop for a file's type; with no desktop named it falls back to
# file(1), which knows nothing of shared-mime-info. GNOME's way is gio, which reads the MIME
# database, as a file manager does.
export XDG_CURRENT_DESKTOP=GNOME
unset WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS" "$XDG_DATA_HOME" "$XDG_STATE_HOME" \
  "$XDG_CACHE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
log=$XDG_STATE_HOME/app.oxmira.Oxmira/oxmira.log

# What the package's dpkg triggers do after an install.
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications"

decks=$tmp/decks
mkdir -p "$decks"
for name in alpha-deck beta-deck; do
  cat >"$decks/$name.oxmira" <<EOF
<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>$name</title></head>
<body><h1>$name</h1></body>
</html>
EOF
done
cp "$decks/alpha-deck.oxmira" "$decks/page.htm"
first=$decks/alpha-deck.oxmira
second=$decks/beta-deck.oxmira

# The type and its default application, as xdg-utils and GIO see them. The desktop database
# built above names Oxmira for the type: no `xdg-mime default` is needed for that.
type=$(xdg-mime query filetype "$first")
[ "$type" = "$deck_type" ] || fail "xdg-mime names the type of a .oxmira file '$type'"
default=$(xdg-mime query default "$deck_type")
[ "$default" = "$desktop_id" ] || fail "xdg-mime names '$default' as the default for $deck_type"
apps=$(gio mime "$deck_type")
grep -q "^Default application for .*: $desktop_id\$" <<<"$apps" ||
  fail "GIO has another default for $deck_type: $apps"
# Plain HTML decks: Oxmira is offered for them, beside whatever browser the user has.
type=$(xdg-mime query filetype "$decks/page.htm")
[ "$type" = text/html ] || fail "xdg-mime names the type of a .htm file '$type'"
apps=$(gio mime text/html)
registered=$(sed -n '/^Registered applications:/,/^[^[:space:]]/p' <<<"$apps")
grep -qxF "$(printf '\t%s' "$desktop_id")" <<<"$registered" ||
  fail "Oxmira is not registered for text/html: $apps"

logs_open_request() { [ -f "$log" ] && grep -q "open request ready=.* $1\$" "$log"; }
one_process() { [ "$(running_pids | wc -l)" -eq 1 ]; }
window_titled() {
  local tree
  tree=$(xwininfo -root -tree 2>/dev/null) && grep -q "\"$1\"" <<<"$tree"
}

# A double-click in a file manager: the deck opens in a window of its own.
gio open "$first" || fail "gio open $first failed"
wait_until logs_open_request "$first" || fail "Oxmira did not get $first"
wait_until window_titled alpha-deck || fail "no window for $first appeared"
one_process || fail "expected one Oxmira process, found: $(running_pids | tr '\n' ' ')"
pid=$(running_pids)

# A second double-click while it runs: the same instance opens the second deck, and the
# launch that carried it ends.
gio open "$second" || fail "gio open $second failed"
wait_until logs_open_request "$second" || fail "Oxmira did not get $second"
wait_until window_titled beta-deck || fail "no window for $second appeared"
wait_until one_process || fail "the second launch stayed: $(running_pids | tr '\n' ' ')"
[ "$(running_pids)" = "$pid" ] || fail "the deck opened in a new instance ($(running_pids))"
window_titled alpha-deck || fail "the first deck's window went away"

echo "desktop integration: ok"
