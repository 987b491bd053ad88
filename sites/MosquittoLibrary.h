#pragma once
// libmosquitto and OpenSSL's libcrypto, opened on first use instead of by the
// dynamic loader before main: the window needs them only once a broker is
// named, and loading them (OpenSSL above all) delays every start. The
// headers still give the types and constants; the functions come from here.
//
// Usage:
//   const MosquittoLibrary& library = MosquittoLibrary::shared();  // loads once, from any thread
//   if (const auto& failure = library.failure()) return failure->text();
//   const MosquittoFunctions& mq = *library.functions();
//   mosquitto* handle = mq.mosquitto_new(id, true, self);
//
// A library that is missing, or lacks one of the functions, is a failure
// (LibraryFailure), never a crash: nothing of it is called then.

#include <QLibrary>
#include <QString>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/crypto.h>

#include <optional>

// Every function the broker client calls, each with the library's own name and type.
#define LUMIVESTA_MOSQUITTO_FUNCTIONS(F)                                                                     \
    F(mosquitto_lib_init) F(mosquitto_strerror) F(mosquitto_reason_string) F(mosquitto_new) F(mosquitto_destroy) \
    F(mosquitto_int_option) F(mosquitto_username_pw_set) F(mosquitto_tls_set) F(mosquitto_tls_opts_set)       \
    F(mosquitto_will_set_v5) F(mosquitto_property_add_int32) F(mosquitto_property_free_all)                  \
    F(mosquitto_connect_bind_v5) F(mosquitto_disconnect_v5) F(mosquitto_publish_v5)                          \
    F(mosquitto_subscribe_multiple) F(mosquitto_socket) F(mosquitto_want_write) F(mosquitto_loop_read)       \
    F(mosquitto_loop_write) F(mosquitto_loop_misc) F(mosquitto_connect_v5_callback_set)                      \
    F(mosquitto_disconnect_v5_callback_set) F(mosquitto_publish_v5_callback_set)                             \
    F(mosquitto_subscribe_v5_callback_set) F(mosquitto_message_v5_callback_set)
#define LUMIVESTA_CRYPTO_FUNCTIONS(F) F(OPENSSL_thread_stop)

struct MosquittoFunctions {
#define LUMIVESTA_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;
    LUMIVESTA_MOSQUITTO_FUNCTIONS(LUMIVESTA_DECLARE_FUNCTION)
    LUMIVESTA_CRYPTO_FUNCTIONS(LUMIVESTA_DECLARE_FUNCTION)
#undef LUMIVESTA_DECLARE_FUNCTION
};

// Why the functions are not there.
struct LibraryFailure {
    enum class Kind { NotLoaded, Incomplete };
    Kind kind = Kind::NotLoaded;
    QString library;  // as it was asked for: "libmosquitto.so.1"
    QString detail;   // the dynamic loader's words, or the function it lacks
    // "libmosquitto.so.1 could not be loaded: ...", "libmosquitto.so.1 lacks mosquitto_new"
    QString text() const;
};

class MosquittoLibrary {
public:
    // The file names to open, as QLibrary takes them.
    struct Names {
        QString mosquitto;
        QString crypto;
    };
    // Those the build found: on Linux their SONAMEs ("libmosquitto.so.1",
    // "libcrypto.so.3"), on Windows the DLLs' names.
    static Names builtWith();

    // The libraries of builtWith(), opened and resolved on the first call
    // (thread-safe); every later call returns the same, failure included.
    static const MosquittoLibrary& shared();

    // Opens and resolves `names` now, and calls mosquitto_lib_init once they
    // are complete. Libraries once opened stay loaded for the process's life.
    explicit MosquittoLibrary(const Names& names);
    MosquittoLibrary(const MosquittoLibrary&) = delete;
    MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;

    // Null when failure() says why.
    const MosquittoFunctions* functions() const { return failure_ ? nullptr : &functions_; }
    const std::optional<LibraryFailure>& failure() const { return failure_; }

private:
    QLibrary mosquitto_;
    QLibrary crypto_;
    MosquittoFunctions functions_;
    std::optional<LibraryFailure> failure_;
};
