#pragma once
// A broker's password in the desktop's keyring (the Secret Service, through
// QtKeychain), by the broker's URL. Where the build has no QtKeychain, or
// the desktop no keyring, nothing is stored and nothing found.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace SitePasswordKeyring {

bool available();
// Stores `password` for `url`; `done` gets an error text, empty on success.
void store(const QString& url, const QByteArray& password, std::function<void(const QString& error)> done = {});
// Reads the password kept for `url`; `found` gets it (empty when none), from the event loop.
void read(const QString& url, QObject* context, std::function<void(const QByteArray& password)> found);

}  // namespace SitePasswordKeyring
