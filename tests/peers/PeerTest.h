#pragma once
// The fixture of the peer tests: a lab with the scanning host at 10.77.1.1 and
// a scanner in it, made on first use.

#include "LabTest.h"
#include "Peers.h"

#include <optional>

class PeerTest : public testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        lab->addHost({"10.77.1.1/24"});
    }
    peers::Scanner& scanner() {
        if (!scanner_) scanner_.emplace(*lab);
        return *scanner_;
    }

    std::optional<lab::Lab> lab;
    std::optional<peers::Scanner> scanner_;  // made after the lab, gone before it
};
