#pragma once
// BrokerClient on libmosquitto (MQTT 5; TLS through OpenSSL), on a thread of
// its own with queued signals back. The library's connect blocks (name look-up,
// TCP connection, TLS handshake: up to minutes for a host that does not
// answer), so it must not run on a thread that serves a window or a scan. On
// its thread a worker owns the handle alone (no lock): socket notifiers on the
// client's socket call the library's read and write steps, a timer its
// housekeeping (the keep-alive ping) every second. Before the library's
// connect, a TCP connection of our own, waited for by the thread's event
// loop, shows that the broker answers (within 10 s): a stop or the client's
// end need not wait for a connect to a host that never answers. A new will (with a new
// session) is set before every connection, and the waits between attempts
// are the caller's (RetryDelays), so both are tested without a broker.
//
// libmosquitto and OpenSSL are opened on the first connection, not when the
// program starts (MosquittoLibrary).
//
// TLS: the broker's certificate is always verified, against the certificate
// authority file given or else the system's authorities, and its name against
// the URL's host. There is no way to turn that off.

#include "sites/BrokerClient.h"
#include "sites/BrokerUrl.h"

#include <QThread>
#include <QThreadPool>

#include <memory>

class MosquittoLibrary;
class MosquittoWorker;

class MosquittoClient : public BrokerClient {
    Q_OBJECT
public:
    // `library` gives the functions it calls; by default the shared one
    // (sites/MosquittoLibrary.h), opened on the first connection. One that
    // cannot be loaded ends every connection at once, its failure the reason.
    explicit MosquittoClient(BrokerAccess access, const MosquittoLibrary* library = nullptr, QObject* parent = nullptr);
    // Ends the connection (without its will: a clean disconnect) and the thread.
    ~MosquittoClient() override;

    void connectToBroker(const ConnectRequest& request) override;
    void disconnectFromBroker() override;
    bool publish(const QString& topic, const QByteArray& payload, int qos, bool retained) override;
    int subscribe(const QStringList& filters, int qos, bool ownMessages = true) override;
    // The reader runs on the thread pool; batches of up to 256 messages.
    bool readMessagesWith(MessageReader reader) override;
    State state() const override { return state_; }
    int unacknowledged() const override { return unacknowledged_; }

private:
    void onWorkerConnected(int generation);
    void onWorkerDisconnected(int generation, const QString& reason);
    void onWorkerAcknowledged(int generation, int count);

    // Reads batches of messages beside the worker's thread (declared first: it
    // outlives the thread and the worker).
    QThreadPool readers_;
    QThread thread_;
    MosquittoWorker* worker_ = nullptr;  // lives on thread_
    State state_ = State::Disconnected;
    int generation_ = 0;  // of the latest connectToBroker; older connections' signals are dropped
    int unacknowledged_ = 0;
    int nextSubscription_ = 1;
};
