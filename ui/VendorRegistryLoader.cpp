/*
 * Runs the load on Qt's thread pool; the watcher, a child of the receiver, delivers the result on
 * the receiver's thread and is destroyed with it.
 */
#include "ui/VendorRegistryLoader.h"

#include <QFutureWatcher>
#include <QtConcurrent>

void loadVendorRegistryInBackground(QObject* receiver, const QString& directory, VendorRegistryReady ready) {
    auto* watcher = new QFutureWatcher<VendorRegistry>(receiver);
    QObject::connect(watcher, &QFutureWatcher<VendorRegistry>::finished, receiver,
                     [watcher, ready = std::move(ready)] {
                         ready(std::make_shared<const VendorRegistry>(watcher->result()));
                         watcher->deleteLater();
                     });
    // Comes after the connect, so that finished cannot be emitted unheard.
    watcher->setFuture(QtConcurrent::run([directory] { return loadVendorRegistry(directory); }));
}
