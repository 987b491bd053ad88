#pragma once
// Who made a device, from its MAC address: the IEEE registry of assignments as
// Debian's ieee-data package ships it (MA-L oui.csv with 24-bit prefixes, MA-M
// mam.csv with 28-bit, MA-S oui36.csv with 36-bit), looked up by the longest
// prefix that matches. The files are read as they are; none is copied.

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// The directory where Debian installs the registry.
inline constexpr const char* kIeeeDataDirectory = "/usr/share/ieee-data";

// A MAC address as its 48 bits, first octet highest.
using MacAddress = std::uint64_t;

// Six octets of two hex digits each, separated by '-' or ':' throughout, or
// twelve hex digits together; anything else is not a MAC address.
std::optional<MacAddress> parseMacAddress(const QString& text);

// The second-lowest bit of the first octet: the address was set locally, not
// assigned by a maker, so no registry names one.
inline bool isLocallyAdministered(MacAddress mac) { return (mac >> 40) & 0x02; }

class VendorRegistry {
public:
    // Adds the assignments of one registry file in its CSV form (a caption
    // record "Registry,Assignment,Organization Name,Organization Address", then
    // one record per assignment; fields may be quoted and hold line breaks).
    // The prefix length comes from the assignment's hex digits: 6 (24 bits),
    // 7 (28) or 9 (36). Records that do not have that shape are skipped.
    // Returns how many assignments were added.
    int addCsv(QByteArrayView csv);

    // The organization whose assignment is the longest prefix of `mac`, or
    // the empty text when none is listed.
    QString organizationOf(MacAddress mac) const;

    int size() const;

private:
    static constexpr std::array<int, 3> kPrefixBits{36, 28, 24};  // longest first
    std::array<QHash<std::uint64_t, QString>, kPrefixBits.size()> byLength_;
    QHash<QString, QString> names_;  // one copy of each organization name
};

// The three files under `directory` that exist, read into one registry.
VendorRegistry loadVendorRegistry(const QString& directory = QString::fromLatin1(kIeeeDataDirectory));

// What the list says about the maker of the MAC Address text `macText`: the
// organization; "Locally administered address" for one set locally (with the
// organization before it where an early assignment lists one); or the empty
// text (not a MAC address, or not listed).
QString describeMaker(const VendorRegistry& registry, const QString& macText);
