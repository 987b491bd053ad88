#pragma once
// Which programs hold a UDP port on this machine, as far as the system shows:
// on Linux from /proc (the sockets of the calling thread's network namespace, matched
// to the processes whose descriptors point at them), on Windows from the
// extended UDP table. Elsewhere, or where a process is not visible to this
// user, the list is shorter or empty.

#include <QByteArray>
#include <QString>

#include <vector>

struct PortHolder {
    qint64 pid = 0;
    QString program;  // the process's short name; empty when the system does not tell
};

// The processes with a UDP socket bound to `port` (IPv4 or IPv6), in
// ascending pid order, each once.
std::vector<PortHolder> udpPortHolders(quint16 port);

// "lab_udp (pid 1234)", several joined with ", "; empty for none.
QString describePortHolders(const std::vector<PortHolder>& holders);

// The sentence that names who holds `port` for an error: "UDP port 6454 is
// held by olad (pid 812)." or, where the system does not tell, "UDP port 6454
// is held by another program."
QString portInUseText(quint16 port, const std::vector<PortHolder>& holders);

// The socket inodes of the entries of /proc/net/udp or /proc/net/udp6 text
// whose local port is `port`. Lines that do not parse are skipped.
std::vector<quint64> socketInodesAtPort(const QByteArray& procNetUdp, quint16 port);
