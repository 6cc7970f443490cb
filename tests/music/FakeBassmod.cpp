// A stand-in for the music library, with every export of the real one. Each call is appended,
// with its arguments, as one line to the file named by FAKE_BASSMOD_LOG, e.g.
// "Init(-1,44100,0)"; a file argument is written as its text (the fake is only given names).
// A number result is read at each call from FAKE_BASSMOD_<name> (e.g. FAKE_BASSMOD_GetVersion)
// when set, else it is the library's version for GetVersion, BASSMOD_OK for ErrorGetCode and 1
// (success) for the others. Built with FAKE_BASSMOD_WITHOUT_REMOVE_SYNC it lacks one export the
// intro binds; built with FAKE_BASSMOD_PLANTED it records "Planted()" as it is loaded.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "bassmod.h"

namespace {

// Formatted with snprintf: std::to_string would give the fake a unique symbol, and a library
// holding one is never unloaded.
template <class T> void Put(std::string& line, T value) {
    char number[32];
    if constexpr (std::is_same_v<T, const void*>)
        line += value != nullptr ? static_cast<const char*>(value) : "(null)";
    else if constexpr (std::is_pointer_v<T>)
        line += "proc";
    else if constexpr (std::is_signed_v<T>)
        line +=
            (std::snprintf(number, sizeof number, "%lld", static_cast<long long>(value)), number);
    else
        line +=
            (std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(value)),
             number);
}

template <class... A> void Record(const char* name, A... args) {
    const char* path = std::getenv("FAKE_BASSMOD_LOG");
    if (path == nullptr || *path == '\0') return;
    std::string line = std::string(name) + "(";
    [[maybe_unused]] const char* separator = "";
    ((line += separator, Put(line, args), separator = ","), ...);
    line += ")\n";
    if (std::FILE* log = std::fopen(path, "a")) {
        std::fputs(line.c_str(), log);
        std::fclose(log);
    }
}

template <class R> R Answer(const std::string& name) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R>) {
        return "fake";
    } else {
        const char* value = std::getenv(("FAKE_BASSMOD_" + name).c_str());
        if (value != nullptr && *value != '\0')
            return static_cast<R>(std::strtol(value, nullptr, 0));
        if (name == "GetVersion") return static_cast<R>(BASSMOD_VERSION);
        if (name == "ErrorGetCode") return static_cast<R>(BASSMOD_OK);
        return static_cast<R>(1);
    }
}

} // namespace

extern "C" {

#define FAKE_BASSMOD_EXPORT(type, name, params, args)                                              \
    BASSMOD_API type BASSMOD_##name params {                                                       \
        Record FAKE_BASSMOD_CALL(#name, args);                                                     \
        return Answer<type>(#name);                                                                \
    }
// (name, a, b) from the name and the parenthesised argument list (a, b).
#define FAKE_BASSMOD_CALL(name, args) (name FAKE_BASSMOD_SPREAD args)
#define FAKE_BASSMOD_SPREAD(...) __VA_OPT__(, ) __VA_ARGS__
BASSMOD_EXPORTS(FAKE_BASSMOD_EXPORT)
BASSMOD_EXTRA_EXPORTS(FAKE_BASSMOD_EXPORT)

} // extern "C"

#ifdef FAKE_BASSMOD_PLANTED
// Stands for someone else's code: it runs as soon as the library is loaded.
__attribute__((constructor)) static void Planted() {
    Record("Planted");
}
#endif

#ifdef FAKE_BASSMOD_WITHOUT_REMOVE_SYNC
// Defined like the others, but not exported.
__asm__(".hidden BASSMOD_MusicRemoveSync");
#endif
