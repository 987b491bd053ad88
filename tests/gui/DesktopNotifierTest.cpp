// Notices through the desktop's notification service, against a stand-in of
// org.freedesktop.Notifications on a private session bus (dbus-daemon of our
// own): the call it gets, device texts escaped where the service reads markup,
// and each notice replacing the one before.

#include "GuiTestMain.h"
#include "ui/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <vector>

namespace {

// Runs a private dbus-daemon for each data row, registers a recording service on one connection
// and creates the notifier on a second, then checks what reaches the service. init() leaves the
// bus address in address_, the test opens both connections with it, and cleanup() ends the daemon.
// The numbers that Notify returns are what the test later looks for in the replaces argument of
// the following notices.
const QString kService = QStringLiteral("org.freedesktop.Notifications");

// Notify fills this by position, so the members keep the order application, icon, summary, body,
// replaces, timeout.
struct NotifyCall {
    QString application, icon, summary, body;
    uint replaces = 0;
    int timeout = 0;
};

}  // namespace

// The service's side, on a thread of its own: the window's thread waits for
// its answer to GetCapabilities.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationService(QStringList capabilities) : capabilities_(std::move(capabilities)) {}
    std::vector<NotifyCall> calls() {
        QMutexLocker lock(&mutex_);
        // Copied while the lock is held: Notify appends on the service's thread and may move the
        // elements at any moment.
        return calls_;
    }

public slots:
    // Read without the lock, since the list is set in the constructor and not changed afterwards.
    QStringList GetCapabilities() { return capabilities_; }
    uint Notify(const QString& application, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int timeout) {
        QMutexLocker lock(&mutex_);
        calls_.push_back({application, icon, summary, body, replaces, timeout});
        // The size is taken after the append, so the first notice is answered with 41 + 1 = 42 and
        // the second with 43. No answer is 0, the value that means "replaces none".
        return 41 + uint(calls_.size());
    }

private:
    QStringList capabilities_;
    QMutex mutex_;
    std::vector<NotifyCall> calls_;
};

class DesktopNotifierTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noticeReachesTheServiceAsPlainText_data();
    void noticeReachesTheServiceAsPlainText();

private:
    QProcess bus_;
    QString address_;
};

void DesktopNotifierTest::init() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        // A build machine without the daemon has to fail here, or the test would drop out there
        // unnoticed; elsewhere it is only skipped.
        if (qEnvironmentVariable("CI") == u"true") QFAIL("dbus-daemon is not installed");
        QSKIP("dbus-daemon is not installed (package dbus-daemon)");
    }
    // Without forking, the daemon stays the process that bus_ holds, so cleanup() can end it. The
    // address goes to standard output, where it is read below.
    bus_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    QVERIFY(bus_.waitForStarted());
    // Waits for a whole line, as part of one would give a cut-off address.
    QTRY_VERIFY_WITH_TIMEOUT(bus_.canReadLine(), 10'000);
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
}

void DesktopNotifierTest::cleanup() {
    bus_.kill();
    // bus_ is started again for the next row, and a QProcess that is still running refuses to
    // start.
    bus_.waitForFinished();
}

void DesktopNotifierTest::noticeReachesTheServiceAsPlainText_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::newRow("service reads markup") << QStringList{"body", "body-markup"}
                                          << "2 devices gone: &lt;b&gt;Rack&lt;/b&gt; (10.0.0.1), A &amp; B (10.0.0.2)";
    QTest::newRow("plain service") << QStringList{"body"} << "2 devices gone: <b>Rack</b> (10.0.0.1), A & B (10.0.0.2)";
}

void DesktopNotifierTest::noticeReachesTheServiceAsPlainText() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    QDBusConnection serviceBus = QDBusConnection::connectToBus(address_, QStringLiteral("service"));
    QDBusConnection windowBus = QDBusConnection::connectToBus(address_, QStringLiteral("window"));
    QVERIFY(serviceBus.isConnected() && windowBus.isConnected());
    QThread serviceThread;
    NotificationService service(capabilities);
    // Moved before it is registered, so that the slots run on the service's thread from the first
    // call on.
    service.moveToThread(&serviceThread);
    serviceThread.start();
    // Runs on an early return from a failed check too. It is declared after the thread and the
    // service, so it runs before they are destroyed: a QThread destroyed while running aborts the
    // program. The connection names are given up for the next row to use.
    const auto stop = qScopeGuard([&] {
        serviceBus.unregisterService(kService);
        serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        serviceThread.quit();
        serviceThread.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("window"));
    });
    QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                      QDBusConnection::ExportAllSlots));
    // The name comes after the object, so whoever finds the service on the bus also finds the
    // object behind it.
    QVERIFY(serviceBus.registerService(kService));

    const std::unique_ptr<Notifier> notifier = createDesktopNotifier(nullptr, windowBus);
    notifier->notify(QStringLiteral("2 devices gone"), QStringLiteral("2 devices gone: <b>Rack</b> (10.0.0.1), A & B (10.0.0.2)"));
    QTRY_COMPARE_WITH_TIMEOUT(service.calls().size(), std::size_t(1), 10'000);
    const NotifyCall first = service.calls()[0];
    QCOMPARE(first.application, QStringLiteral("Tavelorn Multi Lumivesta"));
    QCOMPARE(first.summary, QStringLiteral("2 devices gone"));
    QCOMPARE(first.body, body);
    QCOMPARE(first.replaces, 0u);
    // With -1 the service decides how long the notice stays.
    QCOMPARE(first.timeout, -1);
    // The next notice takes the place of the one the service named (42) once
    // its answer is in; until then a notice replaces none.
    bool replaced = false;
    // sent counts the first notice as well, so it equals the number of calls expected after each
    // round. The 99 rounds of at least 100 ms give the answer about ten seconds to arrive.
    for (std::size_t sent = 2; sent <= 100 && !replaced; ++sent) {
        QTest::qWait(100);
        notifier->notify(QStringLiteral("1 device back"), QStringLiteral("1 device back: Rack"));
        QTRY_COMPARE_WITH_TIMEOUT(service.calls().size(), sent, 10'000);
        const unsigned replaces = service.calls().back().replaces;
        // A notice sent before the answer is in carries 0 and one sent after it 42; any other
        // number fails at once instead of using up the rounds.
        QVERIFY2(replaces == 0u || replaces == 42u, qPrintable(QString::number(replaces)));
        replaced = replaces == 42u;
    }
    QVERIFY(replaced);
}

#include "DesktopNotifierTest.moc"
LUMIVESTA_GUI_TEST_MAIN(DesktopNotifierTest)
