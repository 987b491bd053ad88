/*
 * Turns registry CSV into three hash tables, one for each prefix length, and looks MAC addresses
 * up in them. addCsv pulls records through CsvRecords, takes the prefix length from the number of
 * hex digits and files the entry under the matching slot of kPrefixBits. organizationOf cuts an
 * address to the same lengths in the same slot order. describeMaker joins parsing and lookup into
 * the text to display.
 */
#include "ui/VendorRegistry.h"

#include <QFile>
#include <QStringList>

#include <vector>

namespace {

// Column positions in a record. FieldsUsed is also the least number of fields a record needs;
// later columns are ignored.
enum Field { RegistryField, AssignmentField, OrganizationField, FieldsUsed };

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads CSV records one at a time from a byte span: fields separated by
// commas, records by LF or CR LF, a quoted field may hold commas, line breaks
// and doubled quotes. A stray quote inside an unquoted field is kept as text.
class CsvRecords {
public:
    explicit CsvRecords(QByteArrayView text) : text_(text) {}

    // The next record's fields, or false at the end of the text. A record cut
    // off inside a quoted field has none.
    bool next(std::vector<QByteArray>& fields) {
        fields.clear();
        if (position_ >= text_.size()) return false;
        QByteArray field;
        bool quoted = false;
        while (position_ < text_.size()) {
            const char c = text_[position_++];
            if (quoted) {
                // Inside quotes a doubled quote adds one quote and a single one ends the quoting:
                // 1,"a ""b"", c" gives the fields 1 and a "b", c.
                if (c != '"') field += c;
                else if (position_ < text_.size() && text_[position_] == '"') field += text_[position_++];
                else quoted = false;
            } else if (c == '"' && field.isEmpty()) {
                quoted = true;
            } else if (c == ',') {
                fields.push_back(std::move(field));
                field.clear();
            } else if (c == '\n') {
                break;
            } else if (c != '\r' || (position_ < text_.size() && text_[position_] != '\n')) {
                // A carriage return gets here only when something other than a line feed follows;
                // before a line feed or at the end of the text it is dropped.
                field += c;
            }
        }
        // An unclosed quote has swallowed the rest of the text. The empty record still returns
        // true, and addCsv skips it for having too few fields.
        if (quoted) fields.clear();
        else fields.push_back(std::move(field));
        return true;
    }

private:
    QByteArrayView text_;
    qsizetype position_ = 0;
};

}  // namespace

std::optional<MacAddress> parseMacAddress(const QString& text) {
    const qsizetype length = text.size();
    // Twelve digits, or twelve and five separators. The check also keeps every index below within
    // the text.
    if (length != 12 && length != 17) return std::nullopt;
    const bool separated = length == 17;
    const char16_t separator = separated ? text[2].unicode() : 0;
    if (separated && separator != u'-' && separator != u':') return std::nullopt;
    MacAddress mac = 0;
    qsizetype i = 0;
    for (int octet = 0; octet < 6; ++octet) {
        // The separator found at position 2 must recur, so 00-11:22-33-44-55 is refused.
        if (separated && octet > 0 && text[i++] != separator) return std::nullopt;
        const int high = hexValue(text[i++].unicode());
        const int low = hexValue(text[i++].unicode());
        if (high < 0 || low < 0) return std::nullopt;
        mac = (mac << 8) | MacAddress(high << 4 | low);
    }
    return mac;
}

int VendorRegistry::addCsv(QByteArrayView csv) {
    CsvRecords records(csv);
    std::vector<QByteArray> fields;
    int added = 0;
    while (records.next(fields)) {
        if (fields.size() < FieldsUsed) continue;
        const QByteArray& assignment = fields[AssignmentField];
        // Four bits a digit: 001122 gives 24 and lands in slot 2. The caption's word Assignment
        // has ten letters, gives 40 and matches no slot, so the caption record is skipped without
        // a special case.
        const int bits = int(assignment.size()) * 4;
        std::size_t slot = 0;
        while (slot < kPrefixBits.size() && kPrefixBits[slot] != bits) ++slot;
        if (slot == kPrefixBits.size()) continue;
        std::uint64_t prefix = 0;
        bool hex = true;
        for (char c : assignment) {
            const int value = hexValue(static_cast<unsigned char>(c));
            hex = hex && value >= 0;
            prefix = prefix << 4 | std::uint64_t(value < 0 ? 0 : value);
        }
        const QString organization = QString::fromUtf8(fields[OrganizationField]).trimmed();
        if (!hex || organization.isEmpty()) continue;
        // QString shares its data between copies, so all entries of one organization use the
        // characters held in names_.
        const QString& shared = names_.contains(organization) ? names_[organization]
                                                              : names_.insert(organization, organization).value();
        // A repeated prefix replaces the earlier entry yet is counted again, so the returned
        // counts can add up to more than size().
        byLength_[slot].insert(prefix, shared);
        ++added;
    }
    return added;
}

QString VendorRegistry::organizationOf(MacAddress mac) const {
    for (std::size_t slot = 0; slot < kPrefixBits.size(); ++slot) {
        // The shifts are 12, 20 and 24: 0x001122334455 is looked up as 0x001122334, 0x0011223 and
        // 0x001122. Each length needs its own table because the assignments 001122 and 0001122 are
        // the same number.
        const auto found = byLength_[slot].constFind(mac >> (48 - kPrefixBits[slot]));
        if (found != byLength_[slot].cend()) return found.value();
    }
    return {};
}

int VendorRegistry::size() const {
    int entries = 0;
    for (const auto& table : byLength_) entries += int(table.size());
    return entries;
}

VendorRegistry loadVendorRegistry(const QString& directory) {
    VendorRegistry registry;
    for (const char* name : {"oui.csv", "mam.csv", "oui36.csv"}) {
        QFile file(directory + u'/' + QLatin1String(name));
        // A file that cannot be opened is passed over; with none readable the registry is empty
        // and lookups return the empty text.
        if (file.open(QIODevice::ReadOnly)) registry.addCsv(file.readAll());
    }
    return registry;
}

QString describeMaker(const VendorRegistry& registry, const QString& macText) {
    const std::optional<MacAddress> mac = parseMacAddress(macText.trimmed());
    if (!mac) return {};
    const QString organization = registry.organizationOf(*mac);
    if (!isLocallyAdministered(*mac)) return organization;
    // A few early assignments have the local bit set; they still name their maker.
    return organization.isEmpty() ? QStringLiteral("Locally administered address")
                                  : organization + QStringLiteral(" (locally administered address)");
}
