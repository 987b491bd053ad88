#pragma once
// The command-line scanner with a broker: an agent that publishes its scan
// for a site (--publish), and a reader of every site (--from) that lists,
// watches or checks an inventory against what the agents publish.

#include "tools/cli/CommandLine.h"

// Scans until SIGINT or SIGTERM and publishes; JSON lines of its state on
// stderr. The exit status is the scan's (1 when the network refused it, 2
// for a password file that cannot be read).
int runPublish(const ScanOptions& options);

// Lists, watches (--watch) or checks (--expect) every site's devices.
int runFrom(const ScanOptions& options);
