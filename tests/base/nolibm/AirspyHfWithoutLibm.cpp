// libairspyhf.so.1 calls libm's sincos without listing libm among its
// dependencies, so it loads only in a process that happens to have libm. This
// program has none (C++ runtime linked statically, nothing else but libc) and
// loads it the way the receiver bindings do: their global dependencies first, then
// the library by its soname. Exit status 0 when that works.
#include "Api.OpenSourceSdr.Names.h"
#include "Base.Library.h"

#include <dlfcn.h>

#include <cstdio>

int main()
{
    if (::dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD)) {
        std::printf("FAIL: libm is already loaded, the check would prove nothing\n");
        return 1;
    }
    // The hazard itself: a plain load fails here. Only noted, in case Debian's
    // library one day lists libm.
    if (void* plain = ::dlopen(Api::OpenSourceSdr::kAirspyHfFileName, RTLD_NOW | RTLD_LOCAL)) {
        std::printf("note: %s loads without libm here\n", Api::OpenSourceSdr::kAirspyHfFileName);
        ::dlclose(plain);
    } else {
        std::printf("plain load fails as expected: %s\n", ::dlerror());
    }
    const std::string name = Api::OpenSourceSdr::kAirspyHfFileName;
    if (!Base::Library::LoadGlobalForever(Api::OpenSourceSdr::GlobalDependenciesOf(name))) {
        std::printf("FAIL: the global dependencies did not load\n");
        return 1;
    }
    Base::Library::TSharedLibrary lib;
    if (!lib.Open(Base::Library::CandidatesFor(std::string(), name))) {
        std::printf("FAIL: %s\n", lib.LastError().c_str());
        return 1;
    }
    int (*list)(uint64_t*, int) = nullptr;
    if (!lib.Bind("airspyhf_list_devices", list)) {
        std::printf("FAIL: airspyhf_list_devices missing\n");
        return 1;
    }
    std::printf("PASS: %s loaded, %d devices\n", lib.Path().c_str(), list(nullptr, 0));
    return 0;
}
