#!/usr/bin/env bash
# Runs a command in a private D-Bus session with a runtime folder of its own.
#
# Without XDG_RUNTIME_DIR every session falls back to ~/.cache, so tests running side by side
# share what their services keep there, the document portal's file system among them: a portal
# left hanging on that mount can stall the portals of every later session. And a service that
# outlives its bus keeps the test's output open, so the test runs into its timeout after it
# passed. Each session here has its own folder, and what it started ends with it.
#
# Usage: private_session.sh <command> [arguments...]
set -uo pipefail

runtime=$(mktemp -d "${TMPDIR:-/tmp}/oxmira-session-XXXXXX")
export XDG_RUNTIME_DIR=$runtime

end_session() {
  # The bus and the services it started share the process session that setsid opened below.
  local sid
  sid=$(cat "$runtime/.test-session" 2>/dev/null) || sid=
  if [ -n "$sid" ]; then
    pkill -TERM -s "$sid" 2>/dev/null
    for _ in $(seq 1 20); do
      pgrep -s "$sid" >/dev/null || break
      sleep 0.1
    done
    pkill -KILL -s "$sid" 2>/dev/null
  fi
  # A document portal that was killed leaves its file system mounted in the folder.
  fusermount3 -u -z "$runtime/doc" 2>/dev/null
  rm -rf --one-file-system "$runtime"
}
trap end_session EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# In the background, so that a signal to this script ends the session at once.
setsid --wait bash -c 'echo $$ >"$XDG_RUNTIME_DIR/.test-session"; exec dbus-run-session -- "$@"' \
  session "$@" &
wait $!
