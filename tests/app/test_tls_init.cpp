// GnuTLS, which the engine's libcurl brings in but never calls, is left uninitialised when the
// engine loads, and the request for that reaches no program started later; a request the user
// made stands as it was.
// Usage: test_tls_init skipped|preset, with the real engine on the search path.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Check.h"
#include "binding/Bass.h"

namespace {

// 0 once GnuTLS is initialised; its "not operational" error before.
int GnutlsRandom() {
    void* gnutls = dlopen("libgnutls.so.30", RTLD_NOW | RTLD_NOLOAD);
    if (!gnutls) return 1;
    using Random = int (*)(int level, void* data, size_t length);
    auto random = reinterpret_cast<Random>(dlsym(gnutls, "gnutls_rnd"));
    unsigned char bytes[8];
    const int result = random ? random(0, bytes, sizeof bytes) : 1;
    dlclose(gnutls);
    return result;
}

constexpr int kLibraryNotOperational = -402;

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "";
    const char* kVariable = "GNUTLS_NO_IMPLICIT_INIT";
    if (which == "skipped") {
        Bass::SkipUnusedTlsInit();
        CHECK_MSG(Bass::Load(), "the engine loads");
        CHECK_MSG(std::getenv(kVariable) == nullptr, "the request is taken back after the load");
        CHECK_MSG(GnutlsRandom() == kLibraryNotOperational, "GnuTLS was not initialised");
    } else if (which == "preset") {
        setenv(kVariable, "0", 1);  // the user's own: initialise as usual
        Bass::SkipUnusedTlsInit();
        CHECK_MSG(Bass::Load(), "the engine loads");
        const char* value = std::getenv(kVariable);
        CHECK_MSG(value && std::strcmp(value, "0") == 0, "the user's value stands");
        CHECK_MSG(GnutlsRandom() == 0, "GnuTLS was initialised");
    } else {
        std::fprintf(stderr, "usage: test_tls_init skipped|preset\n");
        return 2;
    }
    if (Bass::Loaded()) CHECK_MSG(Bass::GetVersion() >> 16 == 0x0204, "the engine answers");
    return zorvi::test::Finish("test_tls_init");
}
