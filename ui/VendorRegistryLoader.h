#pragma once
// The MAC vendor registry is read off the window's thread: the files are
// several megabytes, and the window opens without waiting for them.

#include "ui/VendorRegistry.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

using VendorRegistryReady = std::function<void(std::shared_ptr<const VendorRegistry>)>;

// Reads the registry under `directory` on a pool thread and hands it to
// `ready` on `receiver`'s thread; nothing is handed over once `receiver` is gone.
void loadVendorRegistryInBackground(QObject* receiver, const QString& directory, VendorRegistryReady ready);
