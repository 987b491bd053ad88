#pragma once
// A broker client that hands what it hears to the window's thread at a pace
// the window keeps up with. A broker sends a connection's retained state in
// one burst (50,000 messages for a big plant) faster than a reader takes them
// in; each comes as an event of its own, and the event loop delivers every
// event waiting at the start of a pass in that one pass, so a reader slower
// than the burst would hold the window for longer with every pass. Here a
// message costs a place in a queue when it arrives; the queue is handed on,
// in the order it came (messages, acknowledgements, connections made and
// lost alike: the reader's rules depend on that order), a slice of at most
// kSliceBudgetMs per turn of the event loop.

#include "sites/BrokerClient.h"

#include <QTimer>

#include <deque>
#include <memory>

class PacedBrokerClient : public BrokerClient {
    Q_OBJECT
public:
    static constexpr int kSliceBudgetMs = 4;

    explicit PacedBrokerClient(std::unique_ptr<BrokerClient> client, QObject* parent = nullptr);
    ~PacedBrokerClient() override;

    void connectToBroker(const ConnectRequest& request) override { client_->connectToBroker(request); }
    void disconnectFromBroker() override { client_->disconnectFromBroker(); }
    bool publish(const QString& topic, const QByteArray& payload, int qos, bool retained) override {
        return client_->publish(topic, payload, qos, retained);
    }
    int subscribe(const QStringList& filters, int qos, bool ownMessages = true) override {
        return client_->subscribe(filters, qos, ownMessages);
    }
    State state() const override { return client_->state(); }
    int unacknowledged() const override { return client_->unacknowledged(); }

    // What was heard and not yet handed on.
    std::size_t waiting() const { return heard_.size(); }

private:
    struct Heard {
        enum class Kind { Connected, Disconnected, Subscribed, Message, AllAcknowledged };
        Kind kind;
        QString topic;  // the reason, for Disconnected
        QByteArray payload;
        bool retained = false;
        int id = 0;
    };
    void take(Heard heard);
    void handOnSlice();

    std::unique_ptr<BrokerClient> client_;
    std::deque<Heard> heard_;
    QTimer slice_;
};
