#!/usr/bin/env bash
# Runs a command on a desktop of its own: an X server with two monitors side by side and a window
# manager, in a private D-Bus session (private_session.sh). Xvfb has one RandR output, and GDK
# leaves out monitors without one, so the server is Xorg with its dummy driver: 1600x1000 on
# DUMMY0, then DUMMY1 to its right. `xrandr --output DUMMY1 --off` unplugs the second monitor.
set -euo pipefail
work=$(mktemp -d)
cleanup() {
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/xorg.conf" <<'EOF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 1000
  EndSubSection
EndSection
EOF

mkfifo "$work/display"  # Xorg writes the number of the display it took here
Xorg -config "$work/xorg.conf" -logfile "$work/xorg.log" -noreset -nolisten tcp -displayfd 3 \
  3>"$work/display" >/dev/null 2>&1 &
server=$!
read -r -t 30 number <"$work/display" || { echo "FAIL: Xorg did not start"; cat "$work/xorg.log"; exit 1; }
export DISPLAY=:$number

xrandr --newmode 1600x1000 0 1600 1600 1600 1600 1000 1000 1000 1000
for output in DUMMY0 DUMMY1; do xrandr --addmode "$output" 1600x1000; done
xrandr --fb 3200x1000 --output DUMMY0 --mode 1600x1000 --pos 0x0 --primary \
  --output DUMMY1 --mode 1600x1000 --pos 1600x0
xrandr >/dev/null  # a full query makes the server settle its monitors before anyone asks

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# Software rendering: the dummy driver has no GPU behind it.
LIBGL_ALWAYS_SOFTWARE=1 "$(dirname "$0")/private_session.sh" "$@"
