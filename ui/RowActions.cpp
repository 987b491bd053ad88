/*
 * Turns a device row into an address, hands it to the Platform to launch, and turns a failed
 * launch into a sentence for the user. The public methods first take a checked copy of the row
 * through selectedRow. For an opening, the catalogue record of the row's protocol picks the branch
 * in open and the wording in openingText, so those two switches have to stay in step. Launch
 * results end in failureText, where an empty string means there is nothing to report.
 */
#include "ui/RowActions.h"

#include "protocols/Catalogue.h"

#include <QStringList>

namespace {

QString webPage(const DeviceRow& device) { return QStringLiteral("http://") + device.ip; }

// Only the ASCII digits count; an empty text gives false, so front() is not reached for it.
bool startsWithDigit(const QString& text) {
    return !text.isEmpty() && text.front() >= u'0' && text.front() <= u'9';
}

// The first kLiveWireWorkingTextLength units of `text`, never ending in half a
// surrogate pair.
QString workingText(const QString& text) {
    if (text.size() <= kLiveWireWorkingTextLength)
        return text;
    // The text is longer than the limit here, so the index is in range. If unit 510 is the first
    // half of a pair, the cut moves back to 510 units and drops the whole character.
    qsizetype length = kLiveWireWorkingTextLength;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// "Could not <what>: <why>." for a launch that failed; empty for one that started.
QString failureText(const QString& what, const LaunchResult& result) {
    if (result.started())
        return {};
    return QStringLiteral("Could not ") + what + QStringLiteral(": ") + result.failure + u'.';
}

}  // namespace

QString liveWireStreamAddress(const QString& macAddress, const QString& ip) {
    const QString mac = workingText(macAddress);
    if (mac.isEmpty() || startsWithDigit(mac))
        return mac;
    const qsizetype firstSpace = mac.indexOf(u' ');
    if (firstSpace < 0)
        return ip;
    const qsizetype start = firstSpace + 1;
    const qsizetype nextSpace = mac.indexOf(u' ', start);
    return nextSpace < 0 ? mac.mid(start) : mac.mid(start, nextSpace - start);
}

// Units are replaced one for one, so a carriage return with a line feed leaves two spaces.
QString rowAsTabSeparatedText(const DeviceRow& row) {
    QStringList fields{row.ip, row.hostName, row.macAddress, row.extraInfo};
    for (QString& field : fields)
        for (QChar& c : field)
            if (c == u'\t' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u' ';
    return fields.join(u'\t');
}

RowActions::RowActions(const DeviceTable& table, Platform& platform)
    : table_(table), platform_(platform) {}

// The one bounds check for the public methods here: they pass the caller's row through it before
// touching the table, and an empty result makes them do nothing.
std::optional<DeviceRow> RowActions::selectedRow(int row) const {
    if (row < 0 || row >= table_.rowCount())
        return std::nullopt;
    return table_.rowAt(row);
}

QString RowActions::doubleClick(int row, int protocolIndex) const {
    const std::optional<DeviceRow> device = selectedRow(row);
    if (!device)
        return {};
    // Asked only once the row is known to exist. Either call below takes its own fresh copy of the
    // row.
    if (platform_.shiftHeld())
        return openSshConsole(row);
    return open(row, protocolIndex);
}

QString RowActions::open(int row, int protocolIndex) const {
    const std::optional<DeviceRow> device = selectedRow(row);
    if (!device)
        return {};
    QString failures;
    // LiveWire is the one stream case that breaks out instead of returning, because its web page
    // is opened as well, even if the stream could not be started.
    switch (openingOf(*device, protocolIndex)) {
    case RowOpening::NdiSource:
        return openNdi(*device);
    case RowOpening::RtpStream:
        return openSap(*device);
    case RowOpening::LiveWireStream:
        failures = openLiveWire(*device);
        break;
    case RowOpening::RowAddress:
        return openRowAddress(*device, protocolIndex);
    case RowOpening::WebPage:
        break;
    }
    const QString page = openPage(webPage(*device));
    // The line break goes in only when both launches failed; with one failure the other text is
    // empty and adds nothing.
    return failures.isEmpty() || page.isEmpty() ? failures + page : failures + u'\n' + page;
}

// With protocolIndex 2, a row whose protocol is 5 uses record 5, and a row with -1 uses record 2.
// Opening and menu text both come through here, so they judge a row alike.
const ProtocolRecord& RowActions::recordOf(const DeviceRow& device, int protocolIndex) {
    // A row of a scan of every protocol opens as its own protocol's rows do.
    return protocolRecord(device.protocol >= 0 ? device.protocol : protocolIndex);
}

RowOpening RowActions::openingOf(const DeviceRow& device, int protocolIndex) {
    return recordOf(device, protocolIndex).opening;
}

QString RowActions::openSshConsole(int row) const {
    const std::optional<DeviceRow> device = selectedRow(row);
    if (!device)
        return {};
    return failureText(QStringLiteral("open an ssh console to ") + device->ip, platform_.startSshConsole(device->ip));
}

QString RowActions::openingText(int row, int protocolIndex) const {
    const std::optional<DeviceRow> device = selectedRow(row);
    if (!device)
        return {};
    switch (openingOf(*device, protocolIndex)) {
    case RowOpening::NdiSource: return QStringLiteral("Open the source in the media application");
    case RowOpening::RtpStream: return QStringLiteral("Open the stream in the media application");
    case RowOpening::LiveWireStream: return QStringLiteral("Open the stream and the web page");
    case RowOpening::RowAddress:
        // The record alone cannot tell a page from a stream, so the address is worked out for this
        // row, as openRowAddress does; a page falls through to the text at the end.
        if (recordOf(*device, protocolIndex).rowAddress(*device).mediaStream)
            return QStringLiteral("Open the stream in the media application");
        break;
    case RowOpening::WebPage: break;
    }
    return QStringLiteral("Open web page");
}

QString RowActions::openPage(const QString& url) const {
    return failureText(QStringLiteral("open ") + url, platform_.openUrl(url));
}

QString RowActions::startSibling(SiblingProgram program, const QString& url) const {
    const QString what = program == SiblingProgram::Controller ? QStringLiteral("the controller application")
                                                               : QStringLiteral("the media application");
    return failureText(QStringLiteral("start ") + what + QStringLiteral(" with ") + url,
                       platform_.startSibling(program, url));
}

QString RowActions::openNdi(const DeviceRow& device) const {
    const QString url = QStringLiteral("ndi://") + device.hostName + u'/' + device.macAddress;
    // The second program is tried only if the first was not brought forward, so at most one comes
    // up. The address goes only to a program that has to be started.
    if (platform_.bringToFront(SiblingProgram::Controller) ||
        platform_.bringToFront(SiblingProgram::MediaPlayer))
        return {};
    // With no controller installed the media application is tried without asking whether it is
    // there; a failed start is then reported as usual.
    return startSibling(platform_.isInstalled(SiblingProgram::Controller) ? SiblingProgram::Controller
                                                                           : SiblingProgram::MediaPlayer,
                        url);
}

QString RowActions::openSap(const DeviceRow& device) const {
    if (platform_.bringToFront(SiblingProgram::MediaPlayer))
        return {};
    return startSibling(SiblingProgram::MediaPlayer, QStringLiteral("rtp://") + device.ip);
}

QString RowActions::openLiveWire(const DeviceRow& device) const {
    const QString url = QStringLiteral("rtp://") + liveWireStreamAddress(device.macAddress, device.ip);
    if (platform_.bringToFront(SiblingProgram::MediaPlayer))
        return {};
    return startSibling(SiblingProgram::MediaPlayer, url);
}

// Reached only for records whose opening is RowAddress, the same condition under which openingText
// calls rowAddress.
QString RowActions::openRowAddress(const DeviceRow& device, int protocolIndex) const {
    const RowAddress address = recordOf(device, protocolIndex).rowAddress(device);
    if (!address.mediaStream)
        return openPage(address.url);
    if (platform_.bringToFront(SiblingProgram::MediaPlayer))
        return {};
    return startSibling(SiblingProgram::MediaPlayer, address.url);
}

// Without a valid row the clipboard keeps what it held; the other copy methods follow the same
// rule.
void RowActions::copyIP(int row) const {
    if (const auto device = selectedRow(row))
        platform_.setClipboardText(device->ip);
}

void RowActions::copyRow(int row) const {
    if (const auto device = selectedRow(row))
        platform_.setClipboardText(rowAsTabSeparatedText(*device));
}

void RowActions::copyHostName(int row) const {
    if (const std::optional<DeviceRow> device = selectedRow(row))
        platform_.setClipboardText(device->hostName);
}

void RowActions::copyMacAddress(int row) const {
    if (const std::optional<DeviceRow> device = selectedRow(row))
        platform_.setClipboardText(device->macAddress);
}

void RowActions::copyExtraInfo(int row) const {
    if (const std::optional<DeviceRow> device = selectedRow(row))
        platform_.setClipboardText(device->extraInfo);
}

QString RowActions::goToUpdate(int row) const {
    if (const std::optional<DeviceRow> device = selectedRow(row))
        return openPage(webPage(*device) + QStringLiteral("/update"));
    return {};
}
