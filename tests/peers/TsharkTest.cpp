// Wireshark's dissectors read what we put on the wire, and what the real peers
// answer, the way we read it: a capture on the scanning host's interface while
// the scans run, read back with tshark and compared with our rows.

#include "PeerTest.h"

#include "protocols/Catalogue.h"

#include <algorithm>
#include <sstream>

namespace {

using namespace peers;

std::vector<std::vector<std::string>> fieldLines(const std::string& capture, const std::string& filter,
                                                 const std::vector<std::string>& fields) {
    std::vector<std::string> argv{"tshark", "-n", "-r", capture, "-Y", filter, "-T", "fields", "-E", "occurrence=f"};
    for (const std::string& field : fields) {
        argv.push_back("-e");
        argv.push_back(field);
    }
    std::vector<std::vector<std::string>> lines;
    std::istringstream out(lab::run(argv));
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("Running as user", 0) == 0) continue;  // tshark's warning about root
        std::vector<std::string> values;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) values.push_back(cell);
        values.resize(fields.size());
        lines.push_back(values);
    }
    return lines;
}

std::string describe(const std::vector<std::vector<std::string>>& lines) {
    std::string text = std::to_string(lines.size()) + " packets:\n";
    for (const auto& line : lines) {
        for (const auto& value : line) text += "[" + value + "] ";
        text += "\n";
    }
    return text;
}

class TsharkTest : public PeerTest {};

TEST_F(TsharkTest, ReadsOurProbesAndThePeersRepliesAsWeDo) {
    lab->addDevice("studio", "10.77.1.20/24");
    lab->addDevice("stagebox", "10.77.1.30/24");
    lab->addDevice("node", "10.77.1.40/24");
    TempDir dir;
    const std::string capture = dir.path() + "/scan.pcapng";
    lab::Process& tshark = lab->start(
        "host", {"sh", "-c", "exec tshark -n -i eth0 -f 'udp port 5353 or udp port 6454 or udp port 9875' -w " + capture + " 2>&1"});
    tshark.expectLine("Capturing on", 15s);
    startAvahi(*lab, "studio", "studio-pc", {{"STUDIO-PC (Camera 1)", "_ndi._tcp", 5961}});
    TempDir oladConfig;
    startOlad(*lab, "node", "10.77.1.40", "Lab OLA Node", oladConfig);

    Scanner& scan = scanner();
    scan.startScan(ScanChoice::one(Protocol::NDI));
    ASSERT_TRUE(scan.waitFor(hasRow("10.77.1.20", "Camera 1", "STUDIO-PC "), 15s, ScanChoice::one(Protocol::NDI), 2s)) << scan.rowsText();
    const DeviceRow ndiRow = *findRow(scan.table(), "10.77.1.20", "Camera 1");
    for (int protocol : {Protocol::DanteController, Protocol::DanteDevice}) {
        scan.startScan(ScanChoice::fromIndex(protocol));
        scan.settle(200ms);
    }
    scan.startScan(ScanChoice::one(Protocol::ArtNet));
    ASSERT_TRUE(scan.waitFor(hasRow("10.77.1.40", "Lab OLA Node", "Firm: 0, OEM: 1073"), 15s, ScanChoice::one(Protocol::ArtNet), 1s))
        << scan.rowsText();
    const DeviceRow artNetRow = *findRow(scan.table(), "10.77.1.40", "Lab OLA Node");
    scan.startScan(ScanChoice::one(Protocol::SAP));
    startFfmpegSap(*lab, "stagebox", "Stage Box 1");
    ASSERT_TRUE(scan.waitFor(hasRow("10.77.1.30", "Stage Box 1", "m=", true), 15s)) << scan.rowsText();
    const DeviceRow sapRow = *findRow(scan.table(), "10.77.1.30", "Stage Box 1");
    scan.settle(300ms);
    tshark.terminate(3000ms);

    // Our probes: one ArtPoll, and three PTR queries, each naming its service in
    // a 49-byte message (33 for NDI), the Dante ones with one 20-byte first label.
    const auto probes = fieldLines(capture, "ip.src==10.77.1.1",
                                   {"udp.srcport", "udp.dstport", "udp.length", "artnet.header.opcode",
                                    "artnet.poll.talktome", "dns.flags.response", "dns.count.queries",
                                    "dns.qry.name", "dns.qry.type"});
    const std::vector<std::vector<std::string>> expectedProbes = {
        {"5353", "5353", "41", "", "", "0", "1", "_ndi._tcp.local", "12"},
        {"5353", "5353", "57", "", "", "0", "1", "default._dante-ddm-c._tcp.local", "12"},
        {"5353", "5353", "57", "", "", "0", "1", "default._dante-ddm-d._udp.local", "12"},
        {"6454", "6454", "22", "0x2000", "0x02", "", "", "", ""},
    };
    for (const auto& probe : expectedProbes)
        EXPECT_NE(std::find(probes.begin(), probes.end(), probe), probes.end())
            << "missing " << describe({probe}) << "in " << describe(probes);

    // olad's ArtPollReply: short name, version and OEM as our row shows them.
    const auto replies = fieldLines(capture, "ip.src==10.77.1.40 && artnet.header.opcode==0x2100",
                                    {"artnet.poll_reply.short_name", "artnet.poll_reply.versinfo",
                                     "artnet.poll_reply.oem"});
    ASSERT_FALSE(replies.empty());
    const auto& reply = replies.front();
    EXPECT_EQ(reply[0], artNetRow.hostName.toStdString());
    EXPECT_EQ("Firm: " + std::to_string(std::stoul(reply[1], nullptr, 16)) +
                  ", OEM: " + std::to_string(std::stoul(reply[2], nullptr, 16)),
              artNetRow.extraInfo.toStdString());

    // avahi's answer to our query: its first record is the PTR record for the
    // queried name, and the instance that the row splits into source and machine.
    const auto answers = fieldLines(capture, "ip.src==10.77.1.20 && dns.flags.response==1",
                                    {"dns.resp.name", "dns.resp.type", "dns.ptr.domain_name"});
    const std::vector<std::string> ptrFirst = {"_ndi._tcp.local", "12", "STUDIO-PC (Camera 1)._ndi._tcp.local"};
    EXPECT_NE(std::find(answers.begin(), answers.end(), ptrFirst), answers.end()) << describe(answers);
    EXPECT_EQ("STUDIO-PC (Camera 1)", ndiRow.extraInfo.toStdString() + "(" + ndiRow.hostName.toStdString() + ")");

    // ffmpeg's announcement: the session name is our Host name, the media line
    // begins our Extra Info.
    const auto announcements = fieldLines(capture, "ip.src==10.77.1.30 && sap.flags.t==0",
                                          {"sdp.session_name", "sdp.media"});
    ASSERT_FALSE(announcements.empty());
    EXPECT_EQ(announcements.front()[0], sapRow.hostName.toStdString());
    EXPECT_TRUE(sapRow.extraInfo.startsWith(QString::fromStdString("m=" + announcements.front()[1] + " a=")))
        << sapRow.extraInfo.toStdString();
}

}  // namespace
