# Sourced by the process tests: a private home for the program, its log, and a bounded wait.
# The test defines fail(); the trap stops the first instance ($first) and removes the home.
work=$(mktemp -d)
first=
trap 'kill "$first" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data \
  XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
log=$XDG_STATE_HOME/app.oxmira.Oxmira/oxmira.log

wait_for() {  # wait_for DESCRIPTION COMMAND...: a bounded wait for a condition
  local what=$1
  shift
  for _ in $(seq 1 300); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "$what"
  return 1
}
