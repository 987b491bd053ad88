#!/usr/bin/env bash
# Takes the screenshots in docs/screenshots/: the real program on a virtual
# display (Xvfb), scanning a private LAN in network namespaces where the device
# simulator plays a few IP Audio Modules, and for the list of every protocol a
# few devices of the others. Nothing leaves this machine. Needs
# root, Xvfb, xdotool and ImageMagick.
#   scripts/screenshots.sh [BUILD_DIR]     (default build/ci; built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/ci}
out=docs/screenshots
ns=lvshot$$
display=:$((90 + $$ % 9))

if [ ! -f "$build/build.ninja" ]; then cmake --preset "$(basename "$build")" >/dev/null; fi
cmake --build "$build" --target multi-lumivesta lumivesta-sim
program=$build/ui/multi-lumivesta
sim=$build/tools/lumivesta-sim

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    for side in host dev switch; do ip netns delete "$ns-$side" 2>/dev/null || true; done
}
trap cleanup EXIT

# The LAN: a bridge, the program's namespace (10.77.1.1) and the devices'.
ip netns add "$ns-switch"
ip netns add "$ns-host"
ip netns add "$ns-dev"
ip -n "$ns-switch" link add br0 type bridge
ip -n "$ns-switch" link set br0 up
for side in host dev; do
    ip -n "$ns-switch" link add "to-$side" type veth peer name eth0 netns "$ns-$side"
    ip -n "$ns-switch" link set "to-$side" master br0 up
    ip -n "$ns-$side" link set lo up
    ip -n "$ns-$side" link set eth0 up
done
ip -n "$ns-host" addr add 10.77.1.1/24 brd + dev eth0
ip -n "$ns-host" route add default dev eth0
ip -n "$ns-dev" addr add 10.77.1.10/24 brd + dev eth0
for i in 11 12 23 24 105 140 30 31 40 41 50 51 60 70 80 81 90 91; do ip -n "$ns-dev" addr add "10.77.1.$i/24" brd + dev eth0; done
ip -n "$ns-dev" route add default dev eth0

# Devices first, so they answer the program's first scan.
ip netns exec "$ns-dev" "$sim" --duration 90 \
    --protocol ipam --count 4 --addresses 10.77.1.10,10.77.1.11,10.77.1.12,10.77.1.23 --name "Stage-Box-%d" \
    --protocol ipam --count 3 --first 5 --addresses 10.77.1.24,10.77.1.105,10.77.1.140 --name "Amp-Rack-%d" \
    --layout shifted --firmware 0x0207 \
    --protocol tavelorn --addresses 10.77.1.10 --name "Stage-Box-1" --extra "Stage left" \
    --protocol ndi --count 2 --addresses 10.77.1.30,10.77.1.31 --name "CAM-PC-%d (Camera %d)" \
    --protocol sap --count 2 --addresses 10.77.1.40,10.77.1.41 --name "Stage Mix %d" --interval 1 \
    --protocol artnet --count 2 --addresses 10.77.1.50,10.77.1.51 --name "Dimmer Rack %d" \
    --protocol livewire --addresses 10.77.1.60 --name "Studio A" \
    --protocol dante-device --addresses 10.77.1.70 --name "FOH Stagebox" \
    --protocol nmos --addresses 10.77.1.80 --name "Plant Registry %d" \
    --protocol ravenna --addresses 10.77.1.81 --name "Stage Box %d" \
    --protocol sacn --addresses 10.77.1.90 --name "Lighting Desk %d" --interval 1 \
    --protocol ptp --addresses 10.77.1.91 --interval 1 &
pids+=($!)
sleep 1

Xvfb "$display" -screen 0 1100x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
# A plain dark desktop behind the windows.
DISPLAY=$display xsetroot -solid '#2b2f36' 2>/dev/null || true

ip netns exec "$ns-host" env DISPLAY="$display" ASAN_OPTIONS=detect_leaks=0 "$program" &
pids+=($!)

export DISPLAY=$display
# Prints the id of the visible window titled exactly $1, waiting up to 10 s.
wait_window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    echo "the window '$1' did not appear" >&2
    return 1
}

main=$(wait_window "Tavelorn Multi Lumivesta")
sleep 2
mkdir -p "$out"

# Select the second row, so the list shows its selection colours.
xdotool mousemove --window "$main" 60 162 click 1
xdotool mousemove --window "$main" 560 250
sleep 0.5
import -window "$main" "$out/main-window.png"

# The About box, over the main window.
xdotool mousemove --window "$main" 720 20 click 1
about=$(wait_window "About us")
sleep 1
import -window "$about" "$out/about-box.png"
xdotool key Return
sleep 0.5

# The popup menu of a row: a part of the screen, as the menu is a window of its own.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" 150 178 click 3
sleep 0.7
import -window root -crop "430x205+$((X + 6))+$((Y + 140))" +repage "$out/popup-menu.png"
xdotool key Escape

# The list filtered: Ctrl+F, a few letters, the status line under the list.
xdotool key --window "$main" ctrl+f
sleep 0.3
xdotool type --delay 60 "Amp"
xdotool mousemove --window "$main" 560 250
sleep 1
import -window "$main" "$out/filtered-list.png"

# The maker of a MAC address, as the cell's tooltip shows it.
xdotool key --window "$main" ctrl+a BackSpace Escape
sleep 0.5
xdotool mousemove --window "$main" 270 143
sleep 0.2
xdotool mousemove --window "$main" 274 145
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$main")"
import -window root -crop "560x130+$((X + 10))+$((Y + 110))" +repage "$out/maker-tooltip.png"

# Every protocol at once: the last entry of the protocol list, F5, a taller
# window; the Protocol column shows.
xdotool mousemove --window "$main" 95 85 click 1
sleep 0.3
xdotool key --delay 50 Down Down Down Down Down Down Down Down Down Down Down Down
sleep 0.3
xdotool key --window "$main" F5
xdotool windowsize "$main" 900 700
sleep 3
xdotool mousemove --window "$main" 880 680
sleep 0.5
import -window "$main" "$out/all-protocols.png"

ls -l "$out"
