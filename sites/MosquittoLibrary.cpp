/*
 * Opens the two libraries by file name and fills one table of function pointers, the only way the
 * client calls into them. Constructing the object does all the work: each listed name goes through
 * resolve(), the first failure is kept and stops the rest, and the library's initialisation runs
 * only if none occurred. LibraryFailure::text() turns that failure into a sentence.
 */
#include "sites/MosquittoLibrary.h"

QString LibraryFailure::text() const {
    switch (kind) {
    case Kind::NotLoaded:
        return QStringLiteral("%1 could not be loaded: %2").arg(library, detail);
    case Kind::Incomplete:
        return QStringLiteral("%1 lacks %2").arg(library, detail);
    }
    return library;
}

MosquittoLibrary::Names MosquittoLibrary::builtWith() {
    return {QStringLiteral(LUMIVESTA_MOSQUITTO_LIBRARY), QStringLiteral(LUMIVESTA_CRYPTO_LIBRARY)};
}

const MosquittoLibrary& MosquittoLibrary::shared() {
    static const MosquittoLibrary library(builtWith());
    return library;
}

namespace {

// Opens `library` and resolves `function` in it, or says why not.
template <class Function>
void resolve(QLibrary& library, const char* name, Function& function, std::optional<LibraryFailure>& failure) {
    // An earlier failure stays the one reported, and the pointers after it stay null. When
    // libmosquitto fails, the crypto library is not even opened.
    if (failure) return;
    if (!library.isLoaded() && !library.load()) {
        failure = LibraryFailure{LibraryFailure::Kind::NotLoaded, library.fileName(), library.errorString()};
        return;
    }
    function = reinterpret_cast<Function>(library.resolve(name));
    if (!function) failure = LibraryFailure{LibraryFailure::Kind::Incomplete, library.fileName(), QLatin1String(name)};
}

}  // namespace

MosquittoLibrary::MosquittoLibrary(const Names& names) : mosquitto_(names.mosquitto), crypto_(names.crypto) {
    const auto inMosquitto = [this](const char* name, auto& function) { resolve(mosquitto_, name, function, failure_); };
    const auto inCrypto = [this](const char* name, auto& function) { resolve(crypto_, name, function, failure_); };
// The name serves twice: as text for the look-up, and as the table's member, whose declared type
// gives the cast.
#define LUMIVESTA_RESOLVE_MOSQUITTO(name) inMosquitto(#name, functions_.name);
#define LUMIVESTA_RESOLVE_CRYPTO(name) inCrypto(#name, functions_.name);
    LUMIVESTA_MOSQUITTO_FUNCTIONS(LUMIVESTA_RESOLVE_MOSQUITTO)
    LUMIVESTA_CRYPTO_FUNCTIONS(LUMIVESTA_RESOLVE_CRYPTO)
#undef LUMIVESTA_RESOLVE_MOSQUITTO
#undef LUMIVESTA_RESOLVE_CRYPTO
    if (!failure_) functions_.mosquitto_lib_init();
}
