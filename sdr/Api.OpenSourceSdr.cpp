/*
 * Loads the optional receiver libraries at run time and fills each binding's function pointers by
 * symbol name. TryLoad drives the sequence: libusb and global dependencies first, then the
 * library, then BindAll, then a check of the required pointers, and AfterLoad only if that passes.
 * The entry tables generate the binding and the check, so both follow the fields declared from the
 * same tables. The libusb handle is shared by all bindings in the process.
 */
#include "Api.OpenSourceSdr.h"

#include <mutex>

namespace Api::OpenSourceSdr {

namespace {

// libusb-1.0 for the life of the process: loaded once, never closed, so every
// receiver library that lists it resolves to this copy.
std::once_flag GLibUsbOnce;
Base::Library::TSharedLibrary* GLibUsb = nullptr;

#define QH_SDR_BIND(prefix, name, mark) FLib.Bind(#prefix #name, name);
// These expand to a chain after "return true", such as "&& open != nullptr"; marks O and N add
// nothing to it.
#define QH_SDR_REQ_R(name) &&name != nullptr
#define QH_SDR_REQ_RN(name) &&name != nullptr
#define QH_SDR_REQ_O(name)
#define QH_SDR_REQ_N(name)
#define QH_SDR_REQUIRED(prefix, name, mark) QH_SDR_REQ_##mark(name)

} // namespace

std::string DefaultLibraryDir()
{
    return Base::Library::ProgramDir();
}

bool EnsureLibUsbLoaded(const std::string& ABaseDir)
{
    // The first caller's folder decides where libusb is searched; a failed Open is not repeated by
    // later calls.
    std::call_once(GLibUsbOnce, [&] {
        auto* lib = new Base::Library::TSharedLibrary();
        lib->Open(Base::Library::CandidatesFor(ABaseDir, kLibUsbFileName));
        GLibUsb = lib;
    });
    return GLibUsb && GLibUsb->IsOpen();
}

// Example: a tab, "SN 01" and a blank give b = 1 and e = 6, so five characters remain. Text of
// blanks alone ends with b == e and comes back empty.
QString AnsiToTrimmedText(const char* AText)
{
    if (!AText)
        return QString();
    const QString s = QString::fromUtf8(AText);
    // Blanks and control characters at either end, as a descriptor may pad with either.
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// ---------------------------------------------------------------- shared load

TSdrLibraryBinding::TSdrLibraryBinding(std::string AFileName, std::string ABaseDir, bool ANeedsLibUsb)
    : FFileName(std::move(AFileName)), FBaseDir(std::move(ABaseDir)), FNeedsLibUsb(ANeedsLibUsb)
{
}

bool TSdrLibraryBinding::TryLoad()
{
    if (IsLoaded())
        return true;
    // Its answer does not matter: a library that needs libusb and finds none
    // fails to load by itself.
    if (FNeedsLibUsb)
        EnsureLibUsbLoaded(FBaseDir);
    // Must come before Open, so that libairspyhf finds sincos in a libm that is already loaded
    // globally.
    Base::Library::LoadGlobalForever(GlobalDependenciesOf(FFileName));
    if (!FLib.Open(Base::Library::CandidatesFor(FBaseDir, FFileName)))
        return false;
    // IsLoaded tests the pointers that BindAll fills, so binding comes first.
    BindAll();
    if (IsLoaded())
        AfterLoad();
    return IsLoaded();
}

std::string TSdrLibraryBinding::LoadFailure() const
{
    if (!FLib.IsOpen())
        return FLib.LastError().empty() ? FFileName + ": not loaded" : FLib.LastError();
    // Reached when the library opened but symbols were absent. Bind is not told the mark, so
    // optional names can be listed too.
    std::string out;
    for (const std::string& m : FLib.MissingSymbols())
        out += (out.empty() ? "missing entry points: " : ", ") + m;
    return out;
}

// ---------------------------------------------------------------- bindings

#define QH_SDR_BINDING(Class, Entries, FileName, NeedsLibUsb)                                                \
    Class::Class(std::string ABaseDir) : TSdrLibraryBinding(FileName, std::move(ABaseDir), NeedsLibUsb) {}    \
    void Class::BindAll() { Entries(QH_SDR_BIND) }                                                            \
    bool Class::RequiredPresent() const { return true Entries(QH_SDR_REQUIRED); }

// A new table entry needs no change here: its binding and, if marked R or RN, its check are
// generated.
QH_SDR_BINDING(TRtlSdrApi, QH_RTLSDR_ENTRIES, kRtlSdrFileName, true)
QH_SDR_BINDING(TAirspyHfApi, QH_AIRSPYHF_ENTRIES, kAirspyHfFileName, true)
QH_SDR_BINDING(TAirspyApi, QH_AIRSPY_ENTRIES, kAirspyFileName, true)
QH_SDR_BINDING(THackRfRxApi, QH_HACKRF_ENTRIES, kHackRfFileName, true)
QH_SDR_BINDING(TRx888SddcApi, QH_SDDC_ENTRIES, kRx888SddcFileName, true)
QH_SDR_BINDING(TSoapySdrApi, QH_SOAPYSDR_ENTRIES, kSoapySdrFileName, false)

TRtlSdrApi::~TRtlSdrApi() = default;
TAirspyHfApi::~TAirspyHfApi() = default;
TAirspyApi::~TAirspyApi() = default;
TRx888SddcApi::~TRx888SddcApi() = default;
TSoapySdrApi::~TSoapySdrApi() = default;

void THackRfRxApi::AfterLoad()
{
    // A non-zero result leaves FInitialized false although TryLoad still returns true, so
    // Initialized() has to be asked separately.
    if (!FInitialized && init && init() == 0)
        FInitialized = true;
}

THackRfRxApi::~THackRfRxApi()
{
    // exit is the bound hackrf_exit field, which hides the C function here. This body runs before
    // the base class destroys FLib.
    if (FInitialized && exit)
        exit();
    FInitialized = false;
}

} // namespace Api::OpenSourceSdr
