/*
 * Loads the SDRplay library at run time, fills the entry-point pointers from its exports, and
 * keeps a single API session open across repeated calls. EnsureSessionOpen goes through TryLoad
 * first, so a caller needs just that one step before using the pointers. The rest is free
 * functions without state: text clean-up, model names, and the LNA, bandwidth and gain tables the
 * engine consults. SdrPlayGainFor builds on SdrPlayLnaStateCount, so a change to the LNA table
 * shifts the presets too.
 */
#include "Api.SDRPlay.h"

#include "Model.Numbers.h"

#include <algorithm>

namespace Api::SDRPlay {

namespace {

// Joins prefix and name into the exported symbol, so Open is looked up as "sdrplay_api_Open".
#define QH_SDRPLAY_BIND(prefix, name, mark) FLib.Bind(#prefix #name, name);
// The leading && lets the entries chain after a literal true: true && Open != nullptr && Close !=
// nullptr and so on. O and N marks expand to nothing, so those pointers may stay null and must be
// tested before a call.
#define QH_SDRPLAY_REQ_R(name) &&name != nullptr
#define QH_SDRPLAY_REQ_O(name)
#define QH_SDRPLAY_REQ_N(name)
#define QH_SDRPLAY_REQUIRED(prefix, name, mark) QH_SDRPLAY_REQ_##mark(name)

QString NotFoundText()
{
    return QStringLiteral("libsdrplay_api.so not found (Install SDRplay RSP API v3.x)");
}

QString VersionText(float AVersion)
{
    return Model::Numbers::FormatFixed(double(AVersion), 2);
}

} // namespace

bool SdrPlayApiSearchBuilt()
{
#ifdef QH_SDRPLAY_API
    return true;
#else
    return false;
#endif
}

TSdrPlayApiLibrary::TSdrPlayApiLibrary()
    : TSdrLibraryBinding(kSdrPlayApiFileName, Api::OpenSourceSdr::DefaultLibraryDir(), false),
      FSearch(SdrPlayApiSearchBuilt())
{
}

TSdrPlayApiLibrary::TSdrPlayApiLibrary(std::string ASearchDir)
    : TSdrLibraryBinding(kSdrPlayApiFileName, std::move(ASearchDir), false), FSearch(true)
{
}

TSdrPlayApiLibrary::~TSdrPlayApiLibrary()
{
    // The session goes first because Close is a pointer into the library that the next line
    // unloads.
    CloseSession();
    FLib.Close();
}

void TSdrPlayApiLibrary::BindAll()
{
    QH_SDRPLAY_ENTRIES(QH_SDRPLAY_BIND)
}

bool TSdrPlayApiLibrary::RequiredPresent() const
{
    return true QH_SDRPLAY_ENTRIES(QH_SDRPLAY_REQUIRED);
}

bool TSdrPlayApiLibrary::TryLoad(QString& AMessage)
{
    if (!IsDllLoaded()) {
        if (!FSearch) {
            AMessage = NotFoundText();
            return false;
        }
        TSdrLibraryBinding::TryLoad();
        if (!FLib.IsOpen()) {
            AMessage = NotFoundText();
            return false;
        }
        if (!RequiredPresent()) {
            // After the unload the bound pointers would lead into unmapped code. Clearing them
            // keeps the null tests in the callers truthful.
            FLib.Close();
#define QH_SDRPLAY_CLEAR(prefix, name, mark) name = nullptr;
            QH_SDRPLAY_ENTRIES(QH_SDRPLAY_CLEAR)
#undef QH_SDRPLAY_CLEAR
            AMessage = QStringLiteral("Incompatible libsdrplay_api.so (missing v3 entry points)");
            return false;
        }
    }
    AMessage = QStringLiteral("SDRplay API loaded (") + QString::fromStdString(LoadedPath()) + QLatin1Char(')');
    return true;
}

bool TSdrPlayApiLibrary::EnsureSessionOpen(QString& AMessage)
{
    if (!TryLoad(AMessage))
        return false;
    // A second call must not open the session again; it just reports the version found the first
    // time.
    if (FApiOpen) {
        AMessage = QStringLiteral("SDRplay API v%1 Ready").arg(VersionText(FApiVersion));
        return true;
    }
    const sdrplay_api_ErrT e = Open();
    if (e != 0) {
        AMessage = QStringLiteral("sdrplay_api_Open failed: ") + ErrorToText(e) +
                   QStringLiteral(" (check SDRplay API Service)");
        return false;
    }
    FApiOpen = true;
    // Stands in when ApiVersion is not exported or returns an error.
    FApiVersion = 3.07f;
    float v = 0;
    if (ApiVersion && ApiVersion(&v) == 0)
        FApiVersion = v;
    AMessage = QStringLiteral("SDRplay API v%1 Connected").arg(VersionText(FApiVersion));
    return true;
}

void TSdrPlayApiLibrary::CloseSession()
{
    // An exception from Close is swallowed, and the flag drops either way, so a repeated call does
    // nothing.
    if (FApiOpen && Close) {
        try {
            Close();
        } catch (...) {
        }
    }
    FApiOpen = false;
}

QString TSdrPlayApiLibrary::ErrorToText(int AErr) const
{
    if (GetErrorString) {
        // A null text, or one with nothing printable left, falls through to the numbered form.
        if (const char* text = GetErrorString(AErr)) {
            const QString s = AnsiFixedToText(text, 256);
            if (!s.isEmpty())
                return s;
        }
    }
    return QStringLiteral("SDRplay Error %1").arg(AErr);
}

QString AnsiFixedToText(const char* ABytes, std::size_t AMaxLength)
{
    if (!ABytes)
        return QString();
    QString out;
    // The length is tested before the byte is read, so a field filled to its last byte is not
    // overrun.
    for (std::size_t i = 0; i < AMaxLength && ABytes[i] != 0; ++i) {
        const unsigned char c = static_cast<unsigned char>(ABytes[i]);
        if (c >= 32 && c <= 126)
            out += QLatin1Char(char(c));
    }
    return out.trimmed();
}

QString SdrPlayModelName(int AHwVer)
{
    switch (AHwVer) {
    case 1: return QStringLiteral("RSP1");
    case 2: return QStringLiteral("RSP2");
    case 3: return QStringLiteral("RSPduo");
    case 4: return QStringLiteral("RSPdx");
    case 6: return QStringLiteral("RSP1B");
    case 7: return QStringLiteral("RSPdx-R2");
    case 255: return QStringLiteral("RSP1A");
    default: return QStringLiteral("RSP (HW %1)").arg(AHwVer);
    }
}

int SdrPlayLnaStateCount(int AHwVer, std::int64_t AFreqHz)
{
    switch (AHwVer) {
    case 1:
        return 4;
    case 2:
        return AFreqHz < 420000000 ? 9 : 6;
    case 3:
    case 6:
    case 255:
        return AFreqHz < 60000000 ? 7 : 10;
    case 4:
    case 7:
        // Band limits are exclusive: 11,999,999 Hz gives 19 states, 12,000,000 Hz gives 20.
        if (AFreqHz < 12000000)
            return 19;
        if (AFreqHz < 60000000)
            return 20;
        if (AFreqHz < 250000000)
            return 27;
        return 21;
    default:
        return 9;
    }
}

int ChooseSdrPlayBandwidthKhz(double ASampleRateHz, double AViewWidthHz)
{
    // The sample rate decides first; the view width counts only below 4.5 MS/s. At 2 MS/s a
    // 200,000 Hz view is too wide for 200 and gets 300.
    if (ASampleRateHz >= 7500000)
        return 8000;
    if (ASampleRateHz >= 4500000)
        return 5000;
    if (AViewWidthHz <= 180000)
        return 200;
    if (AViewWidthHz <= 280000)
        return 300;
    if (AViewWidthHz <= 560000)
        return 600;
    return 1536;
}

TSdrPlayGainSetting SdrPlayGainFor(int AHwVer, std::int64_t ACenterHz, int AGainPreset, bool ATransmitting)
{
    // State 0 is the maximum-gain end and top the most attenuated. An RSP1A (255) at 14 MHz has n
    // = 7 and top = 6, so Balanced gives 7 / 3 = 2 and Contest Strong 7 / 2 = 3.
    const int n = std::max(1, SdrPlayLnaStateCount(AHwVer, ACenterHz));
    const int top = n - 1;
    TSdrPlayGainSetting g;
    // Transmitting overrides the preset: full attenuation, with Agc left at its default of false.
    if (ATransmitting) {
        g.LnaState = top;
        g.GainReductionDb = 59;
    } else {
        switch (AGainPreset) {
        case 0: // Auto IF AGC
            g.LnaState = std::min(top, std::max(1, n / 3));
            g.GainReductionDb = 40;
            g.Agc = true;
            break;
        case 1: // DX Max Gain
            g.LnaState = 0;
            g.GainReductionDb = 32;
            break;
        case 3: // Contest Strong
            g.LnaState = std::min(top, std::max(2, n / 2));
            g.GainReductionDb = 46;
            break;
        case 4: // Local Atten
            g.LnaState = top;
            g.GainReductionDb = 55;
            break;
        default: // Balanced
            g.LnaState = std::min(top, std::max(1, n / 3));
            g.GainReductionDb = 40;
            break;
        }
    }
    g.LnaState = std::clamp(g.LnaState, 0, top);
    g.GainReductionDb = std::clamp(g.GainReductionDb, 20, 59);
    return g;
}

} // namespace Api::SDRPlay
