// The CW decoder against CW made by an independent program: ebook2cw keys the
// text, sox converts it and makes white noise with a fixed seed, mixed here at a
// stated SNR (in 2500 Hz).
#include "Service.CWModem.h"
#include "Support.PeerTools.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

using Service::CWModem::TCwModemService;

namespace {

using Support::PeerTools::EditDistance;
using Support::PeerTools::ReadWav;
using Support::PeerTools::RunTool;
using Support::PeerTools::SoxStat;

// A text keyed by ebook2cw at APitchHz after ALeadSeconds of silence, with
// sox's white noise (fixed seed) at ASnrDb in 2500 Hz: the tone's key-down power
// and the noise's RMS are both measured in the files. Empty when a tool is
// missing or failed (AWhy says which).
std::vector<std::int16_t> PeerCw(const QString& AText, int AWpm, int AFarnsworth, int APitchHz, double ASnrDb,
                                 double ALeadSeconds, QString& AWhy, double ANoiseSeconds = 0)
{
    const QString ebook = QStandardPaths::findExecutable(QStringLiteral("ebook2cw"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (ebook.isEmpty() || sox.isEmpty()) {
        AWhy = QStringLiteral("ebook2cw and sox are needed (scripts/debian-packages.txt)");
        return {};
    }
    QTemporaryDir dir;
    std::vector<std::int16_t> tone;
    if (!AText.isEmpty()) {
        QStringList args{"-p", "-w", QString::number(AWpm), "-f", QString::number(APitchHz), "-s", "16000", "-O", "-o", "x"};
        if (AFarnsworth > 0)
            args << "-e" << QString::number(AFarnsworth);
        if (!RunTool(ebook, args, dir.path(), nullptr, AText.toLatin1() + "\n") ||
            !RunTool(sox, {"x0000.ogg", "-b", "16", "-c", "1", "-r", "16000", "x.wav", "pad", QString::number(ALeadSeconds), "0.5"},
                     dir.path())) {
            AWhy = QStringLiteral("ebook2cw or sox failed");
            return {};
        }
        tone = ReadWav(dir.filePath(QStringLiteral("x.wav")));
    } else {
        tone.assign(std::size_t(ANoiseSeconds * 16000), 0);
    }
    // The tone at a level that leaves the noise room; its key-down power from
    // the 2 ms windows that reach its crest.
    int peak = 1;
    for (std::int16_t v : tone)
        peak = std::max(peak, std::abs(int(v)));
    const double scale = AText.isEmpty() ? 0.0 : 2000.0 / peak;
    double tonePower = 2000.0 * 2000.0 / 2; // for noise alone: the level of such a tone
    if (!AText.isEmpty()) {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t at = 0; at + 32 <= tone.size(); at += 32) {
            int crest = 0;
            double sq = 0;
            for (std::size_t i = at; i < at + 32; ++i) {
                crest = std::max(crest, std::abs(int(tone[i])));
                sq += std::pow(tone[i] * scale, 2);
            }
            if (crest >= 0.95 * peak) {
                sum += sq;
                n += 32;
            }
        }
        tonePower = sum / double(std::max<std::size_t>(1, n));
    }
    const double seconds = double(tone.size()) / 16000 + 1;
    QString stat;
    if (!RunTool(sox, {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", "n.wav", "synth", QString::number(seconds),
                       "whitenoise", "vol", "0.5"},
                 dir.path()) ||
        !RunTool(sox, {"n.wav", "-n", "stat"}, dir.path(), &stat)) {
        AWhy = QStringLiteral("sox failed");
        return {};
    }
    const double rms = SoxStat(stat, "RMS     amplitude") * 32768;
    const std::vector<std::int16_t> noise = ReadWav(dir.filePath(QStringLiteral("n.wav")));
    if (!(rms > 0) || noise.size() < tone.size()) {
        AWhy = QStringLiteral("no noise: ") + stat;
        return {};
    }
    const double wantRms = std::sqrt(tonePower / std::pow(10.0, ASnrDb / 10) * 8000.0 / 2500.0);
    std::vector<std::int16_t> out(tone.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::int16_t(std::clamp(std::lround(tone[i] * scale + noise[i] * wantRms / rms), -32767L, 32767L));
    return out;
}

// What a fresh decoder (default settings but the tuned pitch) copies.
QString Decode(const std::vector<std::int16_t>& APcm, int ATunedHz = 650, int AStartWpm = 20)
{
    TCwModemService modem;
    modem.SynchronousCallbacks = true;
    auto settings = modem.GetSettings();
    settings.TargetPitchHz = ATunedHz;
    settings.ManualRxWpm = AStartWpm;
    modem.ApplySettings(settings);
    modem.ResetDecoderAdaptation();
    QString decoded;
    modem.OnDecodedText = [&](const QString& A) { decoded += A; };
    for (std::size_t at = 0; at < APcm.size(); at += 512)
        modem.IngestRxPcmSamples(APcm.data() + at, int(std::min<std::size_t>(512, APcm.size() - at)));
    modem.FlushPendingCharacter();
    return decoded.simplified();
}

struct TPeerCase
{
    int Wpm;
    int Farnsworth; // 0: none
    int StartWpm;   // the receive speed the decoder starts from
};

class CwPeerDecode : public ::testing::TestWithParam<TPeerCase>
{
};

TEST_P(CwPeerDecode, NoisyTextDecodesExactly)
{
    const TPeerCase c = GetParam();
    const QString text = QStringLiteral("CQ CQ DE Q9XYZ Q9XYZ PSE K");
    QString why;
    const std::vector<std::int16_t> pcm = PeerCw(text, c.Wpm, c.Farnsworth, 650, 10, 0.5, why);
    if (pcm.empty())
        GTEST_SKIP() << why.toStdString();
    const QString got = Decode(pcm, 650, c.StartWpm);
    if (c.Farnsworth == 0) {
        EXPECT_EQ(got.toStdString(), text.toStdString()) << c.Wpm << " WPM";
        return;
    }
    // Farnsworth gaps between letters pass for word gaps until a few have been
    // seen: the letters all come right, and the word gaps once learned.
    EXPECT_EQ(QString(got).remove(u' ').toStdString(), QString(text).remove(u' ').toStdString());
    EXPECT_TRUE(got.endsWith(QStringLiteral(" Q9XYZ Q9XYZ PSE K"))) << got.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Speeds, CwPeerDecode,
                         ::testing::Values(TPeerCase{15, 0, 20}, TPeerCase{25, 0, 20}, TPeerCase{35, 0, 20},
                                           TPeerCase{40, 0, 12}, TPeerCase{20, 12, 20}),
                         [](const auto& AInfo) {
                             return "Wpm" + std::to_string(AInfo.param.Wpm) +
                                    (AInfo.param.Farnsworth ? "Farnsworth" + std::to_string(AInfo.param.Farnsworth)
                                                            : std::string());
                         });

TEST(CwPeerWeak, AFortyWpmCallAfterSilenceComesOutWhole)
{
    // The decoder expects 20 WPM and a tone 50 Hz lower: speed and pitch are
    // found on the call itself.
    const QString text = QStringLiteral("Q7ABC");
    QString why;
    const std::vector<std::int16_t> pcm = PeerCw(text, 40, 0, 700, 10, 2.0, why);
    if (pcm.empty())
        GTEST_SKIP() << why.toStdString();
    EXPECT_EQ(Decode(pcm, 650).toStdString(), text.toStdString());
}

TEST(CwPeerWeak, AZeroDbQsoOverAt25WpmHasAtMostOneCharacterWrong)
{
    const QString text = QStringLiteral("Q9XYZ DE Q7ABC GM UR RST 559 559 NAME ANNA = HW? <KN>");
    QString why;
    const std::vector<std::int16_t> pcm = PeerCw(text, 25, 0, 620, 0, 2.0, why);
    if (pcm.empty())
        GTEST_SKIP() << why.toStdString();
    const QString got = Decode(pcm, 650);
    QString want = text;
    want.replace(QStringLiteral("<KN>"), QStringLiteral("("));
    EXPECT_LE(EditDistance(want, QString(got).replace(QStringLiteral("<KN>"), QStringLiteral("("))), 1)
        << got.toStdString();
}

TEST(CwPeerWeak, NoiseAloneGivesNoText)
{
    // A minute of the noise that stands at -5 dB against a tone of the level above.
    QString why;
    const std::vector<std::int16_t> pcm = PeerCw(QString(), 0, 0, 650, -5, 0, why, 60);
    if (pcm.empty())
        GTEST_SKIP() << why.toStdString();
    const QString got = Decode(pcm, 650);
    EXPECT_LE(QString(got).remove(u' ').size(), 2) << got.toStdString();
}

TEST(CwPeerWeak, ASpeedChangeOfTwiceRecoversWithinThreeCharacters)
{
    // ebook2cw changes the speed mid-text at "|w"; the decoder may lose at most
    // three characters around each change.
    struct TCase
    {
        const char* Text;
        const char* Sent;
    } cases[] = {
        {"Q9XYZ DE Q7ABC |w40 TNX FER CALL UR RST 599 599 BK", "Q9XYZ DE Q7ABC TNX FER CALL UR RST 599 599 BK"},
        {"|w36 Q9XYZ DE Q7ABC |w18 TNX FER CALL UR RST 599 599 BK", "Q9XYZ DE Q7ABC TNX FER CALL UR RST 599 599 BK"},
    };
    for (const TCase& c : cases) {
        QString why;
        const std::vector<std::int16_t> pcm = PeerCw(QString::fromLatin1(c.Text), 20, 0, 650, 10, 1.0, why);
        if (pcm.empty())
            GTEST_SKIP() << why.toStdString();
        const QString got = Decode(pcm, 650);
        EXPECT_LE(EditDistance(QString::fromLatin1(c.Sent), got), 3) << c.Text << " -> " << got.toStdString();
    }
}

} // namespace
