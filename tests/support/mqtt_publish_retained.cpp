// Publishes many retained messages at once, for tests and benchmarks that need
// a broker holding thousands of devices:
//
//   mqtt_publish_retained HOST PORT CAFILE USER PASSWORD-FILE MESSAGES-FILE
//
// Every line of MESSAGES-FILE is "TOPIC PAYLOAD" (the payload is the rest of
// the line; a line without a space deletes what the topic retains). Each is
// published retained at QoS 1, over TLS checked against CAFILE ("-": no TLS),
// as USER ("-": none) with the first line of PASSWORD-FILE as its password.
// Prints "published N" once the broker acknowledged all N, and exits 0; exits
// 1 with the reason otherwise.

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::atomic<long> acknowledged{0};
std::atomic<int> connectResult{-1};

int fail(const std::string& why) {
    std::fprintf(stderr, "mqtt_publish_retained: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) return fail("usage: HOST PORT CAFILE USER PASSWORD-FILE MESSAGES-FILE");
    const std::string host = argv[1], caFile = argv[3], user = argv[4];
    const int port = std::atoi(argv[2]);
    std::string password;
    std::ifstream passwordFile(argv[5]);
    std::getline(passwordFile, password);
    std::ifstream messagesFile(argv[6]);
    if (!messagesFile) return fail(std::string("cannot read ") + argv[6]);
    std::vector<std::pair<std::string, std::string>> messages;
    for (std::string line; std::getline(messagesFile, line);) {
        const auto space = line.find(' ');
        messages.emplace_back(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }

    mosquitto_lib_init();
    mosquitto* client = mosquitto_new(nullptr, true, nullptr);
    if (!client) return fail("mosquitto_new failed");
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(client, 1000);
    mosquitto_connect_callback_set(client, [](mosquitto*, void*, int rc) { connectResult = rc; });
    mosquitto_publish_callback_set(client, [](mosquitto*, void*, int) { ++acknowledged; });
    if (caFile != "-" && mosquitto_tls_set(client, caFile.c_str(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS)
        return fail("cannot use " + caFile);
    if (user != "-" && mosquitto_username_pw_set(client, user.c_str(), password.c_str()) != MOSQ_ERR_SUCCESS)
        return fail("bad user name");
    if (int rc = mosquitto_connect(client, host.c_str(), port, 60); rc != MOSQ_ERR_SUCCESS)
        return fail(std::string("cannot connect: ") + mosquitto_strerror(rc));
    mosquitto_loop_start(client);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (connectResult < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (connectResult != 0) return fail("refused: " + std::string(mosquitto_connack_string(connectResult)));

    for (const auto& [topic, payload] : messages) {
        int rc = mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS) return fail(topic + ": " + mosquitto_strerror(rc));
    }
    const auto ackDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (acknowledged < static_cast<long>(messages.size()) && std::chrono::steady_clock::now() < ackDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
    mosquitto_lib_cleanup();
    if (acknowledged < static_cast<long>(messages.size()))
        return fail(std::to_string(acknowledged) + " of " + std::to_string(messages.size()) + " acknowledged");
    std::printf("published %zu\n", messages.size());
    return 0;
}
