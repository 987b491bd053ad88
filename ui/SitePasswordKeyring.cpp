#include "ui/SitePasswordKeyring.h"

#ifdef LUMIVESTA_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace {
const QString kService = QStringLiteral("lumivesta broker");
}

namespace SitePasswordKeyring {

#ifdef LUMIVESTA_HAVE_KEYCHAIN

bool available() { return true; }

void store(const QString& url, const QByteArray& password, std::function<void(const QString&)> done) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(url);
    job->setBinaryData(password);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
        if (done) done(finished->error() == QKeychain::NoError ? QString() : finished->errorString());
    });
    job->start();
}

void read(const QString& url, QObject* context, std::function<void(const QByteArray&)> found) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(url);
    QObject::connect(job, &QKeychain::Job::finished, context, [found = std::move(found)](QKeychain::Job* finished) {
        const auto* reading = static_cast<QKeychain::ReadPasswordJob*>(finished);
        found(reading->error() == QKeychain::NoError ? reading->binaryData() : QByteArray());
    });
    job->start();
}

#else

bool available() { return false; }
void store(const QString&, const QByteArray&, std::function<void(const QString&)> done) {
    if (done) done(QStringLiteral("this build keeps no password in a keyring"));
}
void read(const QString&, QObject*, std::function<void(const QByteArray&)>) {}

#endif

}  // namespace SitePasswordKeyring
