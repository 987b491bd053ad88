/*
 * Passes batches from the receiving threads to one handling thread through two vectors: put fills
 * queued_ under the lock, and refill swaps it into handling_, which take then reads without the
 * lock. put and endTurn share turnPosted_, so one turn at a time is asked for.
 */
#include "scan/DatagramInbox.h"

bool DatagramInbox::put(Source source, std::vector<Datagram>&& batch) {
    std::lock_guard lock(mutex_);
    std::size_t fits = 0;
    qsizetype bytes = 0;
    while (fits < batch.size() && queuedDatagrams_ + fits < kInboxDatagrams &&
           queuedBytes_ + bytes + batch[fits].bytes.size() <= kInboxBytes)
        bytes += batch[fits++].bytes.size();
    drops_ += qint64(batch.size() - fits);
    if (fits == 0) return false;
    batch.resize(fits);
    queuedDatagrams_ += fits;
    queuedBytes_ += bytes;
    queued_.emplace_back(source, std::move(batch));
    return !std::exchange(turnPosted_, true);
}

bool DatagramInbox::refill() {
    handling_.clear();
    handlingBatch_ = handlingItem_ = 0;
    std::lock_guard lock(mutex_);
    if (queued_.empty()) return false;
    handling_.swap(queued_);
    // The bounds count queued_ alone, so the loops get the full room again while the swapped
    // batches are still being handled.
    queuedDatagrams_ = 0;
    queuedBytes_ = 0;
    return true;
}

// Decided under the lock: a concurrent put is either seen here as queued, or finds turnPosted_
// false and asks for the turn itself.
bool DatagramInbox::endTurn() {
    std::lock_guard lock(mutex_);
    turnPosted_ = handlingBatch_ < handling_.size() || !queued_.empty();
    return turnPosted_;
}

qint64 DatagramInbox::discard() {
    std::lock_guard lock(mutex_);
    qint64 dropped = 0;
    // The batch in progress counts only its rest: 10 datagrams with handlingItem_ at 4 add 6.
    for (std::size_t b = handlingBatch_; b < handling_.size(); ++b)
        dropped += qint64(handling_[b].second.size() - (b == handlingBatch_ ? handlingItem_ : 0));
    for (const Batch& batch : queued_) dropped += qint64(batch.second.size());
    handling_.clear();
    handlingBatch_ = handlingItem_ = 0;
    queued_.clear();
    queuedDatagrams_ = 0;
    queuedBytes_ = 0;
    return dropped;
}

qint64 DatagramInbox::drops() const {
    std::lock_guard lock(mutex_);
    return drops_;
}
