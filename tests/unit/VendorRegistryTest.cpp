/*
 * Checks the way from a MAC address as text to the name of its maker. parseMacAddress turns the
 * text into a number, addCsv fills a registry from assignment lists, and organizationOf and
 * describeMaker look the number up by its leading digits. Lists of three block sizes may overlap,
 * and the longest matching prefix wins. Loading from a directory takes whichever lists are there.
 */
#include "ui/VendorRegistry.h"

#include "tests/support/VendorFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using fixtures::kVendorLargeBlocks;
using fixtures::kVendorMediumBlocks;
using fixtures::kVendorSmallBlocks;

// Holds all three block sizes, so that lookups meet blocks nested inside larger ones.
VendorRegistry fixtureRegistry() {
    VendorRegistry registry;
    registry.addCsv(kVendorLargeBlocks);
    registry.addCsv(kVendorMediumBlocks);
    registry.addCsv(kVendorSmallBlocks);
    return registry;
}

// Twelve hex digits in either case, bare or in pairs joined by hyphens or by colons. Mixing the
// two separators, using dots, or having a pair too few or too many gives nullopt.
TEST(ParseMacAddress, AcceptsTheUsualWritingsOnly) {
    struct Case {
        const char* text;
        std::optional<MacAddress> mac;
    };
    const std::vector<Case> cases{
        {"00-d0-ef-12-34-56", 0x00d0ef123456},
        {"00:D0:EF:12:34:56", 0x00d0ef123456},
        {"00d0ef123456", 0x00d0ef123456},
        {"ff-ff-ff-ff-ff-ff", 0xffffffffffff},
        {"", std::nullopt},
        {"00-d0-ef-12-34", std::nullopt},
        {"00-d0-ef-12-34-5g", std::nullopt},
        {"00-d0:ef-12-34-56", std::nullopt},
        {"00.d0.ef.12.34.56", std::nullopt},
        {"00-d0-ef-12-34-56-78", std::nullopt},
        {"Camera 1", std::nullopt},
        {"239.192.1.10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseMacAddress(QString::fromLatin1(c.text)), c.mac) << c.text;
}

TEST(VendorRegistry, ReadsEveryAssignmentOfEachFile) {
    VendorRegistry registry;
    // addCsv returns how many assignments it took from this one list, while size() counts them
    // over all lists: 5 + 2 + 1 = 8.
    EXPECT_EQ(registry.addCsv(kVendorLargeBlocks), 5);
    EXPECT_EQ(registry.addCsv(kVendorMediumBlocks), 2);
    EXPECT_EQ(registry.addCsv(kVendorSmallBlocks), 1);
    EXPECT_EQ(registry.size(), 8);
}

TEST(VendorRegistry, TheLongestMatchingPrefixNamesTheMaker) {
    const VendorRegistry registry = fixtureRegistry();
    struct Case {
        const char* name;
        const char* mac;
        const char* maker;
    };
    // The prefixes have 6, 7 or 9 hex digits. 70-b3-d5-a1-2f-ff matches the small block 70b3d5a12.
    // Its neighbour 70-b3-d5-a1-30-00 does not, and falls back to the medium block 70b3d5a. The
    // bit 0x02 in the first byte marks a local address, as in 02 and DA; if such a prefix is
    // listed all the same, the maker's name comes first and the note follows in brackets.
    const std::vector<Case> cases{
        {"MA-L", "00-d0-ef-12-34-56", "Example Consoles"},
        {"MA-L, quoted name with a comma", "a4-b1-c2-00-00-01", "Stage Racks, Ltd."},
        {"MA-L, doubled quotes", "5c-fa-fb-00-00-01", "JSC \"QUOTED\""},
        {"MA-L around an MA-M block", "70-b3-d5-11-22-33", "Registration Block"},
        {"MA-M inside the MA-L block", "70-b3-d5-a9-87-65", "Medium Block Audio"},
        {"MA-S inside the MA-M block", "70-b3-d5-a1-2f-ff", "Small Block Lighting"},
        {"MA-S's neighbour is MA-M's", "70-b3-d5-a1-30-00", "Medium Block Audio"},
        {"MA-M named Private", "74-1a-e0-9a-bc-de", "Private"},
        {"not listed", "00-11-22-33-44-55", ""},
        {"locally administered", "02-00-00-00-00-01", "Locally administered address"},
        {"locally administered, colons", "DA:A1:19:00:00:01", "Locally administered address"},
        {"early assignment with the local bit", "02-c0-8c-00-00-01",
         "Early Local Bit Maker (locally administered address)"},
        {"not a MAC address", "Stream 239.192.1.10 L24", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeMaker(registry, QString::fromLatin1(c.mac)), QString::fromUtf8(c.maker)) << c.name;
}

TEST(VendorRegistry, SkipsRecordsOfAnyOtherShape) {
    VendorRegistry registry;
    // One record for each defect: too few or too many digits, a letter that is not hex, no name
    // field, an empty name and an open quote. None of them may be counted or stored.
    const QByteArray malformed =
        "MA-L,00D0E,Five Digits,x\r\n"
        "MA-L,00D0EF12,Eight Digits,x\r\n"
        "MA-L,00D0EG,Not Hex,x\r\n"
        "MA-L,00D0EF\r\n"
        "MA-L,00D0EF,,no name\r\n"
        "MA-L,00D0EF,\"unterminated\r\n";
    EXPECT_EQ(registry.addCsv(malformed), 0);
    EXPECT_EQ(registry.addCsv(QByteArray()), 0);
    EXPECT_EQ(registry.addCsv("\r\n\n\r"), 0);
    EXPECT_EQ(registry.size(), 0);
    // Lines ended by a bare LF read the same as CR LF.
    EXPECT_EQ(registry.addCsv("MA-L,00D0EF,Example Consoles,x\nMA-L,A4B1C2,Stage Racks,y"), 2);
    // The last record has no line end and is still taken. The lookup uses only the first six
    // digits, A4B1C2.
    EXPECT_EQ(registry.organizationOf(0xa4b1c2000001), QStringLiteral("Stage Racks"));
}

TEST(VendorRegistry, LoadsTheFilesThatExistAndWorksWithoutAny) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // An empty directory and one that does not exist both give an empty registry, not an error.
    EXPECT_EQ(loadVendorRegistry(directory.path()).size(), 0);
    EXPECT_EQ(loadVendorRegistry(directory.filePath(QStringLiteral("missing"))).size(), 0);

    // The file object closes at the end of each call, so the bytes are on disk before the registry
    // is loaded.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(directory.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("oui.csv", kVendorLargeBlocks);
    write("oui36.csv", kVendorSmallBlocks);
    const VendorRegistry registry = loadVendorRegistry(directory.path());
    // Five large blocks and one small block. The medium list was not written, so an address inside
    // its block gets the name of the large block around it.
    EXPECT_EQ(registry.size(), 6);
    EXPECT_EQ(registry.organizationOf(0x70b3d5a12fff), QStringLiteral("Small Block Lighting"));
    EXPECT_EQ(registry.organizationOf(0x70b3d5a98765), QStringLiteral("Registration Block"));  // no mam.csv
}

}  // namespace
