// The broker client's libraries, opened on first use: the build's own load
// with every function, a missing or incomplete one is a failure that names
// the library (never a crash), and the client says it as the reason its
// connection ended, without reaching for the network.

#include "sites/MosquittoClient.h"
#include "sites/MosquittoLibrary.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(MosquittoLibraryTest, TheBuildsLibrariesLoadWithEveryFunction) {
    const MosquittoLibrary::Names names = MosquittoLibrary::builtWith();
#ifdef Q_OS_LINUX
    // SONAMEs, which the runtime packages hold (not the -dev packages' links).
    EXPECT_TRUE(names.mosquitto.startsWith("libmosquitto.so.")) << names.mosquitto.toStdString();
    EXPECT_TRUE(names.crypto.startsWith("libcrypto.so.")) << names.crypto.toStdString();
#endif
    const MosquittoLibrary& library = MosquittoLibrary::shared();
    ASSERT_FALSE(library.failure()) << library.failure()->text().toStdString();
    EXPECT_EQ(&library, &MosquittoLibrary::shared());
    const MosquittoFunctions& functions = *library.functions();
#define LUMIVESTA_EXPECT_RESOLVED(name) EXPECT_NE(functions.name, nullptr) << #name;
    LUMIVESTA_MOSQUITTO_FUNCTIONS(LUMIVESTA_EXPECT_RESOLVED)
    LUMIVESTA_CRYPTO_FUNCTIONS(LUMIVESTA_EXPECT_RESOLVED)
#undef LUMIVESTA_EXPECT_RESOLVED
    EXPECT_STREQ(functions.mosquitto_strerror(MOSQ_ERR_NO_CONN), "The client is not currently connected.");
}

TEST(MosquittoLibraryTest, AMissingOrIncompleteLibraryIsAFailureThatNamesIt) {
    const MosquittoLibrary::Names built = MosquittoLibrary::builtWith();
    const QString missing = QStringLiteral("libno-such-mosquitto.so.1");
    const struct {
        const char* name;
        MosquittoLibrary::Names names;
        LibraryFailure::Kind kind;
        QString library;
        QString text;  // how the failure's text starts
    } cases[] = {
        {"missing", {missing, built.crypto}, LibraryFailure::Kind::NotLoaded, missing,
         missing + " could not be loaded: "},
        // libcrypto is no libmosquitto: it lacks the first function looked for.
        {"another library", {built.crypto, built.crypto}, LibraryFailure::Kind::Incomplete, built.crypto,
         " lacks mosquitto_lib_init"},
        {"crypto missing", {built.mosquitto, QStringLiteral("libno-such-crypto.so.3")}, LibraryFailure::Kind::NotLoaded,
         QStringLiteral("libno-such-crypto.so.3"), QStringLiteral("libno-such-crypto.so.3 could not be loaded: ")},
        {"crypto lacks its function", {built.mosquitto, QStringLiteral("libc.so.6")}, LibraryFailure::Kind::Incomplete,
         QStringLiteral("libc.so.6"), QStringLiteral(" lacks OPENSSL_thread_stop")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MosquittoLibrary library(c.names);
        EXPECT_EQ(library.functions(), nullptr);
        ASSERT_TRUE(library.failure());
        const LibraryFailure& failure = *library.failure();
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_TRUE(failure.library.contains(c.library)) << failure.library.toStdString();
        EXPECT_FALSE(failure.detail.isEmpty());
        const QString text = failure.text();
        EXPECT_TRUE(c.kind == LibraryFailure::Kind::NotLoaded ? text.startsWith(c.text) : text.endsWith(c.text))
            << text.toStdString();
        EXPECT_TRUE(text.contains(failure.detail)) << text.toStdString();
    }
}

TEST(MosquittoLibraryTest, AClientWhoseLibraryCannotBeLoadedSaysSoOnEveryConnection) {
    const MosquittoLibrary missing({QStringLiteral("libno-such-mosquitto.so.1"), MosquittoLibrary::builtWith().crypto});
    const QString reason = missing.failure()->text();
    // A port nobody listens on: the failure comes before any connection is tried.
    BrokerAccess access;
    access.url = std::get<BrokerUrl>(parseBrokerUrl("mqtt://127.0.0.1:1/lumivesta/v1"));
    MosquittoClient client(access, &missing);
    BrokerClient::ConnectRequest request;
    request.clientId = QStringLiteral("reader");
    QSignalSpy disconnected(&client, &BrokerClient::disconnected);
    QSignalSpy connected(&client, &BrokerClient::connected);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        client.connectToBroker(request);
        EXPECT_EQ(client.state(), BrokerClient::State::Connecting);
        ASSERT_TRUE(disconnected.wait(5000));
        ASSERT_EQ(disconnected.size(), attempt);
        EXPECT_EQ(disconnected.last().at(0).toString(), reason);
        EXPECT_EQ(client.state(), BrokerClient::State::Disconnected);
    }
    EXPECT_FALSE(client.publish(QStringLiteral("lumivesta/v1/x"), "x", 1, false));
    EXPECT_EQ(client.subscribe({QStringLiteral("lumivesta/v1/#")}, 1), -1);
    EXPECT_TRUE(connected.isEmpty());
}

}  // namespace
