#pragma once
// A protocol as a person or a file names it: its index, its label, or every
// protocol at once; read the same from a command line and from an inventory.

#include "protocols/ScanChoice.h"

#include <QString>

#include <optional>

// A protocol from its index (0 to 7, 9 to 12), its label or its short name
// ("sacn"), or all of them from "8", "all" or their label; case-insensitive.
std::optional<ScanChoice> protocolFromText(const QString& text);
