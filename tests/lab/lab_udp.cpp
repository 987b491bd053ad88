// lab_udp: the UDP end of a network test, run inside a device namespace.
//
//   lab_udp listen PORT [--bind ADDR] [--group G] [--count N] [--timeout S] [--settle Q]
//                       [--reply HEX] [--reply-to IP:PORT] [--send-to IP:PORT --send HEX]
//     Binds ADDR:PORT (address shared), joins G if given, prints "READY", sends
//     the --send datagram if given, then prints one line per datagram:
//       FROM <ip>:<port> TO <destination ip> HEX <payload>
//     and answers each with --reply (to the sender, or to --reply-to). Ends
//     after N datagrams (N > 0) or S seconds, whichever comes first, printing
//     "END <count>". With --settle, it also ends once Q seconds pass without a
//     datagram after the first one: a generous S then costs nothing when the
//     datagrams come.
//
// Exit status 0 on success, 2 on a usage or socket error (told on stderr).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "lab_udp: %s%s%s\n", what.c_str(), errno ? ": " : "", errno ? std::strerror(errno) : "");
    std::exit(2);
}

std::vector<unsigned char> fromHex(const std::string& hex) {
    if (hex.size() % 2) { errno = 0; fail("odd hex length"); }
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

sockaddr_in endpoint(const std::string& text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    auto colon = text.rfind(':');
    std::string ip = colon == std::string::npos ? text : text.substr(0, colon);
    if (colon != std::string::npos) a.sin_port = htons(static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1)));
    if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) { errno = 0; fail("bad address " + text); }
    return a;
}

int boundSocket(const std::string& bindAddress, uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) fail("socket");
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in a = endpoint(bindAddress);
    a.sin_port = htons(port);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("bind " + bindAddress + ":" + std::to_string(port));
    return s;
}

void sendTo(int s, const std::vector<unsigned char>& payload, const sockaddr_in& to) {
    if (sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        fail("sendto");
}

void say(const std::string& line) {
    std::string l = line + "\n";
    if (write(1, l.data(), l.size()) < 0) std::exit(2);
}

int listen(int argc, char** argv) {
    if (argc < 1) { errno = 0; fail("listen needs a port"); }
    uint16_t port = static_cast<uint16_t>(std::atoi(argv[0]));
    std::string bindAddress = "0.0.0.0", group, replyTo, sendToText;
    std::vector<unsigned char> reply, sendPayload;
    bool replying = false;
    long count = 0;
    double timeout = 3.0, settle = 0.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string o = argv[i], v = argv[i + 1];
        if (o == "--bind") bindAddress = v;
        else if (o == "--group") group = v;
        else if (o == "--count") count = std::atol(v.c_str());
        else if (o == "--timeout") timeout = std::atof(v.c_str());
        else if (o == "--settle") settle = std::atof(v.c_str());
        else if (o == "--reply") { reply = fromHex(v); replying = true; }
        else if (o == "--reply-to") replyTo = v;
        else if (o == "--send-to") sendToText = v;
        else if (o == "--send") sendPayload = fromHex(v);
        else { errno = 0; fail("unknown option " + o); }
    }
    int s = boundSocket(bindAddress, port);
    if (!group.empty()) {
        ip_mreqn m{};
        m.imr_multiaddr = endpoint(group).sin_addr;
        if (setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) fail("join " + group);
    }
    say("READY");
    if (!sendToText.empty()) sendTo(s, sendPayload, endpoint(sendToText));

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                             std::chrono::duration<double>(timeout));
    auto deadline = end;
    long seen = 0;
    std::vector<unsigned char> buffer(65536);
    while (count == 0 || seen < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        sockaddr_in from{};
        char control[256];
        iovec iov{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(s, &msg, 0);
        if (n < 0) fail("recvmsg");
        char to[INET_ADDRSTRLEN] = "?";
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                inet_ntop(AF_INET, &info.ipi_addr, to, sizeof to);
            }
        char fromText[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, fromText, sizeof fromText);
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (ssize_t i = 0; i < n; ++i) {
            hex += digits[buffer[i] >> 4];
            hex += digits[buffer[i] & 15];
        }
        say("FROM " + std::string(fromText) + ":" + std::to_string(ntohs(from.sin_port)) + " TO " + to + " HEX " + hex);
        ++seen;
        if (settle > 0)
            deadline = std::min(end, std::chrono::steady_clock::now() +
                                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(settle)));
        if (replying) sendTo(s, reply, replyTo.empty() ? from : endpoint(replyTo));
    }
    say("END " + std::to_string(seen));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    errno = 0;
    if (argc >= 2 && std::string(argv[1]) == "listen") return listen(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: lab_udp listen PORT [options]\n");
    return 2;
}
