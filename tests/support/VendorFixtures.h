#pragma once
// Lines in the shape of the IEEE registry files Debian ships (CR LF, a caption
// record, quoted fields with commas, doubled quotes and a line break), with
// invented organizations. One MA-L block holds an MA-M block that holds an
// MA-S block, so only the longest prefix gives the right answer. Shared by the
// registry's tests, the window's tests and the fuzz seeds.

#include <QByteArray>

namespace fixtures {

inline const QByteArray kVendorLargeBlocks =
    "Registry,Assignment,Organization Name,Organization Address\r\n"
    "MA-L,00D0EF,Example Consoles,1 Fader Street Springfield XX 00001 \r\n"
    "MA-L,A4B1C2,\"Stage Racks, Ltd.\",\"Unit 4,\r\nRiverside Park Townsville XX 00002 \"\r\n"
    "MA-L,70B3D5,Registration Block,1 Block Road Cityville XX 00003 \r\n"
    "MA-L,02C08C,Early Local Bit Maker,1 Old Road Oldtown XX 00004 \r\n"
    "MA-L,5CFAFB,\"JSC \"\"QUOTED\"\"\",2 Quote Lane XX 00005 \r\n";

inline const QByteArray kVendorMediumBlocks =
    "Registry,Assignment,Organization Name,Organization Address\r\n"
    "MA-M,70B3D5A,Medium Block Audio,3 Middle Way XX 00006 \r\n"
    "MA-M,741AE09,Private,\r\n";

inline const QByteArray kVendorSmallBlocks =
    "Registry,Assignment,Organization Name,Organization Address\r\n"
    "MA-S,70B3D5A12,Small Block Lighting,4 Little Lane XX 00007 \r\n";

}  // namespace fixtures
