#pragma once
// The little of MQTT that sites need, behind an interface of our own: connect
// with a will, publish (retained or not, QoS 0 or 1), subscribe, disconnect.
// MosquittoClient is the real one; tests use a fake broker in memory
// (tests/support/FakeBroker.h), so the rules above it are tested without one.
//
// Every call returns at once; results come as signals, always from the event
// loop (never from inside a call), so a slot may call back into the client.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <any>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class BrokerClient : public QObject {
    Q_OBJECT
public:
    struct Will {
        QString topic;
        QByteArray payload;
        bool retained = true;
    };
    struct ConnectRequest {
        QString clientId;  // the broker ends an older connection of the same id
        std::chrono::seconds keepAlive{10};
        std::optional<Will> will;  // QoS 1, published by the broker when the connection is lost
    };
    enum class State { Disconnected, Connecting, Connected };
    // What a reader makes of a message's topic and payload (readMessagesWith).
    using MessageReader = std::function<std::any(const QString& topic, const QByteArray& payload)>;
    struct ReadMessage {
        QString topic;
        bool retained = false;
        std::any read;  // what the reader returned
    };

    using QObject::QObject;
    ~BrokerClient() override = default;

    // Starts a connection (after ending one in progress): connected() or
    // disconnected(reason) follows. It does not retry by itself: RetryDelays.
    virtual void connectToBroker(const ConnectRequest& request) = 0;
    // Ends the connection cleanly once what is queued is written, so the
    // broker does not publish the will; disconnected() follows.
    virtual void disconnectFromBroker() = 0;
    // Queues a message; false (and nothing sent) when not connected. QoS 0 or 1.
    virtual bool publish(const QString& topic, const QByteArray& payload, int qos, bool retained) = 0;
    // Subscribes to `filters` at `qos`; returns an id that subscribed() names
    // once the broker acknowledged them, or -1 when not connected. Messages
    // retained on the filters arrive before the acknowledgement of any later
    // subscription of the same connection. Without `ownMessages`, what this
    // client publishes itself is not sent back to it.
    virtual int subscribe(const QStringList& filters, int qos, bool ownMessages = true) = 0;
    virtual State state() const = 0;
    // QoS 1 messages the broker has not acknowledged yet.
    virtual int unacknowledged() const = 0;
    // A client that reads on a thread of its own may call `reader` there for
    // every message and hand them over in batches (messagesRead, in the order
    // they came and before any later signal) instead of messageReceived; true
    // if it will. `reader` must be safe to call on any thread. Call it before
    // connecting. By default a client does not.
    virtual bool readMessagesWith(MessageReader reader) {
        Q_UNUSED(reader);
        return false;
    }

signals:
    void connected();
    // The connection ended or could not be made, in words ("connection
    // refused", "not authorised", "stopped" after disconnectFromBroker).
    void disconnected(const QString& reason);
    void subscribed(int id);
    void messageReceived(const QString& topic, const QByteArray& payload, bool retained);
    // After readMessagesWith returned true: messages in the order they came.
    // The receiver may move what it takes out of them.
    void messagesRead(std::vector<BrokerClient::ReadMessage>& batch);
    // unacknowledged() fell to 0.
    void allAcknowledged();
};

// The waits between attempts to reach a broker: 1 s, 2 s, 4 s ... up to 30 s,
// from 1 s again after a connection was made.
class RetryDelays {
public:
    static constexpr std::chrono::milliseconds kFirst{1000};
    static constexpr std::chrono::milliseconds kLongest{30000};
    std::chrono::milliseconds next();
    void reset() { next_ = kFirst; }

private:
    std::chrono::milliseconds next_ = kFirst;
};
