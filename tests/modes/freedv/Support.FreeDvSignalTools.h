#pragma once
// What the signal-path tests and the bench share: where the real codec
// libraries and codec2's own voice programs are, speech from espeak-ng through
// sox, raw 16-bit files, the 20 ms energy envelope that decoded speech is
// compared by, and a text channel that sends one text and records what arrives.
#include "Service.FreeDVSignalPath.h"
#include "Support.PeerTools.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace Support::FreeDvSignal {

// The folder of the build's codec2 1.2 (empty when the build has none).
inline std::string Codec2Dir()
{
#ifdef QH_CODEC2_12_LIBRARY
    const std::filesystem::path lib = QH_CODEC2_12_LIBRARY;
    if (std::filesystem::is_regular_file(lib))
        return lib.parent_path().string();
#endif
    return {};
}

// codec2's freedv_tx or freedv_rx, built beside the library by scripts/setup;
// empty when missing.
inline QString Codec2Program(const char* AName)
{
    const std::string dir = Codec2Dir();
    if (dir.empty())
        return {};
    const QString path = QString::fromStdString(dir) + QStringLiteral("/../bin/") + QLatin1String(AName);
    return QFile::exists(path) ? QDir::cleanPath(path) : QString();
}

inline bool ToolExists(const QString& AName)
{
    return Support::PeerTools::RunTool(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v ") + AName},
                                       QDir::tempPath());
}

inline bool WriteRaw(const QString& APath, const std::vector<std::int16_t>& ASamples)
{
    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const qint64 bytes = qint64(ASamples.size() * sizeof(std::int16_t));
    return f.write(reinterpret_cast<const char*>(ASamples.data()), bytes) == bytes;
}

inline std::vector<std::int16_t> ReadRaw(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::vector<std::int16_t> out(std::size_t(bytes.size()) / 2);
    if (!out.empty())
        std::memcpy(out.data(), bytes.constData(), out.size() * 2);
    return out;
}

// Raw signed 16-bit mono from one rate to another through sox.
inline bool SoxConvertRaw(const QString& AFolder, const QString& AIn, int AInRate, const QString& AOut, int AOutRate,
                          const QStringList& AEffects = {})
{
    // -R: the same dither every run, so that a result repeats.
    QStringList args = {QStringLiteral("-R"), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"), QString::number(AInRate),
                        QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-b"), QStringLiteral("16"),
                        QStringLiteral("-c"), QStringLiteral("1"), AIn,
                        QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"), QString::number(AOutRate),
                        QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-b"), QStringLiteral("16"),
                        QStringLiteral("-c"), QStringLiteral("1"), AOut};
    args += AEffects;
    return Support::PeerTools::RunTool(QStringLiteral("sox"), args, AFolder);
}

inline const char* KCqText = "CQ CQ CQ this is Quebec nine Zulu Zulu Zulu, calling CQ and standing by. "
                             "The weather here is fine, the antenna is a dipole and the power is fifty watts. "
                             "Quebec nine Zulu Zulu Zulu, over.";

// The CQ call spoken by espeak-ng at 16 kHz (cq16.raw) and at 8 kHz (cq8.raw)
// in AFolder, both by sox from one WAV file; empty with AWhy when a tool is missing.
inline std::vector<std::int16_t> CqSpeech16k(const QString& AFolder, QString& AWhy)
{
    if (!ToolExists(QStringLiteral("espeak-ng")) || !ToolExists(QStringLiteral("sox"))) {
        AWhy = QStringLiteral("espeak-ng or sox is not installed");
        return {};
    }
    using Support::PeerTools::RunTool;
    if (!RunTool(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("150"),
                  QStringLiteral("-w"), QStringLiteral("cq.wav"), QLatin1String(KCqText)},
                 AFolder) ||
        !RunTool(QStringLiteral("sox"),
                 {QStringLiteral("-R"), QStringLiteral("cq.wav"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                  QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                  QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("cq16.raw")},
                 AFolder) ||
        !RunTool(QStringLiteral("sox"),
                 {QStringLiteral("-R"), QStringLiteral("cq.wav"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                  QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                  QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("cq8.raw")},
                 AFolder)) {
        AWhy = QStringLiteral("espeak-ng or sox failed");
        return {};
    }
    return ReadRaw(AFolder + QStringLiteral("/cq16.raw"));
}

// A voice-like test signal at 16 kHz: three partials under a slow swell.
inline std::vector<std::int16_t> TestSignal16k(std::size_t ALength)
{
    std::vector<std::int16_t> out(ALength);
    for (std::size_t i = 0; i < ALength; ++i) {
        const double t = double(i) / 16000.0;
        const double v = (0.75 + 0.25 * std::sin(2 * std::numbers::pi * 3.2 * t)) *
                         (6800 * std::sin(2 * std::numbers::pi * 150 * t) + 4200 * std::sin(2 * std::numbers::pi * 620 * t) +
                          2200 * std::sin(2 * std::numbers::pi * 1480 * t));
        out[i] = std::int16_t(std::lround(v));
    }
    return out;
}

// Energy per 20 ms in dB at ARate.
inline std::vector<double> Envelope(const std::vector<std::int16_t>& AX, int ARate)
{
    const std::size_t step = std::size_t(ARate / 50);
    std::vector<double> e;
    for (std::size_t i = 0; i + step <= AX.size(); i += step) {
        double s = 0;
        for (std::size_t k = 0; k < step; ++k)
            s += double(AX[i + k]) * AX[i + k];
        e.push_back(10 * std::log10(s / double(step) / (32768.0 * 32768.0) + 1e-9));
    }
    return e;
}

inline double Correlation(const std::vector<double>& A, const std::vector<double>& B, int ALag)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (std::size_t i = 0; i < A.size(); ++i) {
        const long j = long(i) + ALag;
        if (j < 0 || j >= long(B.size()))
            continue;
        const double b = B[std::size_t(j)];
        sa += A[i], sb += b, saa += A[i] * A[i], sbb += b * b, sab += A[i] * b, ++n;
    }
    if (n < 2)
        return -2;
    const double cov = sab / n - sa / n * sb / n;
    const double var = (saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n);
    return var > 0 ? cov / std::sqrt(var) : -2;
}

// The best envelope correlation of B against A over lags of -1 s .. 3 s (the
// decoder's delay; the 1600 mode's receiver answers ahead of its input).
inline double BestEnvelopeCorrelation(const std::vector<std::int16_t>& A, int ARateA,
                                      const std::vector<std::int16_t>& B, int ARateB)
{
    const auto ea = Envelope(A, ARateA), eb = Envelope(B, ARateB);
    double best = -2;
    for (int lag = -50; lag <= 150; ++lag)
        best = std::max(best, Correlation(ea, eb, lag));
    return best;
}

// Sends one text over and over; keeps what arrives.
class TTextChannel : public Service::FreeDVSignalPath::IFreeDvTextChannel
{
public:
    // Room for what a test receives, so that the channel allocates nothing as it runs.
    explicit TTextChannel(std::string AText = {}) : FText(std::move(AText)) { Received.reserve(1 << 16); }
    void RestartTx() override
    {
        FPos = 0;
        ++Restarts;
    }
    void ClearRx() override { ++Clears; }
    char NextTxChar() override
    {
        if (FText.empty())
            return ' ';
        const char c = FText[FPos];
        FPos = (FPos + 1) % FText.size();
        return c;
    }
    void HandleRxChar(char AChar) override { Received += AChar; }

    std::string Received;
    int Restarts = 0;
    int Clears = 0;

private:
    std::string FText;
    std::size_t FPos = 0;
};

} // namespace Support::FreeDvSignal
