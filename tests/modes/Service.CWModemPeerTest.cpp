// The CW decoder against CW made by an independent program: ebook2cw keys the
// text, sox converts it, adds white noise at a stated SNR (in 2500 Hz) and mixes.
#include "Service.CWModem.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

using Service::CWModem::TCwModemService;

namespace {

// Runs a program; its standard error (sox prints its statistics there).
bool RunTool(const QString& AProgram, const QStringList& AArgs, const QString& AFolder, QString* AStdErr = nullptr,
         const QByteArray& AInput = QByteArray())
{
    QProcess p;
    p.setWorkingDirectory(AFolder);
    p.start(AProgram, AArgs);
    if (!p.waitForStarted(10000))
        return false;
    if (!AInput.isEmpty())
        p.write(AInput);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return false;
    if (AStdErr)
        *AStdErr = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double StatValue(const QString& AStat, const char* AName)
{
    const QRegularExpression re(QStringLiteral("%1:\\s+([-0-9.eE+]+)").arg(QRegularExpression::escape(QLatin1String(AName))));
    const QRegularExpressionMatch m = re.match(AStat);
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

// The samples of a 16-bit mono WAV file.
std::vector<std::int16_t> ReadWav(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    const qsizetype data = bytes.indexOf("data");
    if (data < 0)
        return {};
    std::vector<std::int16_t> out(std::size_t((bytes.size() - data - 8) / 2));
    std::memcpy(out.data(), bytes.constData() + data + 8, out.size() * 2);
    return out;
}

struct TPeerCase
{
    int Wpm;
    int Farnsworth;   // 0: none
    int StartWpm;     // the receive speed the decoder starts from
    bool LettersOnly; // Farnsworth gaps pass the word-space rule: compare the letters
};

class CwPeerDecode : public ::testing::TestWithParam<TPeerCase>
{
};

TEST_P(CwPeerDecode, NoisyTextDecodesExactly)
{
    const QString ebook = QStandardPaths::findExecutable(QStringLiteral("ebook2cw"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (ebook.isEmpty() || sox.isEmpty())
        GTEST_SKIP() << "ebook2cw and sox are needed (scripts/debian-packages.txt)";
    const TPeerCase c = GetParam();
    const QString text = QStringLiteral("CQ CQ DE Q9XYZ Q9XYZ PSE K");
    QTemporaryDir dir;
    QStringList args{QStringLiteral("-p"), QStringLiteral("-w"), QString::number(c.Wpm), QStringLiteral("-f"),
                     QStringLiteral("650"), QStringLiteral("-s"), QStringLiteral("16000"), QStringLiteral("-O"),
                     QStringLiteral("-o"), QStringLiteral("x")};
    if (c.Farnsworth > 0)
        args << QStringLiteral("-e") << QString::number(c.Farnsworth);
    ASSERT_TRUE(RunTool(ebook, args, dir.path(), nullptr, text.toLatin1() + "\n"));
    ASSERT_TRUE(RunTool(sox, {"x0000.ogg", "-b", "16", "-c", "1", "-r", "16000", "x.wav", "pad", "0", "0.5"}, dir.path()));
    QString stat;
    ASSERT_TRUE(RunTool(sox, {"x.wav", "-n", "stat"}, dir.path(), &stat));
    const double peak = StatValue(stat, "Maximum amplitude");
    const double seconds = StatValue(stat, "Length (seconds)");
    ASSERT_TRUE(peak > 0 && seconds > 0) << stat.toStdString();
    // Noise whose power in 2500 Hz lies 10 dB below the key-down tone power
    // (QH_CW_PEER_SNR sets another ratio).
    const double snrDb = qEnvironmentVariableIsSet("QH_CW_PEER_SNR") ? qEnvironmentVariable("QH_CW_PEER_SNR").toDouble() : 10;
    const double wantRms = std::sqrt(peak * peak / 2 / std::pow(10.0, snrDb / 10) * 8000.0 / 2500.0);
    ASSERT_TRUE(RunTool(sox, {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", "n1.wav", "synth", QString::number(seconds),
                          "whitenoise", "vol", "0.5"},
                    dir.path()));
    ASSERT_TRUE(RunTool(sox, {"n1.wav", "-n", "stat"}, dir.path(), &stat));
    const double rms = StatValue(stat, "RMS     amplitude");
    ASSERT_GT(rms, 0) << stat.toStdString();
    ASSERT_TRUE(RunTool(sox, {"-v", QString::number(wantRms / rms, 'f', 6), "n1.wav", "n.wav"}, dir.path()));
    ASSERT_TRUE(RunTool(sox, {"-m", "x.wav", "n.wav", "noisy.wav"}, dir.path()));
    const std::vector<std::int16_t> pcm = ReadWav(dir.filePath(QStringLiteral("noisy.wav")));
    ASSERT_GT(pcm.size(), 16000u);

    TCwModemService modem;
    modem.SynchronousCallbacks = true;
    auto settings = modem.GetSettings();
    settings.ManualRxWpm = c.StartWpm;
    modem.ApplySettings(settings);
    modem.ResetDecoderAdaptation();
    QString decoded;
    modem.OnDecodedText = [&](const QString& A) { decoded += A; };
    for (std::size_t at = 0; at < pcm.size(); at += 512)
        modem.IngestRxPcmSamples(pcm.data() + at, int(std::min<std::size_t>(512, pcm.size() - at)));
    modem.FlushPendingCharacter();
    QString got = decoded.simplified();
    QString want = text;
    if (c.LettersOnly) {
        got.remove(u' ');
        want.remove(u' ');
    }
    EXPECT_EQ(got.toStdString(), want.toStdString()) << c.Wpm << " WPM, Farnsworth " << c.Farnsworth;
}

INSTANTIATE_TEST_SUITE_P(Speeds, CwPeerDecode,
                         ::testing::Values(TPeerCase{15, 0, 20, false}, TPeerCase{25, 0, 20, false},
                                           TPeerCase{35, 0, 35, false}, TPeerCase{20, 12, 20, true}),
                         [](const auto& AInfo) {
                             return "Wpm" + std::to_string(AInfo.param.Wpm) +
                                    (AInfo.param.Farnsworth ? "Farnsworth" + std::to_string(AInfo.param.Farnsworth)
                                                            : std::string());
                         });

} // namespace
