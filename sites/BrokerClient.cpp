/*
 * Returns the current wait, then doubles it: 16 s becomes 30 s.
 */
#include "sites/BrokerClient.h"

#include <algorithm>

std::chrono::milliseconds RetryDelays::next() {
    const std::chrono::milliseconds wait = next_;
    next_ = std::min(next_ * 2, kLongest);
    return wait;
}
