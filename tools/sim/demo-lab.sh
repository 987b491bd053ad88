#!/usr/bin/env bash
# A private LAN for trying the scanner with the device simulator, nothing of
# which leaves this machine: a bridge in namespace lvdemo-switch, the scanner's
# namespace lvdemo-host (10.77.1.1) and the devices' namespace lvdemo-dev
# (10.77.1.10 to 10.77.1.30). Needs root.
#   demo-lab.sh up | down
set -euo pipefail

case "${1:-}" in
up)
    ip netns add lvdemo-switch
    ip netns add lvdemo-host
    ip netns add lvdemo-dev
    ip -n lvdemo-switch link add br0 type bridge
    ip -n lvdemo-switch link set br0 type bridge mcast_snooping 0
    ip -n lvdemo-switch link set br0 up
    for side in host dev; do
        ip -n lvdemo-switch link add "to-$side" type veth peer name eth0 netns "lvdemo-$side"
        ip -n lvdemo-switch link set "to-$side" master br0 up
        ip -n "lvdemo-$side" link set lo up
        ip -n "lvdemo-$side" link set eth0 up
    done
    ip -n lvdemo-host addr add 10.77.1.1/24 brd + dev eth0
    # The scanner broadcasts to 255.255.255.255 and sends multicast without
    # naming an interface: both need a default route.
    ip -n lvdemo-host route add default dev eth0
    ip -n lvdemo-dev addr add 10.77.1.10/24 brd + dev eth0
    for i in $(seq 11 30); do echo "addr add 10.77.1.$i/24 brd + dev eth0"; done | ip -n lvdemo-dev -batch -
    ip -n lvdemo-dev route add default dev eth0
    echo "lvdemo-host: 10.77.1.1; lvdemo-dev: 10.77.1.10-10.77.1.30"
    ;;
down)
    for ns in lvdemo-host lvdemo-dev lvdemo-switch; do ip netns delete "$ns" 2>/dev/null || true; done
    ;;
*)
    echo "usage: $0 up|down" >&2
    exit 2
    ;;
esac
