#!/usr/bin/env bash
# A long listen against device churn, to see memory stay flat and rows follow
# the devices. Not part of the test suite. As root:
#
#   bench/soak.sh [MINUTES]          (default 30)
#
# Two network namespaces joined by a veth: the devices' one plays 1,000 SAP
# streams announced and deleted in turns, 100 NDI sources announcing and saying
# goodbye in turns, and 50 Art-Net nodes replying every 3 s (soak_churn.py);
# the scanner's one runs the command-line scanner, one listen per protocol
# (SAP-AES67, NDI, Art-Net DMX) for the whole time, each on a terminal so it
# shows its status line. Every 10 s it records each scanner's resident memory
# and its last status line; at the end it prints a table a minute and a summary.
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
declare -A protocol=([sap]=5 [ndi]=2 [artnet]=6)
declare -A scannerPid
for name in sap ndi artnet; do
  # script(1) gives the scanner a terminal; its status line goes to the record.
  ip netns exec "$hostns" script -qefc "$scanner -p ${protocol[$name]} -s $seconds" /dev/null \
    > "$out/$name.tty" 2>&1 < /dev/null &
  pids+=($!)
done
sleep 2
ip netns exec "$devns" python3 bench/soak_churn.py --base 10.88.0.0 --broadcast 10.88.255.255 \
  > "$out/churn.log" 2>&1 &
pids+=($!)

# The scanner process under each script(1).
descendant() {
  local pid=$1 child
  for _ in 1 2 3 4; do
    [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = lumivesta ] && { echo "$pid"; return; }
    child=$(cat /proc/"$pid"/task/*/children 2>/dev/null | awk '{print $1}')
    [ -n "$child" ] || return 0
    pid=$child
  done
}
for k in 0 1 2; do
  name=$(echo sap ndi artnet | cut -d' ' -f$((k + 1)))
  scannerPid[$name]=$(descendant "${pids[$k]}")
done

lastStatus() {  # "datagrams rows drops" of the last status line in a record
  tr '\r' '\n' < "$1" | grep -aE '^[0-9]+ datagrams?, [0-9]+ rows?' | tail -1 |
    sed -E 's/^([0-9]+) datagrams?, ([0-9]+) rows?(, ([0-9]+) dropped.*)?.*$/\1 \2 \4/' |
    awk '{print $1, $2, ($3 == "" ? 0 : $3)}'
}

echo "records in $out; ${minutes} min"
echo "second name rss_kb datagrams rows drops" > "$out/samples"
start=$(date +%s)
while :; do
  now=$(( $(date +%s) - start ))
  [ "$now" -le "$seconds" ] || break
  alive=0
  for name in sap ndi artnet; do
    pid=${scannerPid[$name]}
    rss=$(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status 2>/dev/null || true)
    [ -n "$rss" ] || continue
    alive=1
    echo "$now $name $rss $(lastStatus "$out/$name.tty")" >> "$out/samples"
  done
  [ "$alive" = 1 ] || break
  sleep 10
done

echo
echo "minute  sap_rss_kb sap_rows sap_datagrams  ndi_rss_kb ndi_rows ndi_datagrams  artnet_rss_kb artnet_rows artnet_datagrams"
awk 'NR > 1 && $1 % 60 < 10 {
       m = int($1 / 60); row[m, $2] = sprintf("%10d %8d %13d", $3, $5, $4); if (m > last) last = m
     }
     END { for (m = 0; m <= last; m++) printf "%6d  %s  %s  %s\n", m, row[m, "sap"], row[m, "ndi"], row[m, "artnet"] }' \
  "$out/samples"
echo
awk -v warm=300 'NR > 1 {
       if ($1 >= warm && !(($2) in first)) first[$2] = $3
       endRss[$2] = $3; rows[$2] = $5; datagrams[$2] = $4; drops[$2] = $6
       if ($3 > peak[$2]) peak[$2] = $3
     }
     END {
       for (n in endRss) {
         change = (n in first) ? sprintf("%+.1f%%", 100 * (endRss[n] - first[n]) / first[n]) : "n/a (shorter than 5 min)"
         printf "%-7s rss at 5 min %s kB, at the end %s kB (%s), peak %s kB; %s rows, %s datagrams, %s dropped by the system\n",
                n, (n in first) ? first[n] : "-", endRss[n], change, peak[n], rows[n], datagrams[n], drops[n]
       }
     }' "$out/samples"
tail -1 "$out/churn.log" || true
