#pragma once
// The run-time binding of the SDRplay API v3 library (libsdrplay_api.so), the API
// session, and the small tables the engine needs about RSP models. The library is
// the vendor's, closed and not packaged for Debian; it is never linked. The
// records it is called with are our own declarations (Api.SDRPlay.Records.h), so
// the program looks for the library by its real name only in a build made with
// QH_SDRPLAY_API; otherwise TryLoad answers "not found" without searching and no
// SDRplay device is ever listed. The tests load a stand-in of the same name from a
// folder of their own.
//
// Threads: every operation here runs on the main thread; the bound entry points
// are then also called from the API's own threads (the engine's event callback
// acknowledges an overload with Update).
#include "Api.OpenSourceSdr.h"
#include "Api.SDRPlay.Records.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Api::SDRPlay {

inline const char* const kSdrPlayApiFileName = "libsdrplay_api.so";
// Whether this build's program searches for the vendor library at all.
bool SdrPlayApiSearchBuilt();

// Update reasons (first word) and extended reasons (second word).
inline constexpr int kSdrPlayUpdateDevFs = 0x1;
inline constexpr int kSdrPlayUpdateDevPpm = 0x2;
inline constexpr int kSdrPlayUpdateRsp1aBiasT = 0x10;
inline constexpr int kSdrPlayUpdateRsp2BiasT = 0x80;
inline constexpr int kSdrPlayUpdateRsp2Antenna = 0x300; // antenna and AM port together
inline constexpr int kSdrPlayUpdateTunerGain = 0x8000;
inline constexpr int kSdrPlayUpdateTunerRf = 0x20000;
inline constexpr int kSdrPlayUpdateTunerBw = 0x40000;
inline constexpr int kSdrPlayUpdateCtrlAgc = 0x01000000;
inline constexpr int kSdrPlayUpdateCtrlOverloadAck = 0x04000000;
inline constexpr int kSdrPlayUpdateRspDuoBiasT = 0x08000000;
inline constexpr int kSdrPlayUpdateRspDuoAmPort = 0x10000000;
inline constexpr int kSdrPlayUpdateExtRspDxBiasT = 0x2;
inline constexpr int kSdrPlayUpdateExtRspDxAntenna = 0x4;

inline constexpr int kSdrPlayEventGainChange = 0;
inline constexpr int kSdrPlayEventPowerOverloadChange = 1;
inline constexpr int kSdrPlayOverloadDetected = 0;

inline constexpr int kSdrPlayMaxDevices = 16;

// Each entry: X(prefix, name, mark); R required, O optional, N bound but never
// called.
#define QH_SDRPLAY_ENTRIES(X)                                                                                \
    X(sdrplay_api_, Open, R) X(sdrplay_api_, Close, R) X(sdrplay_api_, ApiVersion, O)                          \
    X(sdrplay_api_, LockDeviceApi, O) X(sdrplay_api_, UnlockDeviceApi, O) X(sdrplay_api_, GetDevices, R)        \
    X(sdrplay_api_, SelectDevice, R) X(sdrplay_api_, ReleaseDevice, O) X(sdrplay_api_, GetErrorString, O)       \
    X(sdrplay_api_, GetLastError, N) X(sdrplay_api_, DebugEnable, N) X(sdrplay_api_, GetDeviceParams, R)        \
    X(sdrplay_api_, Init, R) X(sdrplay_api_, Uninit, R) X(sdrplay_api_, Update, R)

#define QH_SDRPLAY_FIELD(prefix, name, mark) decltype(&prefix##name) name = nullptr;

class TSdrPlayApiLibrary final : public Api::OpenSourceSdr::TSdrLibraryBinding
{
public:
    // The program's binding: its own folder, then the system's search, and only
    // when this build searches at all.
    TSdrPlayApiLibrary();
    // A binding that searches ASearchDir first, then the system's search (tests).
    explicit TSdrPlayApiLibrary(std::string ASearchDir);
    // Closes the session, then unloads.
    ~TSdrPlayApiLibrary() override;

    bool IsDllLoaded() const { return FLib.IsOpen(); }
    bool IsApiOpen() const { return FApiOpen; }
    float DetectedApiVersion() const { return FApiVersion; }

    // Finds, loads and binds the library; a library lacking an entry point the
    // engine cannot do without is unloaded at once.
    bool TryLoad(QString& AMessage);
    // TryLoad, then opens the session once.
    bool EnsureSessionOpen(QString& AMessage);
    void CloseSession();
    // The library's text for an error, else "SDRplay Error %d".
    QString ErrorToText(int AErr) const;

    QH_SDRPLAY_ENTRIES(QH_SDRPLAY_FIELD)

private:
    void BindAll() override;
    bool RequiredPresent() const override;

    bool FSearch;
    bool FApiOpen = false;
    float FApiVersion = 0;
};

#undef QH_SDRPLAY_FIELD

// Printable ASCII (32..126) of at most AMaxLength bytes, stopping at the first
// zero byte, trimmed; for the API's error strings and the devices' serials.
QString AnsiFixedToText(const char* ABytes, std::size_t AMaxLength);

// The model name of an RSP hardware version ("RSP (HW %d)" for an unknown one).
QString SdrPlayModelName(int AHwVer);
// The number of LNA states of the model at AFreqHz.
int SdrPlayLnaStateCount(int AHwVer, std::int64_t AFreqHz);
// The IF bandwidth (bwType, kHz) for a sample rate and view width.
int ChooseSdrPlayBandwidthKhz(double ASampleRateHz, double AViewWidthHz);

// What the gain set-up writes for a preset (the ordinal of TSdrGainPreset).
struct TSdrPlayGainSetting
{
    int LnaState = 0;
    int GainReductionDb = 40;
    bool Agc = false;
};
TSdrPlayGainSetting SdrPlayGainFor(int AHwVer, std::int64_t ACenterHz, int AGainPreset, bool ATransmitting);

} // namespace Api::SDRPlay
