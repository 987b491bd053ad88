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

if [ ! -f "$build/build.ninja" ]; then cmake --preset "$(basename "$build")" >/dev/null; fi
cmake --build "$build" --target multi-lumivesta lumivesta-sim lumivesta
program=$build/ui/multi-lumivesta
sim=$build/tools/lumivesta-sim
scanner=$build/tools/cli/lumivesta
# The window's settings file and the inventory: the run's own, never the user's.
config=$(mktemp -d)

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    for side in host dev switch; do ip netns delete "$ns-$side" 2>/dev/null || true; done
    rm -rf "$config"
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
for i in 11 12 23 24 105 140 30 31 40 41 50 51 60 70 80 81 90 91 150 151 152 153 154 155; do ip -n "$ns-dev" addr add "10.77.1.$i/24" brd + dev eth0; done
ip -n "$ns-dev" route add default dev eth0

# Devices first, so they answer the program's first scan.
ip netns exec "$ns-dev" "$sim" --duration 90 \
    --protocol ipam --count 4 --addresses 10.77.1.10,10.77.1.11,10.77.1.12,10.77.1.23 --name "Stage-Box-%d" \
    --protocol ipam --count 3 --first 5 --addresses 10.77.1.24,10.77.1.105,10.77.1.140 --name "Amp-Rack-%d" \
    --layout shifted --firmware 0x0207 \
    --protocol ipam --count 6 --first 8 --addresses 10.77.1.150-10.77.1.155 --name "Wall-Panel-%d" \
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

# A display of its own: Xvfb picks a free number and writes it to the file, so
# another virtual display on this machine is never drawn on.
displayfile=$(mktemp)
Xvfb -displayfd 5 -screen 0 2600x1000x24 -nolisten tcp 5>"$displayfile" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
display=:$(tr -d '[:space:]' <"$displayfile")
rm -f "$displayfile"
[ "$display" != ":" ] || { echo "Xvfb did not start" >&2; exit 1; }
# Ready once it answers and its socket file is there: the program, in another
# network namespace, cannot reach the abstract socket that xdotool may use.
for _ in $(seq 50); do
    DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && [ -S "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
# A plain dark desktop behind the windows.
DISPLAY=$display xsetroot -solid '#2b2f36' 2>/dev/null || true

ip netns exec "$ns-host" env DISPLAY="$display" XDG_CONFIG_HOME="$config" ASAN_OPTIONS=detect_leaks=0 "$program" &
program_pid=$!
pids+=($program_pid)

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

# The window as a new user first sees it: the first scan's list at the
# designed size, and the same window 2,560 pixels wide; the pointer elsewhere.
xdotool mousemove 2590 990
sleep 0.5
import -window "$main" "$out/main-window.png"
xdotool windowsize "$main" 2560 640
sleep 1.5
import -window "$main" "$out/main-window-wide.png"
xdotool windowsize "$main" 784 325
sleep 1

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
xdotool windowsize "$main" 900 860
sleep 3
xdotool mousemove --window "$main" 880 840
sleep 0.5
import -window "$main" "$out/all-protocols.png"

# The list held against an inventory, with the history pane open: what the
# scanner finds now, less one wall panel (so it is new) and with two devices
# that do not answer (so they are missing), opened again by a window that
# remembers it. The scanner takes the window's ports: the window goes first.
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
ip netns exec "$ns-host" "$scanner" -s 2 -f json >"$config/stage.json"
python3 - "$config/stage.json" <<'PYTHON'
import json, sys
path = sys.argv[1]
inventory = json.load(open(path))
devices = [d for d in inventory["devices"] if d["hostName"] != "Wall-Panel-13"]
for ip, name in (("10.77.1.13", "Stage-Box-5"), ("10.77.1.141", "Amp-Rack-8")):
    devices.append(dict(devices[0], ip=ip, hostName=name, macAddress=""))
inventory["devices"] = devices
json.dump(inventory, open(path, "w"), indent=2)
PYTHON
mkdir -p "$config/lumivesta"
printf '[inventory]\nfile=%s\n' "$config/stage.json" >"$config/lumivesta/multi-lumivesta.conf"
ip netns exec "$ns-host" env DISPLAY="$display" XDG_CONFIG_HOME="$config" ASAN_OPTIONS=detect_leaks=0 "$program" &
pids+=($!)
main=$(wait_window "Tavelorn Multi Lumivesta")
sleep 2
xdotool windowsize "$main" 900 400
sleep 0.5
# A click in the list's empty part gives the window the keyboard; Ctrl+H opens the history.
xdotool mousemove --window "$main" 450 370 click 1
sleep 0.3
xdotool key --window "$main" ctrl+h
sleep 0.5
xdotool windowsize "$main" 900 780
sleep 1.5
xdotool mousemove 2590 990
sleep 0.5
import -window "$main" "$out/inventory-history.png"

ls -l "$out"
