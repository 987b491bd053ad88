#pragma once
// What a scan looks for: one protocol of the catalogue, or every protocol at
// once. Where a choice is written down (the protocol selector's entries, the
// command line's numbers, an exported file) it is an index: a protocol's own,
// or kAllProtocolsIndex (8) for all.

#include "protocols/Catalogue.h"

#include <QString>

class ScanChoice {
public:
    // One protocol. An index outside the catalogue (no entry selected) scans
    // like protocol 0, and its rows say no protocol.
    static constexpr ScanChoice one(int protocol) { return ScanChoice(protocol); }
    static constexpr ScanChoice all() { return ScanChoice(kEvery); }
    // The choice written as `index`.
    static constexpr ScanChoice fromIndex(int index) { return ScanChoice(index); }

    constexpr bool isAll() const { return index_ == kEvery; }
    // The protocol of a choice of one.
    constexpr int protocol() const { return isAll() ? 0 : index_; }
    // The choice as it is written down.
    constexpr int index() const { return index_; }
    // A protocol of the catalogue, or all of them: a choice the selector lists.
    constexpr bool isListed() const { return isAll() || isProtocolIndex(index_); }
    // "All protocols", or the protocol's label (protocol 0's outside the catalogue).
    QString label() const { return protocolLabel(index_); }
    // The label of a listed choice; empty for any other.
    QString listedLabel() const { return isListed() ? label() : QString(); }

    friend constexpr bool operator==(ScanChoice, ScanChoice) = default;

private:
    static constexpr int kEvery = kAllProtocolsIndex;
    constexpr explicit ScanChoice(int index) : index_(index) {}
    int index_;
};
