#include "net/CurlCalls.h"

#include <dlfcn.h>

namespace veldorik::curl {
namespace {

// A function of libcurl: the one of the libcurl the program was linked with, else (a program
// that loads libcurl late) the one of libcurl.so.4, loaded here as the stand-ins load it.
template <typename Function>
Function find(const char* name) {
    void* fn = ::dlsym(RTLD_DEFAULT, name);
    if (!fn) {
        static void* const library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        fn = library ? ::dlsym(library, name) : nullptr;
    }
    return reinterpret_cast<Function>(fn);
}

}  // namespace

const Variadic& variadic() {
    static const Variadic found = {find<EasySetopt>("curl_easy_setopt"),
                                   find<EasyGetinfo>("curl_easy_getinfo"),
                                   find<MultiSetopt>("curl_multi_setopt")};
    return found;
}

}  // namespace veldorik::curl
