#!/usr/bin/python3
"""python3-zeroconf's ServiceBrowser as a peer of the NDI scan benchmark.

    zeroconf_browse.py SERVICE_TYPE WANTED TIMEOUT_S

Browses SERVICE_TYPE (e.g. _ndi._tcp.local.) with the library's defaults on
every IPv4 interface until WANTED instances were added or TIMEOUT_S passed,
then prints one line: "listed N last_ms T", T counted from just before the
Zeroconf object (and its sockets) is made, or -1 when nothing was listed.
Its sockets stay open for up to 30 s more (the benchmark reads their drop
counts meanwhile, then ends the process).
"""

import sys
import threading
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceStateChange, Zeroconf


def main() -> int:
    service_type, wanted, timeout = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    found = set()
    last = [None]
    complete = threading.Event()
    lock = threading.Lock()

    def changed(zeroconf, service_type, name, state_change):
        if state_change is not ServiceStateChange.Added:
            return
        with lock:
            if name in found:
                return
            found.add(name)
            last[0] = time.monotonic()
            if len(found) >= wanted:
                complete.set()

    start = time.monotonic()
    zc = Zeroconf(ip_version=IPVersion.V4Only)
    ServiceBrowser(zc, service_type, handlers=[changed])
    complete.wait(timeout)
    with lock:
        count = len(found)
        last_ms = (last[0] - start) * 1000 if last[0] is not None else -1
    print(f"listed {count} last_ms {last_ms:.1f}", flush=True)
    time.sleep(30)
    zc.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
