#pragma once
// The actions on the selected row of the device list: the double click and the
// four entries of the list's popup menu. They read the row and the protocol of
// the latest scan, act through the Platform, and never change the table.
//
// `row` is a position in the DeviceTable (a view with a proxy model maps its
// index with mapToSource first); -1 means no row is selected. A position that
// is negative or not below rowCount() does nothing.

#include "table/DeviceTable.h"
#include "ui/Platform.h"

#include <QString>

#include <optional>

class RowActions {
public:
    RowActions(const DeviceTable& table, Platform& platform);

    // Shift held: the ssh console for the row's IP, whatever the protocol.
    // Otherwise as the record of the row's own protocol says (of
    // `protocolIndex`, the scan's, where the row names none) (RowOpening): NDI brings a running sibling forward or starts one
    // with ndi://<Host name>/<MAC Address>; SAP brings the media application
    // forward or starts it with rtp://<IP>; LiveWire brings forward or starts
    // the media application with the stream address and then opens the web
    // page; NMOS opens its API's page (http or https, at the API's port);
    // a RAVENNA session is handed to the media application as rtsp://, a
    // RAVENNA device opens its web page; every other protocol opens http://<IP>.
    //
    // Returns what could not be started and why, one line a launch ("Could
    // not open http://10.0.0.5: ..."); empty when everything started.
    [[nodiscard]] QString doubleClick(int row, int protocolIndex) const;

    // What a double click without Shift does, whatever the Shift key.
    [[nodiscard]] QString open(int row, int protocolIndex) const;
    // The ssh console for the row's IP, as Shift+double click starts it;
    // what could not be started, as doubleClick says it.
    [[nodiscard]] QString openSshConsole(int row) const;
    // What a double click on the row does without Shift, for the popup menu
    // ("Open web page"); empty without a row.
    QString openingText(int row, int protocolIndex) const;

    void copyIP(int row) const;
    // The row's four texts, tab-separated (see rowAsTabSeparatedText).
    void copyRow(int row) const;
    void copyHostName(int row) const;
    void copyMacAddress(int row) const;
    void copyExtraInfo(int row) const;

    // Opens http://<IP>/update for a row of any protocol; what could not be
    // opened, as doubleClick says it.
    [[nodiscard]] QString goToUpdate(int row) const;

private:
    // A copy of the row: a launch may run a nested message loop in which
    // datagrams change the table.
    std::optional<DeviceRow> selectedRow(int row) const;
    // The opening of the row's own protocol, or of `protocolIndex` where the row names none.
    static RowOpening openingOf(const DeviceRow& device, int protocolIndex);
    static const ProtocolRecord& recordOf(const DeviceRow& device, int protocolIndex);
    QString openNdi(const DeviceRow& device) const;
    QString openSap(const DeviceRow& device) const;
    QString openLiveWire(const DeviceRow& device) const;
    // The address the row's protocol makes of it: a page, or a stream for the media application.
    QString openRowAddress(const DeviceRow& device, int protocolIndex) const;
    QString openPage(const QString& url) const;
    QString startSibling(SiblingProgram program, const QString& url) const;

    const DeviceTable& table_;
    Platform& platform_;
};

// A row as one line of tab-separated text in column order. A tab or line break
// inside a text becomes a space, so the line always has four fields.
QString rowAsTabSeparatedText(const DeviceRow& row);

// The longest MAC Address text that the LiveWire stream address is derived from;
// a longer text is cut to this many UTF-16 units first.
inline constexpr qsizetype kLiveWireWorkingTextLength = 511;

// The stream address a LiveWire row advertises, from its MAC Address text M and
// its IP text: M itself when M is empty or begins with a digit; else the word
// after M's first space when M has a space; else the IP text.
QString liveWireStreamAddress(const QString& macAddress, const QString& ip);
