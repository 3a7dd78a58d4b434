/*
 * Opens the codec2 and RADE shared libraries at run time, binds their functions to pointers and
 * puts checks in front of the calls. Both TryLoad methods follow one path: build the candidate
 * paths, open the first that loads, bind the entry points, then close the library again if a
 * required one is absent. The bound pointers are shared state that Unload sets back to null, so
 * callers rely on a successful TryLoad first. The RADE call guard adds a second order: ReadStatus
 * supplies the sizes that the push and finish calls need to judge their buffers.
 */
#include "Api.FreeDV.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace Api::FreeDV {

namespace {

// The offset of foff in 1.0.5's statistics record; the fields around it keep
// their order there.
constexpr std::size_t kFoffOffset10 = 65296;
// Taken from the struct itself, so it follows a change to TFreeDvModemStats, while the offset for
// 1.0.5 is a fixed number that does not.
constexpr std::size_t kFoffOffset12 = offsetof(TFreeDvModemStats, foff);

// A text of blanks only becomes empty, so a custom folder entered as spaces counts as not set.
std::string Trimmed(const std::string& AText)
{
    const char* blanks = " \t\r\n\v\f";
    const std::size_t b = AText.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    const std::size_t e = AText.find_last_not_of(blanks);
    // Both positions are inclusive, hence the + 1: " ab " gives b = 1 and e = 2, so two characters
    // are kept.
    return AText.substr(b, e - b + 1);
}

std::string StripTrailingSlashes(std::string ADir)
{
    // The size test keeps the root: "/opt/app//" becomes "/opt/app", but "/" stays "/".
    while (ADir.size() > 1 && ADir.back() == '/')
        ADir.pop_back();
    return ADir;
}

std::string Join(const std::string& ADir, const std::string& AFileName)
{
    // An empty folder must not yield "/name", which would point into the root folder.
    if (ADir.empty())
        return {};
    return ADir.back() == '/' ? ADir + AFileName : ADir + "/" + AFileName;
}

// The folder one level above ADir (no trailing '/'), empty when there is none.
std::string ParentOf(const std::string& ADir)
{
    if (ADir.empty() || ADir == "/")
        return {};
    const std::size_t slash = ADir.rfind('/');
    // A relative name without a slash has no folder above it that could be named.
    if (slash == std::string::npos)
        return {};
    // "/opt/app" gives "/opt". For "/opt" the slash is at 0 and the substring would be empty, so
    // the root is returned by name.
    return slash == 0 ? std::string("/") : ADir.substr(0, slash);
}

// Joins texts (GCC 12 warns wrongly about chains of operator+ on temporaries).
std::string Concat(std::initializer_list<std::string_view> AParts)
{
    std::string out;
    for (std::string_view p : AParts)
        out.append(p);
    return out;
}

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// There is no range check: the caller keeps AOffset + sizeof(T) within the record.
template <class T>
T ReadAt(const unsigned char* ABase, std::size_t AOffset)
{
    T v;
    std::memcpy(&v, ABase + AOffset, sizeof v);
    return v;
}

// Walks the candidates of each file name in turn; the first that loads wins.
bool OpenFirst(Base::Library::TSharedLibrary& ALib, const std::vector<const char*>& AFileNames,
               const std::string& ACustomDir, const std::string& AProgramDir, std::string& ALoadedName,
               bool ASystemSearch = true)
{
    // The file name outranks the folder: a second name is tried only after every place for the
    // first has failed. ALoadedName is set on success only.
    for (const char* name : AFileNames) {
        std::vector<std::string> paths = BuildLibrarySearchPaths(name, ACustomDir, AProgramDir);
        // Relies on BuildLibrarySearchPaths putting the bare name last; another order there would
        // drop the wrong candidate here.
        if (!ASystemSearch)
            paths.pop_back(); // the bare soname, the loader's own search
        if (ALib.Open(paths)) {
            ALoadedName = name;
            return true;
        }
    }
    return false;
}

std::string ProgramDirOr(const std::string& AProgramDir)
{
    return AProgramDir.empty() ? Base::Library::ProgramDir() : AProgramDir;
}

} // namespace

// The order is the priority. With no custom folder and the program in "/opt/app/bin", the named
// candidates are "/opt/app/bin/x", "/opt/app/x", "/opt/x" and finally plain "x". Places without a
// folder stay in the list as empty strings, so its length is fixed at eight.
std::vector<std::string> BuildLibrarySearchPaths(const std::string& AFileName, const std::string& ACustomDir,
                                                 const std::string& AProgramDir)
{
    const std::string custom = Trimmed(ACustomDir);
    const std::string program = StripTrailingSlashes(AProgramDir);
    const std::string parent = ParentOf(program);
    const std::string grandparent = ParentOf(parent);
    return {
        custom.empty() ? std::string() : Join(custom, AFileName),
        Join(program, AFileName),
        std::string(), // the vendor subfolder of the program folder: none here
        Join(parent, AFileName),
        Join(grandparent, AFileName),
        std::string(), // the vendor subfolder of the grandparent: none here
        std::string(), // the working folder: never searched
        AFileName,
    };
}

std::vector<std::string> BuildLibrarySearchPaths(const std::string& AFileName, const std::string& ACustomDir)
{
    return BuildLibrarySearchPaths(AFileName, ACustomDir, Base::Library::ProgramDir());
}

// ---------------------------------------------------------------- codec2

TCodec2ApiLibrary::TCodec2ApiLibrary(std::string ACustomSearchDir, std::string AProgramDir)
    : FCustomSearchDir(std::move(ACustomSearchDir)), FProgramDir(std::move(AProgramDir))
{
}

TCodec2ApiLibrary::~TCodec2ApiLibrary()
{
    Unload();
}

// When a library is already loaded, nothing is searched again and only the message is renewed.
// AMessage is set on success and failure alike.
bool TCodec2ApiLibrary::TryLoad(std::string& AMessage)
{
    if (IsLoaded()) {
        AMessage = Concat({"Codec2 API ready (", LoadedPath(), ")"});
        return true;
    }
    std::string name;
    if (!OpenFirst(FLib, {kCodec2FileName, kCodec2FallbackFileName}, FCustomSearchDir, ProgramDirOr(FProgramDir),
                   name, FSystemSearch)) {
        AMessage = Concat({kCodec2FileName, " not found."});
        return false;
    }
    BindAll();
    // A library that opened but lacks a required function is closed at once, so no half-usable set
    // of pointers stays behind. Optional pointers may still be null after success, so their users
    // test them.
    if (!HasRequired()) {
        Unload();
        AMessage = Concat({"Incompatible ", name, " (missing required FreeDV API symbols)."});
        return false;
    }
    // 0 means that the library does not report a version.
    FVersion = GetVersion ? GetVersion() : 0;
    AMessage = Concat({"Codec2 FreeDV API loaded (", LoadedPath(), ")"});
    return true;
}

// The pointers are cleared together with the closing, since they would otherwise lead into code
// that may no longer be mapped. Copies of them held elsewhere must not be called afterwards.
void TCodec2ApiLibrary::Unload() noexcept
{
    FLib.Close();
    ClearAll();
    FVersion = 0;
}

bool TCodec2ApiLibrary::HasRawDataSupport() const
{
    return IsLoaded() && RawDataTx && RawDataRx && RawDataPreambleTx && RawDataPostambleTx && GenCrc16 &&
           GetBitsPerModemFrame;
}

// The library writes the record in its own layout, so the offsets and the buffer size hold only
// for versions whose layout is known.
bool TCodec2ApiLibrary::HasKnownStatsLayout() const
{
    return FVersion == kCodec2Version12 || FVersion == kCodec2Version10;
}

// AOut is zeroed before the checks, so a refused call leaves no earlier reading in it. The buffer
// is one per object, shared by all handles and written despite the const, so two threads must not
// call this on the same object at once.
bool TCodec2ApiLibrary::ReadExtendedStats(TFreeDvHandle AHandle, TFreeDvStatsReading& AOut) const
{
    AOut = {};
    FStatsFilled = false;
    if (!IsLoaded() || !GetExtendedStats || !AHandle || !HasKnownStatsLayout())
        return false;
    // As large as the larger layout, kept (the modem reads it every frame), and
    // zeroed before each call.
    if (!FStats)
        FStats = std::make_unique<TFreeDvModemStats>();
    // Without this, a field the library leaves alone would show the value from the previous call.
    std::memset(FStats.get(), 0, sizeof(TFreeDvModemStats));
    GetExtendedStats(AHandle, FStats.get());
    FStatsFilled = true;
    const auto* raw = reinterpret_cast<const unsigned char*>(FStats.get());
    // The first two fields sit at the same place in both layouts; the other four are found
    // relative to foff. With foff at 65296, sync is read at 65292, the receive timing at 65300 and
    // the clock offset at 65304.
    const std::size_t foff = FVersion == kCodec2Version12 ? kFoffOffset12 : kFoffOffset10;
    AOut.Nc = ReadAt<std::int32_t>(raw, 0);
    AOut.SnrEst = ReadAt<float>(raw, 4);
    AOut.Sync = ReadAt<std::int32_t>(raw, foff - 4);
    AOut.Foff = ReadAt<float>(raw, foff);
    AOut.RxTiming = ReadAt<float>(raw, foff + 4);
    AOut.ClockOffset = ReadAt<float>(raw, foff + 8);
    return true;
}

// Only the version 12 layout matches the struct field by field, so for the other one the caller
// gets null and uses the reading instead. The record belongs to this object and the next
// ReadExtendedStats overwrites it.
const TFreeDvModemStats* TCodec2ApiLibrary::LastExtendedStatsRecord() const
{
    return FStats && FStatsFilled && FVersion == kCodec2Version12 ? FStats.get() : nullptr;
}

bool TCodec2ApiLibrary::ReadVoiceSizes(TFreeDvHandle AHandle, TFreeDvVoiceSizes& AOut, std::string& AWhy) const
{
    AOut = {};
    if (!IsLoaded() || !AHandle) {
        AWhy = "Codec2 mode is not open.";
        return false;
    }
    // Without the maximums a caller could not size its buffers, so their absence is a refusal and
    // not replaced by a guess.
    if (!GetNMaxSpeechSamples || !GetNMaxModemSamples) {
        AWhy = "This codec2 build does not report its maximum frame sizes.";
        return false;
    }
    AOut.SpeechSamples = GetNSpeechSamples(AHandle);
    AOut.MaxSpeechSamples = GetNMaxSpeechSamples(AHandle);
    AOut.NomModemSamples = GetNNomModemSamples(AHandle);
    AOut.MaxModemSamples = GetNMaxModemSamples(AHandle);
    // A maximum below its own nominal size is refused: 320 speech samples with a maximum of 160
    // would lead to a buffer too small for one frame.
    if (AOut.SpeechSamples < 1 || AOut.NomModemSamples < 1 || AOut.MaxSpeechSamples < AOut.SpeechSamples ||
        AOut.MaxModemSamples < AOut.NomModemSamples) {
        AWhy = "Codec2 reported unusable frame sizes.";
        AOut = {};
        return false;
    }
    AWhy.clear();
    return true;
}

// These macros are applied to each row of an entry point table, so binding, clearing and checking
// cannot drift apart when a row is added.
#define QH_FREEDV_BIND(field, name, type, need) FLib.Bind(name, field);
#define QH_FREEDV_CLEAR(field, name, type, need) field = nullptr;
#define QH_FREEDV_NEED_R(field) &&field != nullptr
#define QH_FREEDV_NEED_W(field)
#define QH_FREEDV_NEED_O(field)
// The row's need letter picks the macro: R adds "&& field != nullptr", W and O add nothing. A
// letter without such a macro does not compile.
#define QH_FREEDV_REQUIRED(field, name, type, need) QH_FREEDV_NEED_##need(field)

// The outcome of each Bind is not looked at here; HasRequired judges the pointers afterwards.
void TCodec2ApiLibrary::BindAll()
{
    QH_CODEC2_ENTRY_POINTS(QH_FREEDV_BIND)
}

void TCodec2ApiLibrary::ClearAll() noexcept
{
    QH_CODEC2_ENTRY_POINTS(QH_FREEDV_CLEAR)
}

bool TCodec2ApiLibrary::HasRequired() const
{
    // No operator is missing after IsLoaded(): each required row brings its own leading &&.
    return IsLoaded() QH_CODEC2_ENTRY_POINTS(QH_FREEDV_REQUIRED);
}

// ---------------------------------------------------------------- RADE

TRadeApiLibrary::TRadeApiLibrary(std::string ACustomSearchDir, std::string AProgramDir)
    : FCustomSearchDir(std::move(ACustomSearchDir)), FProgramDir(std::move(AProgramDir))
{
}

// Sessions have to be destroyed before this, because TRadeCallGuard::Destroy refuses once the
// library is unloaded.
TRadeApiLibrary::~TRadeApiLibrary()
{
    Unload();
}

// Same sequence as for codec2, but with a single file name, the loader's own search always
// included and no version to read.
bool TRadeApiLibrary::TryLoad(std::string& AMessage)
{
    if (IsLoaded()) {
        AMessage = Concat({"RADE API ready (", LoadedPath(), ")"});
        return true;
    }
    std::string name;
    if (!OpenFirst(FLib, {kRadeFileName}, FCustomSearchDir, ProgramDirOr(FProgramDir), name)) {
        AMessage = Concat({kRadeFileName, " not found."});
        return false;
    }
    BindAll();
    if (!HasRequired()) {
        Unload();
        AMessage = Concat({"Incompatible ", name, " (missing required RADE bridge symbols)."});
        return false;
    }
    AMessage = Concat({"FreeDV RADE API loaded (", LoadedPath(), ")"});
    return true;
}

void TRadeApiLibrary::Unload() noexcept
{
    FLib.Close();
    ClearAll();
}

void TRadeApiLibrary::BindAll()
{
    QH_RADE_ENTRY_POINTS(QH_FREEDV_BIND)
}

void TRadeApiLibrary::ClearAll() noexcept
{
    QH_RADE_ENTRY_POINTS(QH_FREEDV_CLEAR)
}

bool TRadeApiLibrary::HasRequired() const
{
    return IsLoaded() QH_RADE_ENTRY_POINTS(QH_FREEDV_REQUIRED);
}

#undef QH_FREEDV_BIND
#undef QH_FREEDV_CLEAR
#undef QH_FREEDV_NEED_R
#undef QH_FREEDV_NEED_W
#undef QH_FREEDV_NEED_O
#undef QH_FREEDV_REQUIRED

// ---------------------------------------------------------------- RADE call guard

namespace {

// A zeroed status, as ReadStatus leaves it on refusal, fails here, so the minimum capacities
// become 0 and the push and finish calls refuse. n_modem_eoo alone may be 0, and modem_rate_hz
// must be positive because it is a divisor.
bool SizesUsable(const TQmRadeStatus& S)
{
    return S.n_modem_tx > 0 && S.n_modem_eoo >= 0 && S.speech_rate_hz > 0 && S.modem_rate_hz > 0 &&
           S.n_speech_16k > 0;
}

// ACount samples readable at AData (span of them); null only with no samples.
template <class T>
bool CountFits(std::span<T> ABuf, int ACount)
{
    if (ACount < 0 || std::size_t(ACount) > ABuf.size())
        return false;
    return ACount == 0 || ABuf.data() != nullptr;
}

} // namespace

int TRadeCallGuard::MinTxPushCapacity(const TQmRadeStatus& ASizes)
{
    return SizesUsable(ASizes) ? ASizes.n_modem_tx : 0;
}

// Finishing needs room for a modem frame plus the n_modem_eoo samples: sizes of 960 and 1152 ask
// for 2112.
int TRadeCallGuard::MinTxFinishCapacity(const TQmRadeStatus& ASizes)
{
    return SizesUsable(ASizes) ? ASizes.n_modem_tx + ASizes.n_modem_eoo : 0;
}

int TRadeCallGuard::MinRxPushCapacity(const TQmRadeStatus& ASizes)
{
    if (!SizesUsable(ASizes))
        return 0;
    // The speech of one modem frame, which the session decodes in one piece.
    const long long n = (long long)ASizes.n_modem_tx * ASizes.speech_rate_hz / ASizes.modem_rate_hz;
    // With 960 modem samples at 8000 Hz and speech at 16000 Hz, n is 1920. The product is formed
    // in 64 bits because it can exceed an int, and the upper bound keeps the cast back within
    // range.
    return n > 0 && n < (1LL << 30) ? int(n) : 0;
}

// The caller owns the session and ends it with Destroy while the library is still loaded.
TQmRadeSession* TRadeCallGuard::Create(std::int32_t AFlags) const
{
    if (!FApi.IsLoaded() || !FApi.CreateSession)
        return nullptr;
    return FApi.CreateSession(AFlags);
}

// Setting the caller's pointer to null makes a second call return false instead of freeing the
// session twice. Other copies of the pointer are not reached.
bool TRadeCallGuard::Destroy(TQmRadeSession*& ASession) const
{
    if (!FApi.IsLoaded() || !FApi.DestroySession || !ASession)
        return false;
    FApi.DestroySession(ASession);
    ASession = nullptr;
    return true;
}

// True says only that the library was asked; whether the sizes are usable is decided in the
// capacity functions.
bool TRadeCallGuard::ReadStatus(TQmRadeSession* ASession, TQmRadeStatus& AOut) const
{
    AOut = {};
    if (!FApi.IsLoaded() || !FApi.GetStatus || !ASession)
        return false;
    FApi.GetStatus(ASession, &AOut);
    return true;
}

bool TRadeCallGuard::SetTxCallsign(TQmRadeSession* ASession, const std::string& ACallsign) const
{
    if (!FApi.IsLoaded() || !FApi.SetTxCallsign || !ASession)
        return false;
    return FApi.SetTxCallsign(ASession, ACallsign.c_str()) == 1;
}

bool TRadeCallGuard::TxReset(TQmRadeSession* ASession) const
{
    if (!FApi.IsLoaded() || !FApi.TxReset || !ASession)
        return false;
    FApi.TxReset(ASession);
    return true;
}

bool TRadeCallGuard::RxReset(TQmRadeSession* ASession) const
{
    if (!FApi.IsLoaded() || !FApi.RxReset || !ASession)
        return false;
    FApi.RxReset(ASession);
    return true;
}

// ASizes must come from ReadStatus on this same session. ACapacity has to cover the minimum and
// also fit the span: with a minimum of 960, a capacity of 2000 over a span of 1500 is refused.
bool TRadeCallGuard::TxPushSpeech(TQmRadeSession* ASession, const TQmRadeStatus& ASizes,
                                  std::span<const std::int16_t> ASpeech, int ACount,
                                  std::span<std::int16_t> AModemOut, int ACapacity, int& AWritten) const
{
    AWritten = 0;
    const int need = MinTxPushCapacity(ASizes);
    if (!FApi.IsLoaded() || !FApi.TxPushSpeech || !ASession || need < 1 || !CountFits(ASpeech, ACount) ||
        !AModemOut.data() || ACapacity < need || std::size_t(ACapacity) > AModemOut.size())
        return false;
    const int n = FApi.TxPushSpeech(ASession, ASpeech.data(), ACount, AModemOut.data(), ACapacity);
    // A count outside 0 to ACapacity is treated as failure, so the caller never reads beyond its
    // buffer on the strength of AWritten.
    if (n < 0 || n > ACapacity)
        return false;
    AWritten = n;
    return true;
}

bool TRadeCallGuard::TxFinishOver(TQmRadeSession* ASession, const TQmRadeStatus& ASizes,
                                  std::span<std::int16_t> AModemOut, int ACapacity, int& AWritten) const
{
    AWritten = 0;
    const int need = MinTxFinishCapacity(ASizes);
    if (!FApi.IsLoaded() || !FApi.TxFinishOver || !ASession || need < 1 || !AModemOut.data() ||
        ACapacity < need || std::size_t(ACapacity) > AModemOut.size())
        return false;
    const int n = FApi.TxFinishOver(ASession, AModemOut.data(), ACapacity);
    if (n < 0 || n > ACapacity)
        return false;
    AWritten = n;
    return true;
}

bool TRadeCallGuard::RxPushModem(TQmRadeSession* ASession, const TQmRadeStatus& ASizes,
                                 std::span<const std::int16_t> AModem, int ACount,
                                 std::span<std::int16_t> ASpeechOut, int ACapacity, std::span<char> ACallOut,
                                 int ACallCapacity, int& AWritten) const
{
    AWritten = 0;
    const int need = MinRxPushCapacity(ASizes);
    if (!FApi.IsLoaded() || !FApi.RxPushModem || !ASession || need < 1 || !CountFits(AModem, ACount) ||
        !ASpeechOut.data() || ACapacity < need || std::size_t(ACapacity) > ASpeechOut.size())
        return false;
    // The callsign buffer is optional: capacity 0 is accepted and the library then receives a null
    // pointer. A larger capacity needs a real buffer of at least that size.
    if (ACallCapacity < 0 || std::size_t(ACallCapacity) > ACallOut.size() ||
        (ACallCapacity > 0 && !ACallOut.data()))
        return false;
    char* call = ACallCapacity > 0 ? ACallOut.data() : nullptr;
    const int n = FApi.RxPushModem(ASession, AModem.data(), ACount, ASpeechOut.data(), ACapacity, call,
                                   ACallCapacity);
    if (n < 0 || n > ACapacity)
        return false;
    // Counts speech samples only; nothing here reports whether a callsign was written.
    AWritten = n;
    return true;
}

} // namespace Api::FreeDV
