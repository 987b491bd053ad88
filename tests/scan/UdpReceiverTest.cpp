// The receive socket and its loop, over loopback unicast only.

#include "scan/ScanEngine.h"
#include "scan/UdpReceiver.h"
#include "tests/support/PortRefusal.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QHostAddress kLoopback(QHostAddress::LocalHost);

// What a receiver handed over, for the test thread to wait on.
class Collected {
public:
    // The sink keeps a pointer to this object, so a Collected must outlive its receiver; the tests
    // declare it first for that reason. The sink runs while the test thread blocks in waitFor,
    // hence the mutex around all shared state.
    UdpReceiver::Sink sink() {
        return [this](std::vector<Datagram>&& batch) {
            std::lock_guard lock(mutex_);
            // Counts calls, not datagrams, so a test can tell whether several datagrams came in
            // one hand-over.
            ++batches_;
            for (Datagram& d : batch) datagrams_.push_back(std::move(d));
            changed_.notify_all();
        };
    }
    // Waits until a datagram with these bytes arrived; false after the time-out.
    bool waitFor(const QByteArray& bytes, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before the first wait, so a datagram that arrived before this
        // call is found at once. It looks through everything collected, not just the newest entry.
        return changed_.wait_for(lock, timeout, [&] {
            return std::any_of(datagrams_.begin(), datagrams_.end(), [&](const Datagram& d) { return d.bytes == bytes; });
        });
    }
    std::vector<Datagram> datagrams() {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock, which the caller can walk while more datagrams come
        // in.
        return datagrams_;
    }
    int batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Datagram> datagrams_;
    int batches_ = 0;
};

// A plain sending socket on 127.0.0.1.
class Sender {
public:
    Sender() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        // The bind left the port at zero, so the system chose one. It is read back here for the
        // tests to compare with the sender's port a receiver reports.
        socklen_t length = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
    }
    ~Sender() { ::close(fd_); }
    void send(const QByteArray& bytes, quint16 port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A fatal assertion leaves only this function, so the calling test carries on after a
        // failed send.
        ASSERT_EQ(::sendto(fd_, bytes.constData(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  bytes.size());
    }
    quint16 port() const { return port_; }

private:
    int fd_;
    quint16 port_ = 0;
};

std::unique_ptr<UdpReceiver> listeningReceiver(Collected& collected, UdpReceiver::Options options = {}) {
    auto receiver = std::make_unique<UdpReceiver>(options, collected.sink());
    receiver->listen();
    return receiver;
}

// Sent last in a test as a marker: once it has been handed over, the datagrams sent before it from
// the same socket are taken as either handed over or not coming. Its text must differ from the
// other payloads.
const QByteArray kEnd = QByteArrayLiteral("end of test");

TEST(UdpReceiverTest, HandsOverEachDatagramWithItsSender) {
    Collected collected;
    auto receiver = listeningReceiver(collected);
    ASSERT_NE(receiver->port(), 0);
    Sender sender;
    for (const char* text : {"first", "second", "third"}) sender.send(QByteArray(text), receiver->port());
    ASSERT_TRUE(collected.waitFor("third"));
    const auto got = collected.datagrams();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, "first");
    EXPECT_EQ(got[1].bytes, "second");
    for (const Datagram& d : got) {
        EXPECT_EQ(d.PeerIP, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(d.PeerPort, sender.port());
    }
}

TEST(UdpReceiverTest, DeliversUpTo8192BytesAndEmptyOnlyWhereAsked) {
    // The limit lies between 8192 and 8193 bytes, and 65507 is the largest payload UDP carries
    // over IPv4. An empty datagram depends on deliverEmpty, while a single byte is delivered even
    // with the option off.
    const struct {
        qsizetype size;
        bool deliverEmpty;
        bool delivered;
    } cases[] = {
        {0, true, true},   {0, false, false},     {1, false, true},      {8191, true, true},
        {8192, true, true}, {8193, true, false},  {65507, true, false},
    };
    for (const auto& c : cases) {
        Collected collected;
        UdpReceiver::Options options;
        options.deliverEmpty = c.deliverEmpty;
        auto receiver = listeningReceiver(collected, options);
        Sender sender;
        const QByteArray payload(c.size, 'x');
        sender.send(payload, receiver->port());
        sender.send(kEnd, receiver->port());
        ASSERT_TRUE(collected.waitFor(kEnd));
        const auto got = collected.datagrams();
        const bool delivered = std::any_of(got.begin(), got.end(), [&](const Datagram& d) { return d.bytes == payload; });
        EXPECT_EQ(delivered, c.delivered) << c.size << " bytes, deliverEmpty " << c.deliverEmpty;
        // Counts the end marker too: 2 is payload plus marker, 1 is the marker alone. This also
        // catches an oversized datagram handed over cut short, which the comparison with the whole
        // payload would miss.
        EXPECT_EQ(got.size(), c.delivered ? 2u : 1u) << c.size;
    }
}

TEST(UdpReceiverTest, TakesInOnlyWhatArrivedAtTheAcceptedInterface) {
    const int loopbackIndex = static_cast<int>(::if_nametoindex("lo"));
    ASSERT_GT(loopbackIndex, 0);
    Collected accepted, refused;
    UdpReceiver::Options options;
    options.acceptInterface = loopbackIndex;
    auto atLoopback = listeningReceiver(accepted, options);
    // Any index other than the loopback's will do, since the datagram still arrives through the
    // loopback and must then be refused.
    options.acceptInterface = loopbackIndex + 1000;
    auto elsewhere = listeningReceiver(refused, options);
    Sender sender;
    sender.send(kEnd, atLoopback->port());
    sender.send(kEnd, elsewhere->port());
    EXPECT_TRUE(accepted.waitFor(kEnd));
    // A passing run waits out this whole time-out, so it is much shorter than the default.
    EXPECT_FALSE(refused.waitFor(kEnd, 300ms));
}

TEST(UdpReceiverTest, ABurstIsTakenInWholeOrCountedAsDropped) {
    Collected collected;
    auto receiver = listeningReceiver(collected);
    EXPECT_GT(receiver->receiveBufferBytes(), 0);
    Sender sender;
    constexpr int kBurst = 5000;
    // Each payload is 239 filler bytes plus its number in decimal, so 240 to 243 bytes, and no two
    // are alike.
    for (int i = 0; i < kBurst; ++i) sender.send(QByteArray(239, char(i)).append(QByteArray::number(i)), receiver->port());
    // Gives the loop time to empty the socket's queue, so that the end marker is less likely to be
    // dropped itself.
    std::this_thread::sleep_for(100ms);
    sender.send(kEnd, receiver->port());  // carries the final drop count
    ASSERT_TRUE(collected.waitFor(kEnd, 10s));
    const auto got = collected.datagrams();
    // The 1 taken off is the end marker. With 100 drops, 4901 datagrams would be collected, and
    // 4901 - 1 + 100 gives 5000.
    EXPECT_EQ(static_cast<qint64>(got.size()) - 1 + receiver->kernelDrops(), kBurst);
    EXPECT_LT(collected.batches(), kBurst) << "handed over in batches";
}

TEST(UdpReceiverTest, SentDatagramsLeaveFromTheBoundPortThroughTheGivenInterface) {
    Collected target;
    auto destination = listeningReceiver(target);
    Collected unused;
    // Never told to listen: the constructor alone binds the port, and sending needs no receive
    // loop.
    UdpReceiver source({}, unused.sink());
    source.sendTo(kEnd, kLoopback, destination->port(), static_cast<int>(::if_nametoindex("lo")));
    ASSERT_TRUE(target.waitFor(kEnd));
    EXPECT_EQ(target.datagrams().front().PeerPort, source.port());

#ifdef LUMIVESTA_PORTABLE_SOCKETS
    // Skipping returns from the test, so the checks above have run but the error text below is not
    // compared.
    GTEST_SKIP() << "QUdpSocket reports its own texts for send errors";
#endif
    try {
        // The index is meant to match no interface on the machine, so the send must throw instead
        // of falling back to another route.
        source.sendTo(kEnd, kLoopback, destination->port(), 1000000);
        FAIL() << "a send through a missing interface went out";
    } catch (const ScanError& error) {
        EXPECT_EQ(error.message(), qt_error_string(ENODEV));
    }
}

TEST(UdpReceiverTest, ABindThatTheSystemRefusesReportsTheAddressInUse) {
    HeldPort held(0);
    ASSERT_TRUE(held.bound());

    Collected collected;
    UdpReceiver::Options options;
    // Asks for the very port that is held, so the constructor itself has to throw.
    options.port = held.port();
    try {
        UdpReceiver receiver(options, collected.sink());
        FAIL() << "bound a port in use";
    } catch (const ScanError& error) {
        EXPECT_EQ(error.message(), refusedWhileThisProcessHolds(options.port));
    }
    held.release();
    // Binding the same port with the same options now works, which shows that the holder alone
    // caused the refusal.
    EXPECT_NO_THROW(UdpReceiver(options, collected.sink()));
}

TEST(UdpReceiverTest, TwoReceiversShareAPort) {
    Collected first, second;
    auto a = listeningReceiver(first);
    UdpReceiver::Options options;
    // The first receiver stays open while the second binds the same port. No datagram is sent, so
    // which of the two would get it is left open.
    options.port = a->port();
    EXPECT_NO_THROW(UdpReceiver(options, second.sink()));
}

TEST(UdpReceiverTest, ClosingWakesTheLoopAndDatagramsHandedOverStay) {
    Collected collected;
    auto receiver = listeningReceiver(collected);
    Sender sender;
    sender.send(kEnd, receiver->port());
    ASSERT_TRUE(collected.waitFor(kEnd));
    // The clock starts only after the datagram was handed over, so its delivery does not count
    // towards the closing time.
    const auto closing = std::chrono::steady_clock::now();
    receiver.reset();
    const auto took = std::chrono::steady_clock::now() - closing;
    // The collected datagram survives the receiver, and closing does not hand it over a second
    // time.
    EXPECT_EQ(collected.datagrams().size(), 1u);
    // Not a timing goal: a loop that is not woken would take its full wait.
    EXPECT_LT(took, std::chrono::milliseconds(kLoopWaitMs)) << "the close did not wake the loop";
}

}  // namespace
