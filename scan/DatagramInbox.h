#pragma once
// The bounded queue between the receive loops (each on a thread of its own)
// and the engine's thread. A loop puts a batch from one source; the engine's
// thread takes datagrams in slices, so a flood of replies leaves its event
// loop turning between slices. The queue holds at most kInboxDatagrams
// datagrams and kInboxBytes payload bytes: a sender faster than the decoders
// loses what does not fit, counted, instead of growing memory without limit.

#include "core/Datagram.h"

#include <QtGlobal>

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

inline constexpr std::size_t kInboxDatagrams = 65536;
inline constexpr qsizetype kInboxBytes = 32 * 1024 * 1024;

class DatagramInbox {
public:
    // Which receiver a batch came through.
    using Source = quint32;

    // On a loop's thread: keeps what fits of `batch`. True when the engine's
    // thread has no turn posted yet and the caller must post one.
    bool put(Source source, std::vector<Datagram>&& batch);

    // On the engine's thread: hands up to `limit` waiting datagrams to
    // `handle(source, datagram)`, in the order they came. Returns how many.
    template <typename Handle>
    std::size_t take(std::size_t limit, Handle&& handle) {
        std::size_t count = 0;
        while (count < limit) {
            if (handlingBatch_ >= handling_.size() && !refill()) break;
            auto& [source, datagrams] = handling_[handlingBatch_];
            while (handlingItem_ < datagrams.size() && count < limit) {
                const Datagram datagram = std::move(datagrams[handlingItem_++]);
                ++count;
                handle(source, datagram);
            }
            if (handlingItem_ >= datagrams.size()) {
                ++handlingBatch_;
                handlingItem_ = 0;
            }
        }
        return count;
    }

    // On the engine's thread, at the end of a turn: true when datagrams still
    // wait, and another turn must be posted (it counts as posted).
    bool endTurn();

    // Drops everything waiting, unread; returns how many datagrams that was.
    qint64 discard();

    // Datagrams that found the queue full, since it was made.
    qint64 drops() const;

private:
    using Batch = std::pair<Source, std::vector<Datagram>>;

    // Moves what the loops queued to the batches being handled; false when nothing waits.
    bool refill();

    mutable std::mutex mutex_;
    std::vector<Batch> queued_;  // guarded by mutex_, as are the four below
    std::size_t queuedDatagrams_ = 0;
    qsizetype queuedBytes_ = 0;
    qint64 drops_ = 0;
    bool turnPosted_ = false;
    // The batches being handled (engine's thread only), with how far it got.
    std::vector<Batch> handling_;
    std::size_t handlingBatch_ = 0, handlingItem_ = 0;
};
