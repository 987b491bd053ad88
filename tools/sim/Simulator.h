#pragma once
// The simulator's network side (Linux): listens for the scanner's probes on
// every port its devices need, answers each probe with one reply per device,
// each sent from the device's own address (IP_PKTINFO) in sendmmsg bursts, and
// sends the SAP announcements on their schedule.

#include "tools/sim/SimConfig.h"

#include <memory>

namespace sim {

class Simulator {
public:
    explicit Simulator(SimConfig config);
    ~Simulator();
    // Opens the sockets; on failure returns false and prints why.
    bool open();
    // Answers until SIGINT, SIGTERM or the configured duration; returns the exit code.
    int run();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sim
