#pragma once
// How the command-line scanner writes an inventory check: the devices with
// their status ("present", "missing", "new") in the table, CSV or JSON format.

#include "tools/cli/Inventory.h"
#include "tools/cli/OutputFormat.h"

#include <QByteArray>
#include <QString>

// "12 present, 1 missing, 0 new".
QString checkSummary(const InventoryCheck& check);

// table: a "Status" column before the list's columns, then a blank line and
// the summary. csv: the same columns under a header row. json: the scan's
// object with a "status" in each device and a "summary" object with the
// counts "present", "missing" and "new". `withSite` adds a "Site" column
// after the list's (json: "site"), for a check of every site's devices.
QByteArray formatInventoryCheck(OutputFormat format, ScanChoice choice, const QString& interfaceAddress,
                                const InventoryCheck& check, bool withSite = false);
