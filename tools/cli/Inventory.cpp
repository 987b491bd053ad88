#include "tools/cli/Inventory.h"

#include "protocols/Catalogue.h"
#include "table/TableColumns.h"
#include "table/TableReader.h"
#include "tools/cli/CommandLine.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <deque>

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF");

int lineAt(const QByteArray& text, qsizetype offset) {
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// A protocol of the catalogue, or with `orAll` every protocol (a scan's own),
// as its index.
std::optional<int> protocolIndexOf(const QJsonObject& protocol, bool orAll = false) {
    const int last = orAll ? ScanChoice::all().index() : kProtocolCount - 1;
    const QJsonValue index = protocol.value(QStringLiteral("index"));
    // A numeric index decides alone: when it is out of range or has a fraction, the label is not
    // tried. The range is tested before the cast, since converting a double that does not fit an
    // int is undefined. 2.5 fails because its cast gives 2.
    if (index.isDouble()) {
        const double value = index.toDouble();
        if (value >= 0 && value <= last && value == static_cast<int>(value)) return static_cast<int>(value);
        return std::nullopt;
    }
    const QJsonValue label = protocol.value(QStringLiteral("label"));
    if (!label.isString()) return std::nullopt;
    const std::optional<ScanChoice> named = protocolFromText(label.toString());
    // The label for every protocol is understood too, and its index lies above last unless orAll
    // is set.
    return named && named->index() <= last ? std::optional(named->index()) : std::nullopt;
}

// Finds where a value of a JSON text (one QJsonDocument accepted) starts, by
// member names and array positions, so that an error in a device can name its
// line. Stops at the deepest value it could reach.
class JsonLocator {
public:
    // Keeps a reference, so the text must outlive the locator.
    explicit JsonLocator(const QByteArray& text) : text_(text) {}

    using Step = std::variant<QByteArray, int>;
    // Starts from the beginning at each call, so one locator serves many paths. A failed enter may
    // leave the cursor anywhere, which is why reached moves only after a step has succeeded: for a
    // member that is absent, the result is the start of the object that lacks it.
    qsizetype offsetOf(const std::vector<Step>& path) {
        position_ = 0;
        skipSpace();
        qsizetype reached = position_;
        for (const Step& step : path) {
            if (!enter(step)) break;
            skipSpace();
            reached = position_;
        }
        return reached;
    }

private:
    bool atEnd() const { return position_ >= text_.size(); }
    char peek() const { return text_[position_]; }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) ++position_;
    }

    // From an opening quote to just past the closing one; the raw text between.
    std::optional<QByteArray> readString() {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string. That jump can pass the end of the text, which atEnd covers by testing with >=.
        if (atEnd() || peek() != '"') return std::nullopt;
        const qsizetype start = ++position_;
        while (!atEnd() && peek() != '"') position_ += peek() == '\\' ? 2 : 1;
        if (atEnd()) return std::nullopt;
        return text_.mid(start, position_++ - start);
    }

    // Leaves the cursor just past the value. Numbers, true, false and null run up to the next
    // comma, bracket or blank.
    bool skipValue() {
        skipSpace();
        if (atEnd()) return false;
        if (peek() == '"') return readString().has_value();
        if (peek() != '{' && peek() != '[') {
            while (!atEnd() && !QByteArrayView(",}] \t\r\n").contains(peek())) ++position_;
            return true;
        }
        // One counter serves both kinds of bracket, because the text has already parsed as JSON
        // and they are known to pair up. Over {"a":[1]} the depth goes 1, 2, 1, 0. Strings are
        // read whole so that a bracket inside one is not counted.
        int depth = 0;
        while (!atEnd()) {
            if (peek() == '"') {
                if (!readString()) return false;
                continue;
            }
            if (peek() == '{' || peek() == '[') ++depth;
            if (peek() == '}' || peek() == ']') --depth;
            ++position_;
            if (depth == 0) return true;
        }
        return false;
    }

    // Moves to the value the step names inside the value at the cursor.
    bool enter(const Step& step) {
        // The kind of step decides the container: a name needs an object, a number an array. For
        // step 1 in [10, 20], the first round skips 10 and the comma, and the second stops at
        // offset 5, on the 2 of 20.
        const bool member = std::holds_alternative<QByteArray>(step);
        if (atEnd() || peek() != (member ? '{' : '[')) return false;
        ++position_;
        for (int index = 0;; ++index) {
            skipSpace();
            if (atEnd() || peek() == (member ? '}' : ']')) return false;
            if (member) {
                const std::optional<QByteArray> name = readString();
                skipSpace();
                if (!name || atEnd() || peek() != ':') return false;
                ++position_;
                skipSpace();
                if (*name == std::get<QByteArray>(step)) return true;
            } else if (index == std::get<int>(step)) {
                return true;
            }
            if (!skipValue()) return false;
            skipSpace();
            if (atEnd() || peek() != ',') return false;
            ++position_;
        }
    }

    const QByteArray& text_;
    qsizetype position_ = 0;
};

std::variant<Inventory, InventoryError> readJson(const QByteArray& text) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return InventoryError{lineAt(text, parseError.offset), QStringLiteral("not valid JSON: ") + parseError.errorString()};
    if (!document.isObject()) return InventoryError{1, QStringLiteral("the JSON is not an object")};

    JsonLocator locator(text);
    const auto lineOf = [&](const std::vector<JsonLocator::Step>& path) { return lineAt(text, locator.offsetOf(path)); };

    const QJsonObject root = document.object();
    Inventory inventory;
    const QJsonValue protocol = root.value(QStringLiteral("protocol"));
    if (!protocol.isUndefined() && !protocol.isObject())
        return InventoryError{lineOf({"protocol"}), QStringLiteral("\"protocol\" is not an object")};
    // A protocol the catalogue does not know names none; each device names its own.
    if (const std::optional<int> index = protocolIndexOf(protocol.toObject(), true)) inventory.protocol = ScanChoice::fromIndex(*index);

    const QJsonValue devices = root.value(QStringLiteral("devices"));
    if (!devices.isArray()) return InventoryError{lineOf({"devices"}), QStringLiteral("no \"devices\" array")};
    const QJsonArray array = devices.toArray();
    for (int index = 0; index < array.size(); ++index) {
        const QString name = QStringLiteral("device %1").arg(index + 1);
        const int line = lineOf({"devices", index});
        if (!array[index].isObject()) return InventoryError{line, name + QStringLiteral(" is not an object")};
        const QJsonObject object = array[index].toObject();
        ExpectedDevice device;
        device.line = line;
        for (const DeviceField& field : kDeviceFields) {
            const QJsonValue value = object.value(QLatin1String(field.member));
            if (value.isUndefined() && !field.required) continue;
            if (value.isUndefined())
                return InventoryError{line, QStringLiteral("%1 has no \"%2\"").arg(name, QLatin1String(field.member))};
            if (!value.isString())
                return InventoryError{lineOf({"devices", index, QByteArray(field.member)}),
                                      QStringLiteral("%1: \"%2\" is not a text").arg(name, QLatin1String(field.member))};
            device.row.*field.text = value.toString();
        }
        if (device.row.ip.isEmpty()) return InventoryError{lineOf({"devices", index, "ip"}), name + QStringLiteral(": the IP is empty")};
        const QJsonValue site = object.value(QStringLiteral("site"));
        if (!site.isUndefined() && !site.isString())
            return InventoryError{lineOf({"devices", index, "site"}), name + QStringLiteral(": \"site\" is not a text")};
        device.site = site.toString();
        const QJsonValue own = object.value(QStringLiteral("protocol"));
        if (own.isUndefined()) {
            const bool named = inventory.protocol && !inventory.protocol->isAll();
            device.protocolIndex = named ? inventory.protocol->protocol() : -1;
        } else {
            const std::optional<int> ownIndex = own.isObject() ? protocolIndexOf(own.toObject()) : std::nullopt;
            if (!ownIndex)
                return InventoryError{lineOf({"devices", index, "protocol"}), name + QStringLiteral(": unknown protocol")};
            device.protocolIndex = *ownIndex;
        }
        inventory.devices.push_back(std::move(device));
    }
    return inventory;
}

std::variant<Inventory, InventoryError> readCsv(const QByteArray& bytes) {
    // One protocol of the catalogue, not every protocol.
    auto read = readTableCsv(bytes, [](const QString& text) {
        const std::optional<ScanChoice> named = protocolFromText(text);
        return named && !named->isAll() ? std::optional<int>(named->protocol()) : std::nullopt;
    });
    if (const auto* error = std::get_if<TableReadError>(&read)) return InventoryError{error->line, error->message};
    Inventory inventory;
    for (ReadDeviceRow& device : std::get<std::vector<ReadDeviceRow>>(read))
        inventory.devices.push_back({device.protocolIndex, std::move(device.row), device.line, std::move(device.site)});
    return inventory;
}

// A MAC address compared without case and separators; empty when there is none.
QString macKey(const QString& macAddress) {
    // "AA-BB-CC-00-11-22" and "aabb.cc00.1122" both become "aabbcc001122". A text of separators
    // alone becomes empty and so counts as no MAC address.
    QString key = macAddress.toLower();
    key.removeIf([](QChar c) { return c == u'-' || c == u':' || c == u'.' || c == u' '; });
    return key;
}

// The separator \x1f keeps neighbouring parts from running together, as "ab" + "c" and "a" + "bc"
// would. The two texts go into a single arg call so that a "%3" inside a host name is not taken
// for a place marker.
QString matchKey(int protocolIndex, const QString& first, const QString& second = {}) {
    return QStringLiteral("%1\x1f%2\x1f%3").arg(protocolIndex).arg(first, second);
}

}  // namespace

std::variant<Inventory, InventoryError> readInventory(const QByteArray& content) {
    QByteArray text = content;
    // Offsets stay those of the file: the mark becomes blanks.
    if (text.startsWith(kByteOrderMark)) text.replace(0, kByteOrderMark.size(), "   ");
    // Trimming serves only the choice of format; the readers get the untrimmed text, so that
    // leading blank lines still count in JSON line numbers.
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty()) return InventoryError{1, QStringLiteral("the file is empty")};
    if (trimmed.startsWith('{') || trimmed.startsWith('[')) return readJson(text);
    // CSV gets the mark cut off instead of blanked, since blanks would become part of the first
    // header cell. The mark holds no line feed, so line numbers stay the same.
    return readCsv(content.startsWith(kByteOrderMark) ? content.mid(kByteOrderMark.size()) : content);
}

// Changes the inventory in place. When it returns an error, devices ahead of the failing one may
// already have been given their protocol.
std::variant<ScanChoice, InventoryError> protocolToScan(Inventory& inventory, std::optional<ScanChoice> chosen) {
    std::optional<ScanChoice> protocol = chosen ? chosen : inventory.protocol;
    for (auto device = inventory.devices.begin(); !protocol && device != inventory.devices.end(); ++device)
        if (device->protocolIndex >= 0) protocol = ScanChoice::one(device->protocolIndex);
    if (!protocol) return InventoryError{1, QStringLiteral("the inventory names no protocol: give --protocol")};
    for (ExpectedDevice& device : inventory.devices) {
        if (device.protocolIndex < 0 && protocol->isAll())
            return InventoryError{device.line, QStringLiteral("a device without a protocol in an inventory of every protocol")};
        // The device now has the scan's own protocol, so the comparison below cannot fail for it;
        // that test is for devices that named one themselves.
        if (device.protocolIndex < 0) device.protocolIndex = protocol->protocol();
        if (protocol->isAll()) continue;
        if (device.protocolIndex != protocol->protocol())
            return InventoryError{device.line, QStringLiteral("a device of %1 where the scan is of %2")
                                                   .arg(protocolLabel(device.protocolIndex), protocol->label())};
    }
    return *protocol;
}

InventoryCheck checkInventory(const std::vector<ExpectedDevice>& expected, const std::vector<ListedDevice>& found) {
    // Found devices by key, in table order; each is matched once at most.
    QHash<QString, std::deque<std::size_t>> byMac, byIpAndName;
    for (std::size_t f = 0; f < found.size(); ++f) {
        const DeviceRow& row = found[f].row;
        const QString mac = macKey(row.macAddress);
        if (!mac.isEmpty()) byMac[matchKey(found[f].protocolIndex, mac)].push_back(f);
        byIpAndName[matchKey(found[f].protocolIndex, row.ip, row.hostName)].push_back(f);
    }
    std::vector<bool> taken(found.size(), false);
    const auto take = [&](std::deque<std::size_t>& candidates, bool withoutMac, const QString& site) -> std::optional<std::size_t> {
        for (auto it = candidates.begin(); it != candidates.end(); ++it) {
            if (taken[*it] || (withoutMac && !macKey(found[*it].row.macAddress).isEmpty())) continue;
            if (!site.isEmpty() && found[*it].site != site) continue;
            const std::size_t f = *it;
            candidates.erase(it);
            taken[f] = true;
            return f;
        }
        return std::nullopt;
    };

    std::vector<bool> matched(expected.size(), false);
    // MAC addresses first, so that a device whose MAC matches is not claimed
    // by another one's IP and host name.
    for (std::size_t e = 0; e < expected.size(); ++e) {
        const QString mac = macKey(expected[e].row.macAddress);
        if (mac.isEmpty()) continue;
        if (auto it = byMac.find(matchKey(expected[e].protocolIndex, mac)); it != byMac.end())
            matched[e] = take(*it, false, expected[e].site).has_value();
    }
    for (std::size_t e = 0; e < expected.size(); ++e) {
        if (matched[e]) continue;
        const DeviceRow& row = expected[e].row;
        // A device with a MAC address meets only found devices without one here.
        const bool withMac = !macKey(row.macAddress).isEmpty();
        if (auto it = byIpAndName.find(matchKey(expected[e].protocolIndex, row.ip, row.hostName)); it != byIpAndName.end())
            matched[e] = take(*it, withMac, expected[e].site).has_value();
    }

    InventoryCheck check;
    for (std::size_t f = 0; f < found.size(); ++f) {
        check.devices.push_back({taken[f] ? Presence::Present : Presence::New, found[f]});
        ++(taken[f] ? check.present : check.added);
    }
    for (std::size_t e = 0; e < expected.size(); ++e) {
        if (matched[e]) continue;
        check.devices.push_back({Presence::Missing, {expected[e].protocolIndex, expected[e].row, expected[e].site}});
        ++check.missing;
    }
    std::stable_sort(check.devices.begin(), check.devices.end(), [](const CheckedDevice& a, const CheckedDevice& b) {
        if (a.device.row.ip != b.device.row.ip) return ipTextLess(a.device.row.ip, b.device.row.ip);
        return a.device.protocolIndex < b.device.protocolIndex;
    });
    return check;
}

QString presenceText(Presence presence) {
    switch (presence) {
    case Presence::Present: return QStringLiteral("present");
    case Presence::Missing: return QStringLiteral("missing");
    case Presence::New: return QStringLiteral("new");
    }
    return {};
}
