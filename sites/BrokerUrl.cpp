/*
 * Turns a broker URL into checked fields, writes them back as text, and finds the password apart
 * from it. Parsing refuses at the first failed check and returns a message in place of the struct;
 * the prefix check reports through an out-parameter instead, so its caller looks at that before
 * using the result.
 */
#include "sites/BrokerUrl.h"

#include <QFile>
#include <QHostAddress>
#include <QUrl>

namespace {

// The URL's path as a topic prefix; an error says why it cannot be one.
QString prefixOf(const QString& path, QString& error) {
    QString prefix = path;
    // One slash goes from each end, so "/a/b/" gives "a/b", while "//a" keeps a slash and fails
    // below for its empty level.
    if (prefix.startsWith(u'/')) prefix.remove(0, 1);
    if (prefix.endsWith(u'/')) prefix.chop(1);
    if (prefix.isEmpty()) return BrokerUrl::kDefaultPrefix;
    for (const QString& level : prefix.split(u'/')) {
        if (level.isEmpty()) error = QStringLiteral("the topic prefix '%1' has an empty level").arg(prefix);
        for (const QChar c : level)
            if (c == u'+' || c == u'#' || c.unicode() < 0x20)
                error = QStringLiteral("the topic prefix '%1' holds a wildcard or a control character").arg(prefix);
    }
    return prefix;
}

}  // namespace

QString BrokerUrl::text() const {
    QUrl url;
    url.setScheme(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"));
    url.setUserName(user);
    url.setHost(host);
    url.setPort(port);
    url.setPath(u'/' + prefix);
    return url.toString(QUrl::FullyEncoded);
}

bool BrokerUrl::isLoopback() const {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    // No name is looked up: a host name other than localhost gives a null address and counts as
    // remote.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::variant<BrokerUrl, QString> parseBrokerUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // The URL as given, less a password it may hold.
    const QString shown = url.isValid() ? QStringLiteral("'%1'").arg(url.toString(QUrl::RemovePassword)) : QStringLiteral("the URL given");
    const QString usage = QStringLiteral("%1 is not a broker URL (mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://...)").arg(shown);
    if (!url.isValid() || url.host().isEmpty()) return usage;
    BrokerUrl broker;
    if (url.scheme() == u"mqtts") broker.tls = true;
    else if (url.scheme() != u"mqtt") return usage;
    if (!url.password().isEmpty())
        return QStringLiteral("a broker URL holds no password (give --password-file or set %1)")
            .arg(QLatin1String(kPasswordVariable));
    if (url.hasQuery() || url.hasFragment()) return usage;
    // The default applies only when the URL names no port; an explicit 0 is refused before the
    // cast to 16 bits.
    const int port = url.port(broker.tls ? BrokerUrl::kTlsPort : BrokerUrl::kPlainPort);
    if (port < 1 || port > 65535) return QStringLiteral("the port of %1 is not 1 to 65535").arg(shown);
    broker.port = static_cast<std::uint16_t>(port);
    broker.user = url.userName();
    broker.host = url.host();
    QString error;
    // Decoded first, so a wildcard written as %23 is caught as #.
    broker.prefix = prefixOf(url.path(QUrl::FullyDecoded), error);
    if (!error.isEmpty()) return error;
    return broker;
}

std::variant<QByteArray, QString> readBrokerPassword(const QString& passwordFile) {
    // An unset variable gives an empty password, not an error, unlike an empty first line in a
    // named file.
    if (passwordFile.isEmpty()) return qgetenv(kPasswordVariable);
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("%1: %2").arg(passwordFile, file.errorString());
    // Only line ends are cut; trailing spaces stay part of the password.
    QByteArray line = file.readLine(64 * 1024);
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) return QStringLiteral("%1: the first line is empty").arg(passwordFile);
    return line;
}
