#pragma once
// The file names of the optional receiver libraries and what each needs loaded
// ahead of it. Plain constants without Qt, so a test program that links nothing
// else (no libm) can load a library exactly as the bindings do.
#include <string>
#include <vector>

namespace Api::OpenSourceSdr {

// Debian's sonames, and our own library's build output.
inline const char* const kRtlSdrFileName = "librtlsdr.so.0";
inline const char* const kAirspyHfFileName = "libairspyhf.so.1";
inline const char* const kAirspyFileName = "libairspy.so.0";
inline const char* const kHackRfFileName = "libhackrf.so.0";
inline const char* const kRx888SddcFileName = "libquillhaven_sddc.so";
inline const char* const kSoapySdrFileName = "libSoapySDR.so.0.8";
inline const char* const kLibUsbFileName = "libusb-1.0.so.0";

// Loaded globally before the library itself. libairspyhf.so.1 calls sincos but
// does not list libm among its dependencies, so it fails to load in a process
// that has not loaded libm by chance.
inline std::vector<std::string> GlobalDependenciesOf(const std::string& AFileName)
{
    if (AFileName == kAirspyHfFileName)
        return {"libm.so.6"};
    return {};
}

} // namespace Api::OpenSourceSdr
