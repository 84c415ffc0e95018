#!/usr/bin/env bash
# A full run of the real program, the library and a deck that stores all it can, leaves nothing
# under the user's folders but the recents list, the log and the compiled block list.
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'kill "$first" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/decks" "$work/runtime"
chmod 700 "$work/runtime"
# A desktop session's runtime folder lies outside HOME; without one, GLib and WebKit put their
# sockets and sandbox notes under ~/.cache instead.
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
unset XDG_DATA_HOME XDG_STATE_HOME XDG_CONFIG_HOME XDG_CACHE_HOME  # the defaults under HOME

wait_for() {  # wait_for DESCRIPTION COMMAND...: a bounded wait for a condition
  local what=$1
  shift
  for _ in $(seq 1 300); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "FAIL: $what"
  exit 1
}

cat >"$work/decks/store.html" <<'HTML'
<!doctype html><title>Storing</title><script>
(async () => {
  // Some stores may refuse or never answer in a sandbox; each gets two seconds.
  const step = (f) => Promise.race([Promise.resolve().then(f).catch(() => {}),
                                    new Promise((done) => setTimeout(done, 2000))]);
  await step(() => { localStorage.setItem("k", "v".repeat(4096)); sessionStorage.setItem("k", "v"); });
  await step(() => { document.cookie = "c=1; max-age=999999"; });
  await step(() => new Promise((done, failed) => {
    const open = indexedDB.open("deck", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("s");
    open.onerror = failed;
    open.onsuccess = () => {
      const put = open.result.transaction("s", "readwrite");
      put.objectStore("s").put("v".repeat(4096), "k");
      put.oncomplete = done;
      put.onerror = failed;
    };
  }));
  await step(async () => (await caches.open("c")).put("/x", new Response("v".repeat(4096))));
  await step(() => navigator.storage.persist());
  await step(() => {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob(["the deck's bytes"]));
    a.download = "dropped.txt";
    document.body.append(a);
    a.click();
  });
  setTimeout(() => window.open("about:blank", "done", "width=200,height=100"), 1000);  // a sign
})();
</script>
HTML

"$program" &
first=$!
wait_for "the library window appears" xdotool search --name '^Oxmira$'
"$program" "$work/decks/store.html"
wait_for "the deck stores what it can" xdotool search --name '^Presenter view$'
sleep 1
xdotool search --name '^Storing$' windowfocus --sync
# Typed on the keyboard, not sent to the window found: the program may close that window before
# xdotool has sent the key's release, and an event sent to a window gone is an X error.
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 1 200); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first" 2>/dev/null; then echo "FAIL: Ctrl+Q did not end the program"; exit 1; fi

# What the README names, and the desktop's shared list of recent files.
allowed='^(\.local/share/app\.oxmira\.Oxmira/recents\.json|\.local/state/app\.oxmira\.Oxmira/oxmira\.log|\.cache/app\.oxmira\.Oxmira/filters/.*|\.local/share/recently-used\.xbel)$'
left=$(cd "$HOME" && find . -mindepth 1 \( -type f -o -type l \) -printf '%P\n' | grep -Ev "$allowed" || true)
if [ -n "$left" ]; then
  echo "FAIL: the run left these under HOME:"
  echo "$left"
  exit 1
fi
[ -s "$HOME/.local/share/app.oxmira.Oxmira/recents.json" ] || { echo "FAIL: no recents list"; exit 1; }
echo "1 passed, 0 failed"
