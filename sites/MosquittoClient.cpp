#include "sites/MosquittoClient.h"

#include "sites/MosquittoLibrary.h"

#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>

namespace {

// Larger packets the broker does not send us: the reader ignores payloads
// over 64 KiB in any case, and this bounds what a hostile publisher makes us
// hold in memory.
constexpr int kMaxIncomingPacketBytes = 256 * 1024;
// The longest wait for a broker's TCP connection.
constexpr std::chrono::milliseconds kReachTimeout{10000};
// Reads handled in one turn of the thread's event loop before it serves the rest.
constexpr int kMostReadsPerTurn = 4096;
// Messages read on the thread pool and handed to the client's thread in one
// call: the first batches of a burst arrive while the rest is being read.
constexpr std::size_t kReadBatch = 256;

}  // namespace

// The handle and its socket, on the client's thread. Each connection has a
// generation, so that what an ended one still says is dropped by the client.
class MosquittoWorker : public QObject {
    Q_OBJECT
public:
    MosquittoWorker(BrokerAccess access, const MosquittoLibrary* library)
        : access_(std::move(access)), library_(library), misc_(this), reachWait_(this) {
        misc_.setInterval(1000);
        connect(&misc_, &QTimer::timeout, this, &MosquittoWorker::housekeeping);
        reachWait_.setSingleShot(true);
        connect(&reachWait_, &QTimer::timeout, this, [this] {
            ended(QStringLiteral("no answer within %1 s").arg(kReachTimeout.count() / 1000));
        });
    }
    // Deleted on its own thread as the thread ends: OpenSSL's state of the
    // thread (its error queue) goes with it.
    ~MosquittoWorker() override {
        close();
        if (mq_) mq_->OPENSSL_thread_stop();
    }

    // A connection in two steps. First a TCP connection of our own, which the
    // thread's event loop waits for (at most kReachTimeout; a stop ends it at
    // once), so that the library's connect, which blocks, is called only for
    // a broker that answers, and then blocks only for as long as it takes.
    void start(int generation, const BrokerClient::ConnectRequest& request) {
        close();
        generation_ = generation;
        request_ = request;
        live_ = true;
        // The libraries are opened here, on the client's thread, the first time.
        if (!mq_) {
            const MosquittoLibrary& library = library_ ? *library_ : MosquittoLibrary::shared();
            if (const auto& failure = library.failure()) return ended(failure->text());
            mq_ = library.functions();
        }
        probe_ = std::make_unique<QTcpSocket>();
        connect(probe_.get(), &QTcpSocket::connected, this, &MosquittoWorker::reached);
        connect(probe_.get(), &QAbstractSocket::errorOccurred, this, [this] { ended(probe_->errorString()); });
        reachWait_.start(kReachTimeout);
        probe_->connectToHost(access_.url.host, access_.url.port);
    }

    void stop() {
        if (!live_) return;
        if (!handle_) return ended(QStringLiteral("stopped"));
        stopping_ = true;
        mq_->mosquitto_disconnect_v5(handle_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
        // What is queued (the DISCONNECT last) is written before the socket closes.
        for (int turn = 0; turn < 100 && live_ && mq_->mosquitto_want_write(handle_); ++turn)
            if (mq_->mosquitto_loop_write(handle_, 1) != MOSQ_ERR_SUCCESS) break;
        if (live_) ended(QStringLiteral("stopped"));
    }

    void publish(const QString& topic, const QByteArray& payload, int qos, bool retained) {
        int mid = 0;
        const bool sent = handle_ && connected_ &&
                          mq_->mosquitto_publish_v5(handle_, &mid, topic.toUtf8().constData(),
                                                    static_cast<int>(payload.size()), payload.constData(), qos, retained,
                                                    nullptr) == MOSQ_ERR_SUCCESS;
        // The client counted it as awaited: one that never left is settled
        // now (too large for the broker, say), or the count never comes down.
        if (!sent) {
            if (qos > 0) emit acknowledged(generation_, 1);
            return;
        }
        if (qos > 0) awaited_.insert(mid);
        updateWriteInterest();
    }

    void subscribe(int id, const QStringList& filters, int qos, bool ownMessages) {
        if (!handle_ || !connected_) return;
        std::vector<QByteArray> bytes;
        std::vector<char*> pointers;
        for (const QString& filter : filters) bytes.push_back(filter.toUtf8());
        for (QByteArray& b : bytes) pointers.push_back(b.data());
        int mid = 0;
        const int options = ownMessages ? 0 : MQTT_SUB_OPT_NO_LOCAL;
        if (mq_->mosquitto_subscribe_multiple(handle_, &mid, static_cast<int>(pointers.size()), pointers.data(), qos,
                                              options, nullptr) == MOSQ_ERR_SUCCESS)
            subscriptions_.insert(mid, id);
        updateWriteInterest();
    }

    void setReader(BrokerClient::MessageReader reader) { reader_ = std::move(reader); }
    // Receives the batches of read messages, on the client's thread.
    std::function<void(int generation, std::vector<BrokerClient::ReadMessage>&& batch)> deliverRead;
    // The client's own pool: the client's thread waits on a batch's reading,
    // so that reading must never queue behind work of others.
    QThreadPool* readers = nullptr;

signals:
    void connected(int generation);
    void disconnected(int generation, const QString& reason);
    void acknowledged(int generation, int count);
    void subscribed(int generation, int id);
    void messageReceived(int generation, const QString& topic, const QByteArray& payload, bool retained);

private:
    void reached() {
        dropProbe();
        handle_ = mq_->mosquitto_new(request_.clientId.toUtf8().constData(), true, this);
        if (!handle_) return ended(QStringLiteral("out of memory"));
        if (const QString error = prepare(request_); !error.isEmpty()) return ended(error);
        mosquitto_property* properties = nullptr;
        mq_->mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxIncomingPacketBytes);
        const int rc = mq_->mosquitto_connect_bind_v5(handle_, access_.url.host.toUtf8().constData(), access_.url.port,
                                                      static_cast<int>(request_.keepAlive.count()), nullptr, properties);
        mq_->mosquitto_property_free_all(&properties);
        if (rc != MOSQ_ERR_SUCCESS) return ended(errorText(rc));
        watchSocket();
        misc_.start();
    }

    void dropProbe() {
        reachWait_.stop();
        if (!probe_) return;
        probe_->disconnect(this);
        probe_->abort();
        probe_.release()->deleteLater();
    }

    QString prepare(const BrokerClient::ConnectRequest& request) {
        mq_->mosquitto_int_option(handle_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mq_->mosquitto_int_option(handle_, MOSQ_OPT_TCP_NODELAY, 1);
        mq_->mosquitto_connect_v5_callback_set(handle_, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
            static_cast<MosquittoWorker*>(self)->onConnect(rc);
        });
        mq_->mosquitto_disconnect_v5_callback_set(handle_, [](mosquitto*, void* self, int rc, const mosquitto_property*) {
            static_cast<MosquittoWorker*>(self)->onDisconnect(rc);
        });
        mq_->mosquitto_publish_v5_callback_set(handle_, [](mosquitto*, void* self, int mid, int, const mosquitto_property*) {
            static_cast<MosquittoWorker*>(self)->onPublish(mid);
        });
        mq_->mosquitto_subscribe_v5_callback_set(
            handle_, [](mosquitto*, void* self, int mid, int, const int*, const mosquitto_property*) {
                static_cast<MosquittoWorker*>(self)->onSubscribe(mid);
            });
        mq_->mosquitto_message_v5_callback_set(handle_, [](mosquitto*, void* self, const mosquitto_message* message,
                                                      const mosquitto_property*) {
            static_cast<MosquittoWorker*>(self)->onMessage(message);
        });
        const BrokerUrl& url = access_.url;
        if (!url.user.isEmpty()) {
            const QByteArray user = url.user.toUtf8();
            const char* password = access_.password.isEmpty() ? nullptr : access_.password.constData();
            const int rc = mq_->mosquitto_username_pw_set(handle_, user.constData(), password);
            if (rc != MOSQ_ERR_SUCCESS) return errorText(rc);
        }
        if (url.tls) {
            const QByteArray ca = access_.caFile.toLocal8Bit(), cert = access_.certFile.toLocal8Bit(),
                             key = access_.keyFile.toLocal8Bit();
            if (access_.caFile.isEmpty()) mq_->mosquitto_int_option(handle_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            const int rc = access_.caFile.isEmpty() && access_.certFile.isEmpty()
                               ? MOSQ_ERR_SUCCESS
                               : mq_->mosquitto_tls_set(handle_, access_.caFile.isEmpty() ? nullptr : ca.constData(),
                                                        access_.caFile.isEmpty() ? "/etc/ssl/certs" : nullptr,
                                                        cert.isEmpty() ? nullptr : cert.constData(),
                                                        key.isEmpty() ? nullptr : key.constData(), nullptr);
            if (rc != MOSQ_ERR_SUCCESS) return QStringLiteral("TLS: %1").arg(errorText(rc));
            // Peer verification on; the host name is checked as well (never insecure).
            mq_->mosquitto_tls_opts_set(handle_, 1, nullptr, nullptr);
        }
        if (request.will) {
            const QByteArray topic = request.will->topic.toUtf8();
            const QByteArray& payload = request.will->payload;
            const int rc = mq_->mosquitto_will_set_v5(handle_, topic.constData(), static_cast<int>(payload.size()),
                                                      payload.constData(), 1, request.will->retained, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) return errorText(rc);
        }
        return {};
    }

    void onConnect(int rc) {
        if (rc != 0) return ended(QString::fromUtf8(mq_->mosquitto_reason_string(rc)));
        connected_ = true;
        handOverRead();
        emit connected(generation_);
    }
    void onDisconnect(int rc) {
        if (!live_) return;
        ended(stopping_ || rc == 0 ? QStringLiteral("stopped") : errorText(rc));
    }
    void onPublish(int mid) {
        if (!awaited_.remove(mid)) return;
        handOverRead();
        emit acknowledged(generation_, 1);
    }
    void onSubscribe(int mid) {
        if (const auto it = subscriptions_.find(mid); it != subscriptions_.end()) {
            handOverRead();
            emit subscribed(generation_, it.value());
            subscriptions_.erase(it);
        }
    }
    void onMessage(const mosquitto_message* message) {
        const QString topic = QString::fromUtf8(message->topic);
        const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
        if (!reader_) {
            emit messageReceived(generation_, topic, payload, message->retain);
            return;
        }
        heard_.push_back({topic, payload, message->retain});
        if (heard_.size() >= kReadBatch) handOverRead();
    }

    // Reads what was heard so far on the thread pool and queues it to the
    // client's thread, before any other signal: the client takes the batches
    // in the order they were queued, each once it is read, so the order
    // stays the broker's while a burst is read on several threads at once.
    void handOverRead() {
        if (heard_.empty()) return;
        auto reading = std::make_shared<std::packaged_task<std::vector<BrokerClient::ReadMessage>()>>(
            [reader = reader_, heard = std::move(heard_)] {
                std::vector<BrokerClient::ReadMessage> batch;
                batch.reserve(heard.size());
                for (const Heard& message : heard)
                    batch.push_back({message.topic, message.retained, reader(message.topic, message.payload)});
                return batch;
            });
        heard_.clear();
        auto batch = std::make_shared<std::future<std::vector<BrokerClient::ReadMessage>>>(reading->get_future());
        readers->start([reading] { (*reading)(); });
        QMetaObject::invokeMethod(
            client_, [deliver = deliverRead, generation = generation_, batch] { deliver(generation, batch->get()); },
            Qt::QueuedConnection);
    }

    // The connection is over, for `reason`: said once.
    void ended(const QString& reason) {
        if (!live_) return;
        live_ = connected_ = stopping_ = false;
        dropProbe();
        misc_.stop();
        // Either may be the one whose signal brought us here: deleted once it returns.
        for (std::unique_ptr<QSocketNotifier>* notifier : {&readNotifier_, &writeNotifier_})
            if (*notifier) {
                (*notifier)->setEnabled(false);
                notifier->release()->deleteLater();
            }
        awaited_.clear();
        subscriptions_.clear();
        handOverRead();
        emit disconnected(generation_, reason);
    }

    void close() {
        ended(QStringLiteral("stopped"));
        if (handle_) mq_->mosquitto_destroy(handle_);
        handle_ = nullptr;
    }

    void watchSocket() {
        const int fd = mq_->mosquitto_socket(handle_);
        if (fd < 0) return ended(QStringLiteral("no socket"));
        readNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        writeNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        connect(readNotifier_.get(), &QSocketNotifier::activated, this, &MosquittoWorker::readReady);
        connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &MosquittoWorker::writeReady);
        updateWriteInterest();
    }

    void readReady() {
        for (int turn = 0; turn < kMostReadsPerTurn && live_; ++turn) {
            errno = 0;
            const int rc = mq_->mosquitto_loop_read(handle_, 1);
            if (rc != MOSQ_ERR_SUCCESS) return ended(errorText(rc));
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        }
        if (!live_) return;
        // Nothing waits in TLS's buffer now: the library's read goes on while
        // TLS holds decrypted bytes. What the socket still holds, its notifier says.
        handOverRead();
        updateWriteInterest();
    }

    void writeReady() {
        if (!live_) return;
        const int rc = mq_->mosquitto_loop_write(handle_, 1);
        if (rc != MOSQ_ERR_SUCCESS) return ended(errorText(rc));
        updateWriteInterest();
    }

    void housekeeping() {
        if (!live_) return;
        const int rc = mq_->mosquitto_loop_misc(handle_);
        if (rc != MOSQ_ERR_SUCCESS) return ended(errorText(rc == MOSQ_ERR_NO_CONN ? MOSQ_ERR_KEEPALIVE : rc));
        updateWriteInterest();
    }

    void updateWriteInterest() {
        if (live_ && writeNotifier_) writeNotifier_->setEnabled(mq_->mosquitto_want_write(handle_));
    }

    QString errorText(int rc) const {
        if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(errno));
        return QString::fromUtf8(mq_->mosquitto_strerror(rc));
    }

    BrokerAccess access_;
    BrokerClient::ConnectRequest request_;
    const MosquittoLibrary* library_;  // null: the shared one
    const MosquittoFunctions* mq_ = nullptr;  // once the libraries are open
    mosquitto* handle_ = nullptr;
    std::unique_ptr<QTcpSocket> probe_;
    int generation_ = 0;
    bool live_ = false;  // from the connection attempt until it ended
    bool connected_ = false;
    bool stopping_ = false;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    QTimer misc_;
    QTimer reachWait_;
    QSet<int> awaited_;
    QHash<int, int> subscriptions_;  // message id -> subscription id
    BrokerClient::MessageReader reader_;
    struct Heard {
        QString topic;
        QByteArray payload;
        bool retained;
    };
    std::vector<Heard> heard_;  // not handed over yet

public:
    QObject* client_ = nullptr;  // the client, on its own thread
};

MosquittoClient::MosquittoClient(BrokerAccess access, const MosquittoLibrary* library, QObject* parent)
    : BrokerClient(parent) {
    worker_ = new MosquittoWorker(std::move(access), library);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &MosquittoWorker::connected, this, &MosquittoClient::onWorkerConnected);
    connect(worker_, &MosquittoWorker::disconnected, this, &MosquittoClient::onWorkerDisconnected);
    connect(worker_, &MosquittoWorker::acknowledged, this, &MosquittoClient::onWorkerAcknowledged);
    connect(worker_, &MosquittoWorker::subscribed, this, [this](int generation, int id) {
        if (generation == generation_) emit subscribed(id);
    });
    worker_->client_ = this;
    readers_.setMaxThreadCount(2);
    worker_->readers = &readers_;
    worker_->deliverRead = [this](int generation, std::vector<ReadMessage>&& batch) {
        if (generation == generation_) emit messagesRead(batch);
        // What is left of it is freed on the pool, not between two batches here.
        readers_.start([spent = std::make_shared<std::vector<ReadMessage>>(std::move(batch))] {});
    };
    connect(worker_, &MosquittoWorker::messageReceived, this,
            [this](int generation, const QString& topic, const QByteArray& payload, bool retained) {
                if (generation == generation_) emit messageReceived(topic, payload, retained);
            });
    thread_.setObjectName(QStringLiteral("broker"));
    thread_.start();
}

MosquittoClient::~MosquittoClient() {
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->stop(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void MosquittoClient::connectToBroker(const ConnectRequest& request) {
    const int generation = ++generation_;
    state_ = State::Connecting;
    unacknowledged_ = 0;
    QMetaObject::invokeMethod(worker_, [worker = worker_, generation, request] { worker->start(generation, request); },
                              Qt::QueuedConnection);
}

void MosquittoClient::disconnectFromBroker() {
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->stop(); }, Qt::QueuedConnection);
}

bool MosquittoClient::publish(const QString& topic, const QByteArray& payload, int qos, bool retained) {
    if (state_ != State::Connected) return false;
    if (qos > 0) ++unacknowledged_;
    QMetaObject::invokeMethod(worker_, [worker = worker_, topic, payload, qos, retained] {
        worker->publish(topic, payload, qos, retained);
    }, Qt::QueuedConnection);
    return true;
}

int MosquittoClient::subscribe(const QStringList& filters, int qos, bool ownMessages) {
    if (state_ != State::Connected) return -1;
    const int id = nextSubscription_++;
    QMetaObject::invokeMethod(worker_, [worker = worker_, id, filters, qos, ownMessages] {
        worker->subscribe(id, filters, qos, ownMessages);
    }, Qt::QueuedConnection);
    return id;
}

bool MosquittoClient::readMessagesWith(MessageReader reader) {
    QMetaObject::invokeMethod(worker_, [worker = worker_, reader = std::move(reader)] { worker->setReader(reader); },
                              Qt::QueuedConnection);
    return true;
}

void MosquittoClient::onWorkerConnected(int generation) {
    if (generation != generation_) return;
    state_ = State::Connected;
    emit connected();
}

void MosquittoClient::onWorkerDisconnected(int generation, const QString& reason) {
    if (generation != generation_) return;
    state_ = State::Disconnected;
    unacknowledged_ = 0;
    emit disconnected(reason);
}

void MosquittoClient::onWorkerAcknowledged(int generation, int count) {
    if (generation != generation_ || unacknowledged_ == 0) return;
    unacknowledged_ = std::max(0, unacknowledged_ - count);
    if (unacknowledged_ == 0) emit allAcknowledged();
}

#include "MosquittoClient.moc"
