#!/usr/bin/env bash
# A long listen against device churn, to see memory stay flat and rows follow
# the devices. Not part of the test suite. As root:
#
#   bench/soak.sh [MINUTES]          (default 30)
#
# Two network namespaces joined by a veth: the devices' one plays 1,000 SAP
# streams announced and deleted in turns, 100 NDI sources announcing and saying
# goodbye in turns, and 50 Art-Net nodes replying every 3 s (soak_churn.py);
# the scanner's one runs one command-line scanner watching every protocol
# (`--protocol all --watch`) for the whole time, on a terminal so it shows its
# status line, its events in a file. Every 10 s it records the scanner's
# resident memory, its last status line and the events so far. At the end the
# churn stops and says which devices it left announced; once the last datagrams
# are read the scanner's list (from its events) is compared with that: a row
# listed for a device no longer announced is stuck, one announced but not
# listed is missing. It prints a table a minute and a summary.
# LUMIVESTA names the scanner (default build/release/tools/cli/lumivesta);
# SOAK_OUT the folder for the records (default a new one under /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-30}
scanner=$(realpath "${LUMIVESTA:-build/release/tools/cli/lumivesta}")
out=${SOAK_OUT:-$(mktemp -d /tmp/lumivesta-soak.XXXXXX)}
mkdir -p "$out"
[ -x "$scanner" ] || { echo "no scanner at $scanner (cmake --build --preset release --target lumivesta)" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "needs root for network namespaces" >&2; exit 2; }

hostns=lvsoak$$h
devns=lvsoak$$d
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 1
  ip netns del "$hostns" 2>/dev/null || true
  ip netns del "$devns" 2>/dev/null || true
}
trap cleanup EXIT

ip netns add "$hostns"
ip netns add "$devns"
ip -n "$hostns" link add eth0 type veth peer name eth0 netns "$devns"
ip -n "$hostns" addr add 10.88.200.1/16 brd + dev eth0
for ns in "$hostns" "$devns"; do
  ip -n "$ns" link set lo up
  ip -n "$ns" link set eth0 up
done
# The devices' addresses: 10.88.0.1 onwards, one per device.
for i in $(seq 1 1000); do
  echo "addr add 10.88.$((i / 256)).$((i % 256))/16 brd + dev eth0"
done | ip -n "$devns" -b -
ip -n "$devns" route add default dev eth0

seconds=$((minutes * 60))
# script(1) gives the scanner a terminal for its status line; the events go to a file.
ip netns exec "$hostns" script -qefc \
  "exec $scanner --protocol all --watch --seconds $((seconds + 120)) > $out/events.jsonl" /dev/null \
  > "$out/scanner.tty" 2>&1 < /dev/null &
pids+=($!)
sleep 2
ip netns exec "$devns" python3 bench/soak_churn.py --base 10.88.0.0 --broadcast 10.88.255.255 \
  --state "$out/announced.json" > "$out/churn.log" 2>&1 &
churn=$!
pids+=($churn)

# The scanner process under script(1).
descendant() {
  local pid=$1 child
  for _ in 1 2 3 4; do
    [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = lumivesta ] && { echo "$pid"; return; }
    child=$(cat /proc/"$pid"/task/*/children 2>/dev/null | awk '{print $1}')
    [ -n "$child" ] || return 0
    pid=$child
  done
}
scannerPid=$(descendant "${pids[0]}")
[ -n "$scannerPid" ] || { echo "the scanner did not start: $(cat "$out/scanner.tty")" >&2; exit 1; }

lastStatus() {  # "datagrams rows drops" of the last status line
  tr '\r' '\n' < "$out/scanner.tty" | grep -aE '^[0-9]+ datagrams?, [0-9]+ rows?' | tail -1 |
    sed -E 's/^([0-9]+) datagrams?, ([0-9]+) rows?(, ([0-9]+) dropped.*)?.*$/\1 \2 \4/' |
    awk '{print $1, $2, ($3 == "" ? 0 : $3)}'
}
eventCounts() {  # "added updated removed" so far
  awk -F'"' '/^\{"event"/ {n[$4]++} END {print n["added"] + 0, n["updated"] + 0, n["removed"] + 0}' "$out/events.jsonl"
}

echo "records in $out; ${minutes} min"
echo "second rss_kb datagrams rows drops added updated removed" > "$out/samples"
start=$(date +%s)
while :; do
  now=$(( $(date +%s) - start ))
  [ "$now" -le "$seconds" ] || break
  rss=$(awk '/^VmRSS/ {print $2}' /proc/"$scannerPid"/status 2>/dev/null || true)
  [ -n "$rss" ] || { echo "the scanner ended early" >&2; break; }
  echo "$now $rss $(lastStatus) $(eventCounts)" >> "$out/samples"
  sleep 10
done

# The churn stops where it is and says what it left announced; the scanner gets
# three seconds to read what is still on its way, then ends its watch.
kill -USR1 "$churn"
for _ in $(seq 50); do [ -s "$out/announced.json" ] && break; sleep 0.1; done
sleep 3
kill -TERM "$scannerPid" 2>/dev/null || true
wait "${pids[0]}" || true
finalStatus=$(lastStatus || true)

echo
echo "minute  rss_kb  datagrams   rows  added  updated  removed  dropped_by_system"
awk 'NR > 1 && $1 % 60 < 10 { printf "%6d %7d %10d %6d %6d %8d %8d %8d\n", int($1 / 60), $2, $3, $4, $6, $7, $8, $5 }' \
  "$out/samples"
echo
python3 - "$out" "$finalStatus" <<'PY'
import json, sys
out, status = sys.argv[1], sys.argv[2].split()
listed, counts = {}, {}
for line in open(f"{out}/events.jsonl"):
    event = json.loads(line)
    device = event["device"]
    key = (device["protocol"]["label"], device["ip"])
    counts[event["event"]] = counts.get(event["event"], 0) + 1
    if event["event"] in ("added", "updated", "back"):
        listed[key] = True
    elif event["event"] == "removed":
        listed.pop(key, None)
    elif event["event"] == "gone":
        listed[key] = False
live = {key for key, isLive in listed.items() if isLive}
announced = {tuple(item) for item in json.load(open(f"{out}/announced.json"))}
stuck, missing = sorted(live - announced), sorted(announced - live)
samples = [line.split() for line in open(f"{out}/samples")][1:]
rss = [(int(s[0]), int(s[1])) for s in samples]
warm = next((kb for second, kb in rss if second >= 300), None)
end, peak = rss[-1][1], max(kb for _, kb in rss)
change = f"{100 * (end - warm) / warm:+.1f}%" if warm else "n/a (shorter than 5 min)"
print(f"resident memory: at 5 min {warm} kB, at the end {end} kB ({change}), peak {peak} kB")
print(f"datagrams {status[0] if status else '?'}, dropped by the system {status[2] if len(status) > 2 else '?'}")
print("events: " + ", ".join(f"{name} {number}" for name, number in sorted(counts.items())))
for label in ("SAP-AES67", "NDI", "Art-Net DMX"):
    print(f"{label}: {sum(1 for k in live if k[0] == label)} listed, {sum(1 for k in announced if k[0] == label)} announced")
print(f"stuck rows {len(stuck)}, missing rows {len(missing)}")
for key in (stuck + missing)[:20]:
    print("  ", "stuck" if key in stuck else "missing", *key)
PY
tail -2 "$out/churn.log" || true
