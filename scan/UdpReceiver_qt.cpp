// Other systems: QUdpSocket. The socket is bound on the engine's thread;
// listen() moves it to a loop thread of its own, which owns it until the close.
// Sends and joins after that run on the loop thread, between two waits. A
// socket of another thread cannot be woken safely, so the loop waits in short
// slices and checks for a close and for such tasks between them.

#include "scan/UdpReceiver.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QThread>
#include <QUdpSocket>
#include <QVariant>

#include <atomic>
#include <future>
#include <mutex>

namespace {
constexpr int kWaitSliceMs = 100;

// A socket operation: empty on success, else the error's text.
using Operation = std::function<QString(QUdpSocket&)>;
}  // namespace

struct UdpReceiver::Impl {
    Options options;
    Sink sink;
    QUdpSocket* socket = nullptr;  // owned here until listen(), then by the loop
    QThread* loop = nullptr;
    quint16 port = 0;
    int bufferBytes = 0;
    int refusedOptions = 0;
    std::atomic<bool> stopping{false};
    std::mutex tasksMutex;
    std::vector<std::packaged_task<QString(QUdpSocket&)>> tasks;

    void run(QUdpSocket* socket);
    void runTasks(QUdpSocket& socket);
    // Runs `operation` on the socket's own thread; throws ScanError on failure.
    void perform(const Operation& operation);
};

UdpReceiver::UdpReceiver(const Options& options, Sink sink) : d(std::make_unique<Impl>()) {
    d->options = options;
    d->sink = std::move(sink);
    auto socket = std::make_unique<QUdpSocket>();
    // DontShareAddress: no SO_REUSEADDR on Unix, SO_EXCLUSIVEADDRUSE on Windows
    // (where a shared port could be taken over whole).
    const QAbstractSocket::BindMode mode = options.shareAddress
                                               ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                                               : QAbstractSocket::DontShareAddress;
    if (!socket->bind(QHostAddress::AnyIPv4, options.port, mode))
        throw bindRefused(options.port, socket->error() == QAbstractSocket::AddressInUseError ? BindRefusal::InUse
                                        : socket->error() == QAbstractSocket::SocketAccessError ? BindRefusal::NotPermitted
                                                                                                 : BindRefusal::Other);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(kRequestedReceiveBuffer));
    d->bufferBytes = socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    // Qt reports no result of its own; a buffer it could not read back was refused.
    if (d->bufferBytes <= 0) ++d->refusedOptions;
    d->port = socket->localPort();
    d->socket = socket.release();
}

UdpReceiver::~UdpReceiver() {
    if (d->loop) {
        d->stopping = true;
        d->loop->wait();
        delete d->loop;
    } else {
        delete d->socket;
    }
}

void UdpReceiver::Impl::perform(const Operation& operation) {
    QString failure;
    if (!loop) {
        failure = operation(*socket);
    } else {
        std::packaged_task<QString(QUdpSocket&)> task(operation);
        std::future<QString> result = task.get_future();
        {
            std::lock_guard lock(tasksMutex);
            tasks.push_back(std::move(task));
        }
        failure = result.get();
    }
    if (!failure.isEmpty()) throw ScanError(failure);
}

void UdpReceiver::Impl::runTasks(QUdpSocket& socket) {
    std::vector<std::packaged_task<QString(QUdpSocket&)>> due;
    {
        std::lock_guard lock(tasksMutex);
        due.swap(tasks);
    }
    for (auto& task : due) task(socket);
}

void UdpReceiver::sendTo(const QByteArray& payload, const QHostAddress& to, quint16 port, int interfaceIndex,
                         const QHostAddress& source) {
    d->perform([&](QUdpSocket& socket) {
        QNetworkDatagram datagram(payload, to, port);
        if (interfaceIndex > 0) datagram.setInterfaceIndex(static_cast<uint>(interfaceIndex));
        if (!source.isNull()) datagram.setSender(source);
        if (to.isMulticast() && interfaceIndex > 0)
            socket.setMulticastInterface(QNetworkInterface::interfaceFromIndex(interfaceIndex));
        return socket.writeDatagram(datagram) < 0 ? socket.errorString() : QString();
    });
}

void UdpReceiver::joinGroup(const QHostAddress& group, int interfaceIndex) {
    d->perform([&](QUdpSocket& socket) {
        const bool joined = interfaceIndex > 0
                                ? socket.joinMulticastGroup(group, QNetworkInterface::interfaceFromIndex(interfaceIndex))
                                : socket.joinMulticastGroup(group);
        return joined ? QString() : socket.errorString();
    });
}

void UdpReceiver::leaveGroup(const QHostAddress& group, int interfaceIndex) {
    d->perform([&](QUdpSocket& socket) {
        socket.leaveMulticastGroup(group, QNetworkInterface::interfaceFromIndex(interfaceIndex));
        return QString();
    });
}

void UdpReceiver::listen() {
    if (d->loop) return;
    QUdpSocket* socket = d->socket;
    d->socket = nullptr;
    d->loop = QThread::create([impl = d.get(), socket] { impl->run(socket); });
    socket->moveToThread(d->loop);
    d->loop->start();
}

quint16 UdpReceiver::port() const { return d->port; }
bool UdpReceiver::listening() const { return d->loop != nullptr; }
int UdpReceiver::receiveBufferBytes() const { return d->bufferBytes; }
qint64 UdpReceiver::kernelDrops() const { return 0; }
int UdpReceiver::refusedOptions() const { return d->refusedOptions; }

void UdpReceiver::Impl::run(QUdpSocket* socket) {
    while (!stopping.load(std::memory_order_relaxed)) {
        runTasks(*socket);
        if (!socket->waitForReadyRead(kWaitSliceMs)) continue;
        std::vector<Datagram> batch;
        while (socket->hasPendingDatagrams() && !stopping.load(std::memory_order_relaxed)) {
            const quint64 scan = options.scanGeneration ? options.scanGeneration->load() : 0;
            // One byte more than delivered, to tell an oversize datagram.
            const QNetworkDatagram datagram = socket->receiveDatagram(kMaxDatagramSize + 1);
            if (!datagram.isValid() || datagram.data().size() > kMaxDatagramSize) continue;
            if (options.acceptInterface != 0 && static_cast<int>(datagram.interfaceIndex()) != options.acceptInterface)
                continue;
            if (datagram.data().isEmpty() && !options.deliverEmpty) continue;
            batch.push_back(Datagram{datagram.data(), datagram.senderAddress().toString(),
                                     static_cast<quint16>(datagram.senderPort()), scan,
                                     static_cast<int>(datagram.interfaceIndex())});
        }
        if (!batch.empty()) sink(std::move(batch));
    }
    // Whatever asked in vain while the loop was closing learns it.
    std::lock_guard lock(tasksMutex);
    for (auto& task : tasks) task(*socket);
    tasks.clear();
    delete socket;
}
