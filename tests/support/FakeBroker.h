#pragma once
// A broker in memory for the rules of sites, without a network: clients
// connect (or are refused), publish (retained messages are kept by topic, an
// empty one deletes), subscribe (the retained messages of the filters first,
// then the acknowledgement), and lose their connection (the broker then
// publishes their will). Everything a client hears comes queued, from the
// event loop, as from the real client; settle() runs the loop until it is
// quiet.
//
//   fake::Broker broker;
//   fake::Client client(broker);
//   SiteDirectory directory(client, "lumivesta/v1");
//   directory.start();
//   fake::settle();
//   broker.publish("lumivesta/v1/s/a/status", payload, true);   // as another client
//   broker.dropAll();                                            // every connection lost

#include "sites/BrokerClient.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <map>
#include <ostream>
#include <set>
#include <vector>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace fake {

inline void settle() {
    for (int turn = 0; turn < 100; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// MQTT's filter match: + one level, # the rest.
inline bool matches(const QString& filter, const QString& topic) {
    const QStringList f = filter.split(u'/'), t = topic.split(u'/');
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (f[i] == u"#") return true;
        if (i >= t.size() || (f[i] != u"+" && f[i] != t[i])) return false;
    }
    return f.size() == t.size();
}

class Client;

struct Message {
    QString topic;
    QByteArray payload;
    bool retained = false;
    bool operator==(const Message&) const = default;
};

class Broker {
public:
    // Every message published, in order, by any client or the broker (wills).
    std::vector<Message> log;
    std::map<QString, QByteArray> retained;
    // While set, a connection is refused with this reason.
    QString refusal;

    // `from` is not sent its own message where it subscribed without them.
    void publish(const QString& topic, const QByteArray& payload, bool retain, const Client* from = nullptr);
    // Every connection is lost (their wills are published).
    void dropAll();
    void forgetRetained() { retained.clear(); }
    std::vector<Message> messagesOn(const QString& filter) const {
        std::vector<Message> found;
        for (const Message& m : log)
            if (matches(filter, m.topic)) found.push_back(m);
        return found;
    }

private:
    friend class Client;
    std::set<Client*> clients_;
};

class Client : public BrokerClient {
public:
    explicit Client(Broker& broker) : broker_(broker) { broker_.clients_.insert(this); }
    ~Client() override { broker_.clients_.erase(this); }

    void connectToBroker(const ConnectRequest& request) override {
        request_ = request;
        state_ = State::Connecting;
        ++connectionAttempts;
        later([this] {
            if (state_ != State::Connecting) return;
            if (!broker_.refusal.isEmpty()) return end(broker_.refusal, false);
            // The broker ends an older connection of the same client id.
            for (Client* other : broker_.clients_)
                if (other != this && other->state_ == State::Connected && other->request_.clientId == request_.clientId)
                    other->lose(QStringLiteral("session taken over"));
            state_ = State::Connected;
            emit connected();
        });
    }
    void disconnectFromBroker() override {
        if (state_ == State::Disconnected) return;
        end(QStringLiteral("stopped"), false);
    }
    bool publish(const QString& topic, const QByteArray& payload, int, bool retained) override {
        if (state_ != State::Connected) return false;
        broker_.publish(topic, payload, retained, this);
        return true;
    }
    int subscribe(const QStringList& filters, int, bool ownMessages = true) override {
        if (state_ != State::Connected) return -1;
        const int id = nextId_++;
        for (const QString& filter : filters) {
            filters_.push_back(filter);
            if (!ownMessages) withoutOwn_.push_back(filter);
            for (const auto& [topic, payload] : broker_.retained)
                if (matches(filter, topic)) hear(topic, payload, true);
        }
        later([this, id] {
            if (state_ == State::Connected) emit subscribed(id);
        });
        return id;
    }
    State state() const override { return state_; }
    int unacknowledged() const override { return 0; }

    // The connection is lost: the will is published.
    void lose(const QString& reason = QStringLiteral("connection lost")) {
        if (state_ != State::Connected) return;
        end(reason, true);
    }

    int connectionAttempts = 0;
    const ConnectRequest& lastRequest() const { return request_; }

private:
    friend class Broker;
    template <class F>
    void later(F f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }

    void hear(const QString& topic, const QByteArray& payload, bool retained) {
        later([this, topic, payload, retained] {
            if (state_ == State::Connected) emit messageReceived(topic, payload, retained);
        });
    }
    void end(const QString& reason, bool withWill) {
        state_ = State::Disconnected;
        filters_.clear();
        withoutOwn_.clear();
        if (withWill && request_.will) broker_.publish(request_.will->topic, request_.will->payload, request_.will->retained);
        later([this, reason] { emit disconnected(reason); });
    }

    Broker& broker_;
    ConnectRequest request_;
    State state_ = State::Disconnected;
    QStringList filters_;
    QStringList withoutOwn_;
    int nextId_ = 1;
};

inline void Broker::publish(const QString& topic, const QByteArray& payload, bool retain, const Client* from) {
    log.push_back({topic, payload, retain});
    if (retain && payload.isEmpty()) retained.erase(topic);
    else if (retain) retained[topic] = payload;
    for (Client* client : clients_) {
        if (client->state_ != BrokerClient::State::Connected) continue;
        const auto wants = [&](const QString& f) {
            return matches(f, topic) && !(client == from && client->withoutOwn_.contains(f));
        };
        if (std::any_of(client->filters_.begin(), client->filters_.end(), wants)) client->hear(topic, payload, false);
    }
}

inline void Broker::dropAll() {
    const std::set<Client*> all = clients_;
    for (Client* client : all) client->lose();
}

}  // namespace fake
