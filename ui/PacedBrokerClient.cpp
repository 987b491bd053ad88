#include "ui/PacedBrokerClient.h"

#include <QElapsedTimer>

PacedBrokerClient::PacedBrokerClient(std::unique_ptr<BrokerClient> client, QObject* parent)
    : BrokerClient(parent), client_(std::move(client)) {
    using Kind = Heard::Kind;
    slice_.setSingleShot(true);
    slice_.setInterval(0);
    connect(&slice_, &QTimer::timeout, this, &PacedBrokerClient::handOnSlice);
    BrokerClient* inner = client_.get();
    connect(inner, &BrokerClient::connected, this, [this] { take({Kind::Connected}); });
    connect(inner, &BrokerClient::disconnected, this,
            [this](const QString& reason) { take({.kind = Kind::Disconnected, .topic = reason}); });
    connect(inner, &BrokerClient::subscribed, this, [this](int id) { take({.kind = Kind::Subscribed, .id = id}); });
    connect(inner, &BrokerClient::allAcknowledged, this, [this] { take({Kind::AllAcknowledged}); });
    connect(inner, &BrokerClient::messageReceived, this,
            [this](const QString& topic, const QByteArray& payload, bool retained) {
                take({.kind = Kind::Message, .topic = topic, .payload = payload, .retained = retained});
            });
}

PacedBrokerClient::~PacedBrokerClient() = default;

void PacedBrokerClient::take(Heard heard) {
    heard_.push_back(std::move(heard));
    if (!slice_.isActive()) slice_.start();
}

void PacedBrokerClient::handOnSlice() {
    QElapsedTimer clock;
    clock.start();
    // The clock is read every few messages: a message costs tens of microseconds.
    constexpr int kPerLook = 16;
    while (!heard_.empty()) {
        for (int n = 0; n < kPerLook && !heard_.empty(); ++n) {
            const Heard heard = std::move(heard_.front());
            heard_.pop_front();
            switch (heard.kind) {
            case Heard::Kind::Connected: emit connected(); break;
            case Heard::Kind::Disconnected: emit disconnected(heard.topic); break;
            case Heard::Kind::Subscribed: emit subscribed(heard.id); break;
            case Heard::Kind::AllAcknowledged: emit allAcknowledged(); break;
            case Heard::Kind::Message: emit messageReceived(heard.topic, heard.payload, heard.retained); break;
            }
        }
        if (clock.elapsed() >= kSliceBudgetMs) break;
    }
    if (!heard_.empty()) slice_.start();
}
