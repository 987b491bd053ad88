#pragma once
// GoogleTest glue for the lab: LAB_REQUIRED() at the top of a test (or of a
// fixture's SetUp) skips it with the reason when namespaces cannot be built
// here, and fails it instead when CI=true, where the network tests must run.

#include "Lab.h"

#include <gtest/gtest.h>

namespace lab {
inline const std::string& cachedUnavailableReason() {
    static const std::string reason = unavailableReason();
    return reason;
}
}  // namespace lab

#define LAB_REQUIRED()                                                                   \
    do {                                                                                 \
        const std::string& labReason_ = ::lab::cachedUnavailableReason();                \
        if (!labReason_.empty()) {                                                       \
            if (::lab::underCi()) FAIL() << labReason_ << " (required because CI=true)"; \
            GTEST_SKIP() << labReason_;                                                  \
        }                                                                                \
    } while (0)
