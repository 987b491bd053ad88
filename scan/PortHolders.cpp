#include "scan/PortHolders.h"

#include "scan/UdpReceiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <set>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#endif

namespace {

// Columns of /proc/net/udp: "sl local_address rem_address st tx_queue:rx_queue
// tr:tm->when retrnsmt uid timeout inode ...", the local address as
// HEXADDRESS:HEXPORT.
constexpr int kLocalAddressColumn = 1;
// Counted in data rows, where tx_queue:rx_queue and tr:tm->when are one column each: sl 0, local
// 1, remote 2, st 3, queues 4, timer 5, retrnsmt 6, uid 7, timeout 8, inode 9.
constexpr int kInodeColumn = 9;

#if defined(Q_OS_LINUX)
QByteArray readWhole(const QString& path) {
    QFile file(path);
    // /proc files report size 0: read until the end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The inode of the socket a descriptor link ("socket:[12345]") points at, or 0.
quint64 socketInode(const QByteArray& linkPath) {
    // readlink adds no ending zero, so the returned length bounds the text. A socket link needs at
    // most 29 bytes: 8 for "socket:[", 20 digits and the bracket.
    char target[64];
    const ssize_t length = ::readlink(linkPath.constData(), target, sizeof target);
    if (length <= 0) return 0;
    const QByteArray link(target, length);
    if (!link.startsWith("socket:[") || !link.endsWith(']')) return 0;
    // The 9 is the prefix's 8 characters plus the closing bracket: "socket:[12345]" has 14, so 5
    // are taken from position 8.
    return link.mid(8, link.size() - 9).toULongLong();
}

// Walks the numeric entries of /proc. A process is listed once however many of its descriptors
// match, and several processes sharing one socket are all listed. One whose fd directory cannot be
// read shows no descriptors and is passed over.
std::vector<PortHolder> holdersOfInodes(const std::set<quint64>& inodes) {
    std::vector<PortHolder> holders;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : processes) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) continue;
        const QString fdDirectory = QStringLiteral("/proc/%1/fd/").arg(pid);
        // QDir::System is needed: a socket link's target is no path in the file system, and
        // entryList leaves such links out without it.
        const QStringList descriptors = QDir(fdDirectory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        const bool holds = std::any_of(descriptors.begin(), descriptors.end(), [&](const QString& fd) {
            return inodes.count(socketInode(QFile::encodeName(fdDirectory + fd))) > 0;
        });
        // comm ends in a newline, hence trimmed(). If the process ended meanwhile, the name is
        // empty and the pid is still reported.
        if (holds)
            holders.push_back({pid, QString::fromUtf8(readWhole(QStringLiteral("/proc/%1/comm").arg(pid))).trimmed()});
    }
    return holders;
}
#endif

}  // namespace

std::vector<quint64> socketInodesAtPort(const QByteArray& procNetUdp, quint16 port) {
    std::vector<quint64> inodes;
    for (const QByteArray& line : procNetUdp.split('\n')) {
        // Rows are padded with runs of spaces; simplified() reduces them to one so that the column
        // positions hold.
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() <= kInodeColumn) continue;
        const QByteArray& local = columns[kLocalAddressColumn];
        const qsizetype colon = local.lastIndexOf(':');
        // The heading row ends here: its "local_address" has no colon.
        if (colon < 0) continue;
        const QByteArray address = local.left(colon);
        const bool addressOk = (address.size() == 8 || address.size() == 32) &&
                               std::all_of(address.begin(), address.end(), isxdigit);
        bool portOk = false, inodeOk = false;
        // The port is plain hexadecimal: "0100007F:1936" gives 0x1936, which is 6454. The address
        // before it has 8 digits for IPv4 and 32 for IPv6.
        const uint localPort = local.mid(colon + 1).toUInt(&portOk, 16);
        const quint64 inode = columns[kInodeColumn].toULongLong(&inodeOk);
        // Inode 0 must stay out: socketInode returns 0 for a descriptor that is no socket, so a 0
        // in the set would match unrelated processes.
        if (addressOk && portOk && inodeOk && localPort == port && inode != 0) inodes.push_back(inode);
    }
    return inodes;
}

ScanError bindRefused(quint16 port, BindRefusal refusal) {
    const QString refused = QString::fromLatin1(kBindRefused);
    if (refusal == BindRefusal::NotPermitted && port != 0 && port < 1024) {
        const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
        return ScanError(refused + u' ' + privilegedPortText(port, program), ScanError::Kind::BindRefused);
    }
    if (refusal != BindRefusal::InUse || port == 0) return ScanError(refused, ScanError::Kind::BindRefused);
    std::vector<PortHolder> holders = udpPortHolders(port);
    const QString message = refused + u' ' + portInUseText(port, holders);
    return ScanError::portHeld(message, port, std::move(holders));
}

QString privilegedPortText(quint16 port, const QString& program) {
    return QStringLiteral("UDP port %1 is below 1024: listening there needs root or the capability to bind "
                          "service ports. To allow it: sudo setcap cap_net_bind_service=+ep %2")
        .arg(port)
        .arg(program.isEmpty() ? QStringLiteral("PROGRAM") : program);
}

QString portInUseText(quint16 port, const std::vector<PortHolder>& holders) {
    const QString who = describePortHolders(holders);
    // The names go in last, so a "%1" inside a program's name is not taken for a place marker.
    return QStringLiteral("UDP port %1 is held by %2.")
        .arg(port)
        .arg(who.isEmpty() ? QStringLiteral("another program") : who);
}

QString describePortHolders(const std::vector<PortHolder>& holders) {
    QStringList parts;
    for (const PortHolder& holder : holders) {
        const QString pid = QStringLiteral("pid %1").arg(holder.pid);
        // Both values are filled in by one arg() call, which leaves a "%2" within the program's
        // name as it is.
        parts << (holder.program.isEmpty() ? pid : QStringLiteral("%1 (%2)").arg(holder.program, pid));
    }
    return parts.join(QStringLiteral(", "));
}

#if defined(Q_OS_LINUX)

std::vector<PortHolder> udpPortHolders(quint16 port) {
    std::set<quint64> inodes;
    // The tables of the calling thread's network namespace, which may differ
    // from the process's.
    for (const char* table : {"/proc/thread-self/net/udp", "/proc/thread-self/net/udp6"})
        for (quint64 inode : socketInodesAtPort(readWhole(QString::fromLatin1(table)), port)) inodes.insert(inode);
    if (inodes.empty()) return {};
    std::vector<PortHolder> holders = holdersOfInodes(inodes);
    // The directory listing is ordered as text, which puts 1234 before 812.
    std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

#elif defined(Q_OS_WIN)

namespace {

// Returns an empty name when the process cannot be opened or queried; the holder is then described
// by its pid.
QString programOfProcess(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    QString program;
    if (QueryFullProcessImageNameW(process, 0, path, &length))
        program = QFileInfo(QString::fromWCharArray(path, static_cast<qsizetype>(length))).fileName();
    CloseHandle(process);
    return program;
}

template <typename Table>
void collectOwners(ULONG family, quint16 port, std::set<DWORD>& pids) {
    ULONG size = 0;
    // The first call passes no buffer and learns the size needed; the second fills the table.
    if (GetExtendedUdpTable(nullptr, &size, FALSE, family, UDP_TABLE_OWNER_PID, 0) != ERROR_INSUFFICIENT_BUFFER)
        return;
    std::vector<unsigned char> buffer(size);
    auto* table = reinterpret_cast<Table*>(buffer.data());
    if (GetExtendedUdpTable(table, &size, FALSE, family, UDP_TABLE_OWNER_PID, 0) != NO_ERROR) return;
    // dwLocalPort holds the port in network byte order in its low 16 bits: 6454 (0x1936) reads as
    // 0x3619 before ntohs.
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) pids.insert(table->table[i].dwOwningPid);
}

}  // namespace

std::vector<PortHolder> udpPortHolders(quint16 port) {
    // The set merges a pid found in both tables and iterates in ascending order, so no sort is
    // needed.
    std::set<DWORD> pids;
    collectOwners<MIB_UDPTABLE_OWNER_PID>(AF_INET, port, pids);
    collectOwners<MIB_UDP6TABLE_OWNER_PID>(AF_INET6, port, pids);
    std::vector<PortHolder> holders;
    for (DWORD pid : pids) holders.push_back({static_cast<qint64>(pid), programOfProcess(pid)});
    return holders;
}

#else

std::vector<PortHolder> udpPortHolders(quint16) { return {}; }

#endif
