#pragma once
// The visual styles the program carries: "Auric" (AuricStyle.h).

#include <QString>

// Switches every window of the application to the named style. When the
// program carries no style of that name, shows the error box
// "Style '<name>' not found" and returns false; the look stays as it was.
bool TrySetStyle(const QString& name);

// Makes the resources of the window library available (a static library's
// resources need it once before first use).
void initUiResources();
