#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "support/RecordingPlatform.h"
#include "protocols/ScanChoice.h"
#include "ui/RowActions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;
constexpr auto Controller = SiblingProgram::Controller;
constexpr auto MediaPlayer = SiblingProgram::MediaPlayer;

// Three rows; the one under test is always in the middle, position 1.
class RowActionsTest : public testing::Test {
protected:
    // The neighbours hold other texts, so an action that picked the wrong row would show in the
    // log.
    static constexpr int kSelected = 1;

    void setSelected(const QString& hostName, const QString& mac, const QString& extra = {},
                     const QString& ip = QStringLiteral("10.0.0.5")) {
        table.clear();
        // The neighbours' addresses lie below and above those used for the middle row, so it sits
        // at position 1 in insertion order and in address order alike. The assertion at the end
        // guards this.
        table.addRow(QStringLiteral("0.0.0.1"), "first", "02-00-00-00-00-01", "x");
        table.addRow(ip, hostName, mac, extra);
        table.addRow(QStringLiteral("255.255.255.254"), "last", "02-00-00-00-00-09", "y");
        ASSERT_EQ(table.rowAt(kSelected).ip, ip);
    }

    // Expects a launch without failure and returns the whole log, not just this call's entries.
    // Clear the log first when calling it again.
    Log doubleClick(int protocol) {
        EXPECT_EQ(actions.doubleClick(kSelected, protocol), QString());
        return platform.log;
    }

    DeviceTable table;
    RecordingPlatform platform;
    // Built from the table and the platform, so it has to be declared after them: members are
    // initialised in declaration order.
    RowActions actions{table, platform};
};

TEST_F(RowActionsTest, WithoutASelectedRowNothingHappens) {
    setSelected("Camera 1", "");
    platform.shift = true;
    platform.running = {Controller, MediaPlayer};
    const std::vector<std::pair<const char*, std::function<void(int)>>> handlers{
        {"copy host name", [&](int row) { actions.copyHostName(row); }},
        {"copy MAC", [&](int row) { actions.copyMacAddress(row); }},
        {"copy extra info", [&](int row) { actions.copyExtraInfo(row); }},
        {"go to /update", [&](int row) { EXPECT_EQ(actions.goToUpdate(row), QString()); }},
        {"double click, shift", [&](int row) { EXPECT_EQ(actions.doubleClick(row, Protocol::NDI), QString()); }},
    };
    for (const auto& [name, handler] : handlers) {
        for (int row : {-1, -7, table.rowCount(), table.rowCount() + 5}) {
            handler(row);
            EXPECT_EQ(platform.log, Log{}) << name << " at row " << row;
        }
    }
    platform.shift = false;
    for (const int protocol : kProtocolIndexes) {
        EXPECT_EQ(actions.doubleClick(-1, protocol), QString());
        EXPECT_EQ(actions.doubleClick(table.rowCount(), protocol), QString());
    }
    EXPECT_EQ(platform.log, Log{});

    table.clear();
    EXPECT_EQ(actions.doubleClick(0, Protocol::IPAudioModule), QString());
    actions.copyHostName(0);
    EXPECT_EQ(actions.goToUpdate(0), QString());
    EXPECT_EQ(platform.log, Log{});
}

TEST_F(RowActionsTest, ShiftStartsOnlyTheSshConsoleWhateverTheProtocol) {
    setSelected("Camera 1", "239.192.1.10");
    platform.shift = true;
    platform.running = {Controller, MediaPlayer};
    platform.installed = {Controller, MediaPlayer};
    for (int protocol = -1; protocol < kIndexLimit; ++protocol) {
        platform.log.clear();
        EXPECT_EQ(doubleClick(protocol), Log{"ssh 10.0.0.5"}) << "protocol " << protocol;
    }
}

// A case's description as a test name: letters and digits, the rest '_'.
std::string caseName(const char* description) {
    std::string name = description;
    // googletest accepts only letters, digits and underscores in these names, and they must be
    // unique within a suite. "both running: controller first" becomes
    // "both_running__controller_first", so two descriptions must not differ in punctuation alone.
    // The cast is needed because std::isalnum is undefined for negative char values.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

struct SiblingCase {
    const char* name;
    QString hostName;
    QString mac;
    std::set<SiblingProgram> running;
    std::set<SiblingProgram> installed;
    Log expected;
};
void PrintTo(const SiblingCase& c, std::ostream* os) { *os << c.name; }

class NdiDoubleClick : public RowActionsTest, public testing::WithParamInterface<SiblingCase> {};

TEST_P(NdiDoubleClick, BringsForwardOrStartsASiblingWithTheNdiAddress) {
    const SiblingCase& c = GetParam();
    setSelected(c.hostName, c.mac);
    platform.running = c.running;
    platform.installed = c.installed;
    EXPECT_EQ(doubleClick(Protocol::NDI), c.expected);
}

// Running programs are looked at first, the controller before the media player, and are raised
// without an address. So a running media player wins over a controller that is only installed.
// With neither running, an installed controller is started, else the media player, even when it is
// not reported as installed. The address is host name, slash, MAC; the slash stays when either is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, NdiDoubleClick,
    testing::Values(
        SiblingCase{"controller running", "Camera 1", "", {Controller}, {Controller}, {"raise Controller"}},
        SiblingCase{"both running: controller first", "Camera 1", "", {Controller, MediaPlayer}, {}, {"raise Controller"}},
        SiblingCase{"only media running", "Camera 1", "", {MediaPlayer}, {Controller}, {"raise MediaPlayer"}},
        SiblingCase{"none running, controller installed", "Camera 1", "", {}, {Controller},
                    {"start Controller ndi://Camera 1/"}},
        SiblingCase{"none running, nothing installed", "Camera 1", "", {}, {},
                    {"start MediaPlayer ndi://Camera 1/"}},
        SiblingCase{"none running, only media installed", "Camera 1", "", {}, {MediaPlayer},
                    {"start MediaPlayer ndi://Camera 1/"}},
        SiblingCase{"MAC Address after the slash", "Src", "02-11-22-33-44-55", {}, {Controller},
                    {"start Controller ndi://Src/02-11-22-33-44-55"}},
        SiblingCase{"empty host name", "", "", {}, {}, {"start MediaPlayer ndi:///"}}),
    [](const auto& info) { return caseName(info.param.name); });

TEST_F(RowActionsTest, SapBringsForwardOrStartsOnlyTheMediaApplication) {
    setSelected("stream", "", "", "10.0.0.5");
    EXPECT_EQ(doubleClick(Protocol::SAP), Log{"start MediaPlayer rtp://10.0.0.5"});

    platform.log.clear();
    // A controller that is running and installed changes nothing here, unlike for NDI.
    platform.running = {Controller};
    platform.installed = {Controller};
    EXPECT_EQ(doubleClick(Protocol::SAP), Log{"start MediaPlayer rtp://10.0.0.5"});

    platform.log.clear();
    // Both run, and the media player is raised although NDI would pick the controller.
    platform.running = {Controller, MediaPlayer};
    EXPECT_EQ(doubleClick(Protocol::SAP), Log{"raise MediaPlayer"});
}

// Pairs a text of the MAC column, where LiveWire rows are expected to hold the stream address,
// with the address handed to the media player.
struct LiveWireCase {
    const char* name;
    QString mac;
    std::string url;
};
void PrintTo(const LiveWireCase& c, std::ostream* os) { *os << c.name; }

class LiveWireDoubleClick : public RowActionsTest, public testing::WithParamInterface<LiveWireCase> {};

TEST_P(LiveWireDoubleClick, StartsTheMediaApplicationThenOpensTheWebPage) {
    const LiveWireCase& c = GetParam();
    setSelected("Studio", c.mac);
    platform.installed = {Controller, MediaPlayer};
    // The order counts: the media player comes first, then the page. The page uses the row's IP,
    // not the stream address.
    EXPECT_EQ(doubleClick(Protocol::LiveWire), (Log{"start MediaPlayer " + c.url, "open http://10.0.0.5"}));

    platform.log.clear();
    // A running player is only raised and gets no address, but the page still opens.
    platform.running = {Controller, MediaPlayer};
    EXPECT_EQ(doubleClick(Protocol::LiveWire), (Log{"raise MediaPlayer", "open http://10.0.0.5"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveWireDoubleClick,
    testing::Values(LiveWireCase{"empty", "", "rtp://"},
                    LiveWireCase{"address only", "239.192.1.10", "rtp://239.192.1.10"},
                    LiveWireCase{"leading digit keeps the whole text", "239.192.1.10 L24", "rtp://239.192.1.10 L24"},
                    LiveWireCase{"second word", "Stream 239.192.1.10 L24", "rtp://239.192.1.10"},
                    LiveWireCase{"second word at the end", "Stream 239.192.1.10", "rtp://239.192.1.10"},
                    LiveWireCase{"one word, no digit: the IP", "Stream", "rtp://10.0.0.5"},
                    LiveWireCase{"word and one space", "Stream ", "rtp://"},
                    LiveWireCase{"two spaces", "Stream  239.192.1.10", "rtp://"},
                    LiveWireCase{"leading space", " 239.192.1.10 x", "rtp://239.192.1.10"},
                    LiveWireCase{"only ASCII digits count", "\u0663\u0662 239.192.1.10", "rtp://239.192.1.10"}),
    [](const auto& info) { return caseName(info.param.name); });

TEST_F(RowActionsTest, ALaunchThatLetsTheTableChangeActsOnTheRowAsSelected) {
    setSelected("Studio", "Stream 239.192.1.10");
    // Datagrams handled during the launch: a new scan's rows, enough of them
    // that the table's storage moves.
    platform.whileStarting = [&] {
        table.clear();
        // The address parts keep the rows distinct: row 999 is 10.9.3.249.
        for (int i = 0; i < 1000; ++i) table.addRow(QStringLiteral("10.9.%1.%2").arg(i / 250).arg(i % 250), "other", "", "");
    };
    EXPECT_EQ(doubleClick(Protocol::LiveWire), (Log{"start MediaPlayer rtp://239.192.1.10", "open http://10.0.0.5"}));
}

TEST(LiveWireStreamAddress, WorksOnTheFirst511UnitsOfTheMacAddress) {
    const QString ip = QStringLiteral("10.0.0.5");
    const QString tail(600, u'a');

    // The leading digit counts towards the 511 units, which leaves 510 of the tail.
    EXPECT_EQ(liveWireStreamAddress(u'1' + tail, ip), u'1' + tail.left(510));
    // "S " takes two units of the working text before the second word starts, so 509 of the tail
    // are left.
    EXPECT_EQ(liveWireStreamAddress(QStringLiteral("S ") + tail, ip), tail.left(509));
    // A space beyond the working text is not seen: the text has no space.
    EXPECT_EQ(liveWireStreamAddress(u'S' + tail + QStringLiteral(" 239.1.1.1"), ip), ip);
    // Exactly 511 units are kept whole.
    const QString exact = u'2' + QString(510, u'b');
    EXPECT_EQ(liveWireStreamAddress(exact, ip), exact);
    // The cut never leaves half of a surrogate pair.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    ASSERT_EQ(emoji.size(), 2);
    // The digit and 509 letters fill 510 units, so the limit of 511 falls between the two halves
    // of the emoji. The first half is dropped as well and 510 units remain.
    const QString split = u'3' + QString(509, u'c') + emoji + tail;
    EXPECT_EQ(liveWireStreamAddress(split, ip), u'3' + QString(509, u'c'));
}

TEST_F(RowActionsTest, OtherProtocolsOpenOnlyTheWebPage) {
    setSelected("Device", "02-11-22-33-44-55", "Firm:01.02");
    // Both programs are available, so the lone page entry shows that these protocols do not touch
    // them.
    platform.running = {Controller, MediaPlayer};
    platform.installed = {Controller, MediaPlayer};
    for (int protocol : {Protocol::IPAudioModule, Protocol::Tavelorn, Protocol::DanteController,
                         Protocol::DanteDevice, Protocol::ArtNet, -1}) {
        platform.log.clear();
        EXPECT_EQ(doubleClick(protocol), Log{"open http://10.0.0.5"}) << "protocol " << protocol;
    }
}

// In a list of every protocol, each row opens as its own protocol's rows do.
TEST_F(RowActionsTest, ARowOfAScanOfEveryProtocolOpensByItsOwnProtocol) {
    const struct {
        int protocol;
        Log expected;
    } cases[] = {
        {Protocol::NDI, {"start Controller ndi://Camera 1/"}},
        {Protocol::SAP, {"start MediaPlayer rtp://10.0.0.5"}},
        {Protocol::LiveWire, {"start MediaPlayer rtp://", "open http://10.0.0.5"}},  // no stream address in the row
        {Protocol::ArtNet, {"open http://10.0.0.5"}},
    };
    platform.installed = {Controller, MediaPlayer};
    for (const auto& c : cases) {
        table.clear();
        // Filled as a DeviceRow because the row's own protocol has to be set before it is added.
        DeviceRow row{QStringLiteral("10.0.0.5"), QStringLiteral("Camera 1"), QString(), QString()};
        row.protocol = c.protocol;
        table.addRow(row);
        platform.log.clear();
        // The index passed in is the choice of every protocol, so what happens must come from the
        // row. An index of -1 would open only the web page.
        EXPECT_EQ(actions.doubleClick(0, ScanChoice::all().index()), QString());
        EXPECT_EQ(platform.log, c.expected) << "protocol " << c.protocol;
    }
}

// NMOS opens its API's page; a RAVENNA session goes to the media
// application as its rtsp:// address (one argument), a device opens its web
// page, and so does a row whose Extra Info is not an address RAVENNA makes.
TEST_F(RowActionsTest, NmosAndRavennaRowsOpenWhatTheirExtraInfoSays) {
    const struct {
        int protocol;
        const char* extraInfo;
        Log expected;
    } cases[] = {
        {Protocol::NMOS, "Registration API v1.2,v1.3 over http, priority 100, port 8235", {"open http://10.0.0.5:8235/x-nmos/"}},
        {Protocol::NMOS, "Query API v1.3 over https, port 443", {"open https://10.0.0.5:443/x-nmos/"}},
        {Protocol::NMOS, "Node API", {"open http://10.0.0.5/x-nmos/"}},
        {Protocol::NMOS, "Node API v1.3, port 22 over httpsx", {"open http://10.0.0.5/x-nmos/"}},
        {Protocol::RAVENNA, "device, RTSP port 9090", {"open http://10.0.0.5"}},
        {Protocol::RAVENNA, "session rtsp://10.0.0.5:9090/by-name/Stage%20Box%201",
         {"start MediaPlayer rtsp://10.0.0.5:9090/by-name/Stage%20Box%201"}},
        {Protocol::RAVENNA, "session rtsp://10.0.0.5/by-name/a b", {"open http://10.0.0.5"}},
    };
    platform.installed = {Controller, MediaPlayer};
    for (const auto& c : cases) {
        setSelected("Stage Box 1", "", c.extraInfo);
        platform.log.clear();
        EXPECT_EQ(doubleClick(c.protocol), c.expected) << c.extraInfo;
    }
    setSelected("Stage Box 1", "", "session rtsp://10.0.0.5:9090/by-name/Stage%20Box%201");
    EXPECT_EQ(actions.openingText(kSelected, Protocol::RAVENNA), "Open the stream in the media application");
    platform.log.clear();
    platform.running = {MediaPlayer};
    EXPECT_EQ(doubleClick(Protocol::RAVENNA), Log{"raise MediaPlayer"});
}

TEST_F(RowActionsTest, GoToUpdateOpensTheUpdatePageAndIgnoresShift) {
    setSelected("Device", "02-11-22-33-44-55", "", "192.168.0.20");
    // Shift turns a double click into an ssh console, but must not affect this action.
    platform.shift = true;
    platform.running = {Controller, MediaPlayer};
    EXPECT_EQ(actions.goToUpdate(kSelected), QString());
    EXPECT_EQ(platform.log, Log{"open http://192.168.0.20/update"});
}

TEST_F(RowActionsTest, CopyPutsOneColumnOnTheClipboard) {
    const std::vector<std::pair<std::function<void(int)>, std::string>> cases{
        {[&](int row) { actions.copyHostName(row); }, "clipboard:Studio \u00e9"},
        {[&](int row) { actions.copyMacAddress(row); }, "clipboard:02-11-22-33-44-55"},
        {[&](int row) { actions.copyExtraInfo(row); }, "clipboard:Firm:01.02"},
    };
    setSelected(QString::fromUtf8("Studio \u00e9"), "02-11-22-33-44-55", "Firm:01.02");
    // The handlers and expected texts are reused for the empty row below, where only the handlers
    // matter.
    for (const auto& [copy, expected] : cases) {
        platform.log.clear();
        copy(kSelected);
        EXPECT_EQ(platform.log, Log{expected});
    }

    // An empty column still writes an empty text to the clipboard, whereas a position without a
    // row writes nothing.
    setSelected("", "", "");
    for (const auto& [copy, expected] : cases) {
        platform.log.clear();
        copy(kSelected);
        EXPECT_EQ(platform.log, Log{"clipboard:"});
    }
}

TEST_F(RowActionsTest, CopyIPAndCopyRowPutTheAddressOrTheWholeRowOnTheClipboard) {
    setSelected(QString::fromUtf8("Studio \u00e9"), "02-11-22-33-44-55", "Firm:01.02");
    actions.copyIP(kSelected);
    actions.copyRow(kSelected);
    // The log was not cleared between the two calls, so both entries are expected in order. The
    // row's fields are joined by tabs.
    EXPECT_EQ(platform.log, (Log{"clipboard:10.0.0.5", "clipboard:10.0.0.5\tStudio \u00e9\t02-11-22-33-44-55\tFirm:01.02"}));

    // Every row gives four fields, whatever its texts hold.
    platform.log.clear();
    // Tab, CR, LF and the line separator U+2028 would split the row when pasted, so each becomes
    // one space; CR LF therefore gives two. The empty MAC keeps its place as two tabs in a row.
    setSelected("Tab\there", "", "two\r\nlines\u2028end");
    actions.copyRow(kSelected);
    EXPECT_EQ(platform.log, Log{"clipboard:10.0.0.5\tTab here\t\ttwo  lines end"});

    platform.log.clear();
    actions.copyIP(-1);
    // The count is the first position past the last row.
    actions.copyRow(table.count());
    EXPECT_EQ(platform.log, Log{});
}

// A launch that cannot start is told: what could not be started, with what,
// and the platform's reason; a row that opens two things tells each failure.
TEST_F(RowActionsTest, ALaunchThatCannotStartSaysWhatAndWhy) {
    const QString why = QStringLiteral("nothing is installed to do it");
    // Here failing names the kinds of launch the platform refuses, by the first word of their log
    // entries: open, ssh or start. An empty expected text means that no launch the click needs was
    // refused.
    struct Case {
        const char* name;
        int protocol;
        bool shift;
        std::set<std::string> failing;
        QString expected;
    };
    // In the case where both LiveWire launches fail, the page is still tried after the player and
    // the two messages are joined by a line break. The last case refuses only kinds that this
    // protocol does not use, so nothing is reported.
    const std::vector<Case> cases{
        {"web page", Protocol::IPAudioModule, false, {"open"}, "Could not open http://10.0.0.5: " + why + "."},
        {"ssh console", Protocol::ArtNet, true, {"ssh"}, "Could not open an ssh console to 10.0.0.5: " + why + "."},
        {"NDI", Protocol::NDI, false, {"start"},
         "Could not start the controller application with ndi://Camera 1/239.192.1.10: " + why + "."},
        {"SAP", Protocol::SAP, false, {"start"},
         "Could not start the media application with rtp://10.0.0.5: " + why + "."},
        {"LiveWire, both", Protocol::LiveWire, false, {"start", "open"},
         "Could not start the media application with rtp://239.192.1.10: " + why + ".\nCould not open http://10.0.0.5: " + why + "."},
        {"LiveWire, the page", Protocol::LiveWire, false, {"open"}, "Could not open http://10.0.0.5: " + why + "."},
        {"web page, another kind fails", Protocol::Tavelorn, false, {"start", "ssh"}, QString()},
    };
    // The same MAC text serves two protocols: NDI puts it after the slash, LiveWire reads it as
    // the stream address.
    setSelected("Camera 1", "239.192.1.10");
    // Makes NDI name the controller in its message; SAP and LiveWire name the media application
    // all the same.
    platform.installed = {Controller};
    for (const Case& c : cases) {
        platform.shift = c.shift;
        platform.failing = c.failing;
        // Calls the action directly, since the fixture's doubleClick() expects an empty result.
        EXPECT_EQ(actions.doubleClick(kSelected, c.protocol), c.expected) << c.name;
    }
    platform.shift = false;
    platform.failing = {"open"};
    EXPECT_EQ(actions.goToUpdate(kSelected), "Could not open http://10.0.0.5/update: " + why + ".");
}

}  // namespace
