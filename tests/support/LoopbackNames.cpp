// For the checker's tests, loaded into it with LD_PRELOAD: the names of the Russian Federation's
// zone (".xn--p1ai", as a name in Cyrillic ".рф" goes to the resolver in its ASCII form) are
// found at 127.0.0.1, so that a donor with a Cyrillic name is read from loopback. Any other
// name, and one not in ASCII (which no resolver knows), goes as it would.
#include <dlfcn.h>
#include <netdb.h>

#include <cstring>

namespace {

using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) {
    static const auto real = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    constexpr char zone[] = ".xn--p1ai";
    constexpr std::size_t zoneLength = sizeof zone - 1;
    const std::size_t length = node ? std::strlen(node) : 0;
    if (length > zoneLength && std::strcmp(node + length - zoneLength, zone) == 0) {
        addrinfo v4 = hints ? *hints : addrinfo{};
        v4.ai_family = AF_INET;
        v4.ai_flags |= AI_NUMERICHOST;
        return real("127.0.0.1", service, &v4, res);
    }
    return real(node, service, hints, res);
}
