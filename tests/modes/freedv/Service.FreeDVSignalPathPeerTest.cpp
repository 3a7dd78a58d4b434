// The signal paths against codec2's own voice programs, freedv_tx and freedv_rx,
// as black boxes on raw 8 kHz files, with sox as the independent rate converter
// between their 8 kHz and our 16 kHz: a CQ call spoken by espeak-ng goes out
// through our transmit path and is decoded by freedv_rx, and freedv_tx's signal
// is decoded by our receive path; then both ways again in white noise, at an SNR
// where the two programs keep sync among themselves.
#include "Service.FreeDVSignalPath.h"
#include "Support.FreeDvSignalTools.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

using namespace Service::FreeDVSignalPath;
using namespace Model::FreeDV;
using namespace Api::FreeDV;
using namespace Support::FreeDvSignal;
using Support::PeerTools::RunTool;

namespace {

// The SNR (signal power against the noise's in the whole 4 kHz of the 8 kHz
// file) at which the modes are tried in noise. Found with QH_FREEDV_NOISE_SWEEP:
// freedv_tx and freedv_rx among themselves stay in sync for at least 90 % of the
// frames down to -6 dB in 700D and 700E and -8 dB in 1600; -3 dB leaves a margin.
constexpr double KNoiseSnrDb = -3.0;

// What freedv_rx said about a run.
struct TPeerRx
{
    bool Ran = false;
    int FramesDecoded = -1;
    int Frames = 0;
    int SyncFramesFromFirstSync = 0;
    int FramesFromFirstSync = 0;
    std::vector<std::int16_t> Speech8k;
    QString Text;
};

double Rms(const std::vector<std::int16_t>& AX)
{
    double s = 0;
    for (const std::int16_t v : AX)
        s += double(v) * v;
    return AX.empty() ? 0 : std::sqrt(s / double(AX.size()));
}

std::vector<std::int16_t> Scaled(const std::vector<std::int16_t>& AX, double AGain)
{
    std::vector<std::int16_t> out(AX.size());
    for (std::size_t i = 0; i < AX.size(); ++i)
        out[i] = Model::FreeDVSignal::ToPcm16(AX[i] * AGain);
    return out;
}

class SignalPathPeers : public ::testing::TestWithParam<TFreeDvMode>
{
protected:
    void SetUp() override
    {
        FTx = Codec2Program("freedv_tx");
        FRx = Codec2Program("freedv_rx");
        if (FTx.isEmpty() || FRx.isEmpty())
            GTEST_SKIP() << "codec2's freedv_tx and freedv_rx are not built (scripts/setup builds them)";
        ASSERT_TRUE(FDir.isValid());
        QString why;
        FSpeech16k = CqSpeech16k(FDir.path(), why);
        if (FSpeech16k.empty())
            GTEST_SKIP() << why.toStdString();
        FSpeech8k = ReadRaw(Path("cq8.raw"));
        ASSERT_FALSE(FSpeech8k.empty());
        FCodec2 = std::make_unique<TCodec2ApiLibrary>(Codec2Dir(), "/nonexistent");
        FRade = std::make_unique<TRadeApiLibrary>("", "/nonexistent");
        std::string msg;
        ASSERT_TRUE(FCodec2->TryLoad(msg)) << msg;
    }

    QString Path(const char* AName) const { return FDir.filePath(QLatin1String(AName)); }
    QString ModeName() const { return QLatin1String(FreeDvModeInfo(GetParam()).DisplayName); }

    std::unique_ptr<TFreeDvSignalPath> MakePath(TTextChannel* AText)
    {
        auto p = std::make_unique<TFreeDvSignalPath>(*FCodec2, *FRade);
        p->FSettings.Mode = GetParam();
        p->FTextChannel = AText;
        p->FTelemetry.ModemRunning = true;
        QString error;
        EXPECT_TRUE(OpenModeEngine(*p, GetParam(), error)) << error.toStdString();
        return p;
    }

    // The CQ call through our transmit path, with the beacon on the text channel:
    // 16 kHz modem audio, and the number of frames in it as freedv_rx counts them.
    std::vector<std::int16_t> OurTransmit16k(int& AFrames)
    {
        TTextChannel text("DE Q9ZZZ FN31\r ");
        auto tx = MakePath(&text);
        std::vector<std::int16_t> modem, block;
        for (std::size_t i = 0; i < FSpeech16k.size(); i += 512) {
            const std::size_t n = std::min<std::size_t>(512, FSpeech16k.size() - i);
            ModulateSpeech16kChunk(*tx, std::span(FSpeech16k).subspan(i, n), false, block);
            modem.insert(modem.end(), block.begin(), block.end());
        }
        ModulateSpeech16kChunk(*tx, {}, true, block);
        modem.insert(modem.end(), block.begin(), block.end());
        // freedv_rx counts the 1600 mode in 20 ms codec frames, two to a modem frame.
        const int perModemFrame = GetParam() == fdvMode1600 ? 2 : 1;
        AFrames = perModemFrame * int(modem.size() / (2 * std::size_t(tx->FC2NomModemSamples)));
        return modem;
    }

    // freedv_tx's signal of the CQ call at 8 kHz.
    std::vector<std::int16_t> TheirTransmit8k()
    {
        EXPECT_TRUE(RunTool(FTx, {ModeName(), QStringLiteral("cq8.raw"), QStringLiteral("peer_tx.raw")}, FDir.path()));
        return ReadRaw(Path("peer_tx.raw"));
    }

    // White noise from sox added by sox to the 8 kHz signal, at ASnrDb against
    // the signal's mean power; the signal is taken down 12 dB first so that
    // neither clips.
    std::vector<std::int16_t> WithNoise8k(const std::vector<std::int16_t>& ASignal, double ASnrDb)
    {
        const auto signal = Scaled(ASignal, 0.25);
        EXPECT_TRUE(WriteRaw(Path("clean8.raw"), signal));
        const QString seconds = QString::number(double(signal.size()) / 8000.0 + 0.1, 'f', 3);
        const QStringList raw = {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"), QStringLiteral("8000"),
                                 QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-b"),
                                 QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1")};
        auto noise = [&](double AVol) {
            QStringList args = {QStringLiteral("-R"), QStringLiteral("-n")};
            args += raw;
            args += {QStringLiteral("noise8.raw"), QStringLiteral("synth"), seconds, QStringLiteral("whitenoise"),
                     QStringLiteral("vol"), QString::number(AVol, 'g', 9)};
            EXPECT_TRUE(RunTool(QStringLiteral("sox"), args, FDir.path()));
            return Rms(ReadRaw(Path("noise8.raw")));
        };
        const double unit = noise(0.1) / 0.1;
        const double vol = Rms(signal) / std::pow(10.0, ASnrDb / 20.0) / unit;
        noise(vol);
        QStringList mix = {QStringLiteral("-m"), QStringLiteral("-v"), QStringLiteral("1")};
        mix += raw;
        mix += {QStringLiteral("clean8.raw"), QStringLiteral("-v"), QStringLiteral("1")};
        mix += raw;
        mix += QStringLiteral("noise8.raw");
        mix += raw;
        mix += {QStringLiteral("noisy8.raw"), QStringLiteral("trim"), QStringLiteral("0"),
                QStringLiteral("%1s").arg(signal.size())};
        EXPECT_TRUE(RunTool(QStringLiteral("sox"), mix, FDir.path()));
        return ReadRaw(Path("noisy8.raw"));
    }

    TPeerRx TheirReceive(const std::vector<std::int16_t>& ASignal8k)
    {
        TPeerRx r;
        EXPECT_TRUE(WriteRaw(Path("rx_in.raw"), ASignal8k));
        QFile::remove(Path("rx.txt"));
        QString err;
        r.Ran = RunTool(FRx,
                        {ModeName(), QStringLiteral("rx_in.raw"), QStringLiteral("rx_out.raw"), QStringLiteral("--txtrx"),
                         QStringLiteral("rx.txt"), QStringLiteral("-v")},
                        FDir.path(), &err);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("frames decoded: (\\d+)")).match(err);
        if (m.hasMatch())
            r.FramesDecoded = m.captured(1).toInt();
        bool seen = false;
        auto it = QRegularExpression(QStringLiteral("^frame: *\\d+ +sync: *(\\d)"), QRegularExpression::MultilineOption)
                      .globalMatch(err);
        while (it.hasNext()) {
            const bool sync = it.next().captured(1) != QStringLiteral("0");
            ++r.Frames;
            seen |= sync;
            if (seen) {
                ++r.FramesFromFirstSync;
                r.SyncFramesFromFirstSync += sync;
            }
        }
        r.Speech8k = ReadRaw(Path("rx_out.raw"));
        QFile f(Path("rx.txt"));
        if (f.open(QIODevice::ReadOnly))
            r.Text = QString::fromLatin1(f.readAll());
        return r;
    }

    struct TOurRx
    {
        int FirstSyncSample = -1;
        int SyncBlocksFromFirstSync = 0;
        int BlocksFromFirstSync = 0;
        std::vector<std::int16_t> Speaker16k;
        std::string Text;
    };

    // A 16 kHz signal through our receive path in blocks of 512.
    TOurRx OurReceive(const std::vector<std::int16_t>& ASignal16k)
    {
        TTextChannel text;
        auto rx = MakePath(&text);
        TOurRx r;
        std::vector<std::int16_t> out;
        for (std::size_t i = 0; i + 512 <= ASignal16k.size(); i += 512) {
            const TFreeDvRxEvents ev = IngestRxPcm16kSamples(*rx, std::span(ASignal16k).subspan(i, 512), 512, out);
            if (ev.Telemetry.SyncLocked && r.FirstSyncSample < 0)
                r.FirstSyncSample = int(i + 512);
            if (r.FirstSyncSample >= 0) {
                ++r.BlocksFromFirstSync;
                r.SyncBlocksFromFirstSync += ev.Telemetry.SyncLocked;
            }
            r.Speaker16k.insert(r.Speaker16k.end(), out.begin(), out.end());
        }
        r.Text = text.Received;
        return r;
    }

    std::vector<std::int16_t> To16k(const std::vector<std::int16_t>& A8k)
    {
        EXPECT_TRUE(WriteRaw(Path("up8.raw"), A8k));
        EXPECT_TRUE(SoxConvertRaw(FDir.path(), QStringLiteral("up8.raw"), 8000, QStringLiteral("up16.raw"), 16000));
        return ReadRaw(Path("up16.raw"));
    }

    std::vector<std::int16_t> To8k(const std::vector<std::int16_t>& A16k)
    {
        EXPECT_TRUE(WriteRaw(Path("down16.raw"), A16k));
        EXPECT_TRUE(SoxConvertRaw(FDir.path(), QStringLiteral("down16.raw"), 16000, QStringLiteral("down8.raw"), 8000));
        return ReadRaw(Path("down8.raw"));
    }

    QTemporaryDir FDir;
    QString FTx, FRx;
    std::vector<std::int16_t> FSpeech16k, FSpeech8k;
    std::unique_ptr<TCodec2ApiLibrary> FCodec2;
    std::unique_ptr<TRadeApiLibrary> FRade;
};

} // namespace

TEST_P(SignalPathPeers, OurTransmitIsDecodedByCodec2sReceiver)
{
    int sent = 0;
    const auto modem8k = To8k(OurTransmit16k(sent));
    const TPeerRx rx = TheirReceive(modem8k);
    ASSERT_TRUE(rx.Ran);
    EXPECT_GE(rx.FramesDecoded, int(std::ceil(0.9 * sent))) << "of " << sent;
    EXPECT_TRUE(rx.Text.contains(QStringLiteral("DE Q9ZZZ FN31"))) << rx.Text.toStdString();
    const double corr = BestEnvelopeCorrelation(FSpeech8k, 8000, rx.Speech8k, 8000);
    EXPECT_GE(corr, 0.7);
    // Our 16 kHz side and the two conversions cost at most a few hundredths
    // against the two programs among themselves.
    const TPeerRx peers = TheirReceive(TheirTransmit8k());
    const double peersCorr = BestEnvelopeCorrelation(FSpeech8k, 8000, peers.Speech8k, 8000);
    EXPECT_GE(corr, peersCorr - 0.05);
    std::printf("%s, ours to freedv_rx: %d of %d frames decoded, envelope correlation %.3f (freedv_tx to freedv_rx "
                "%.3f)\n",
                FreeDvModeInfo(GetParam()).DisplayName, rx.FramesDecoded, sent, corr, peersCorr);
}

TEST_P(SignalPathPeers, Codec2sTransmitIsDecodedByOurReceivePath)
{
    const auto theirs = TheirTransmit8k();
    ASSERT_FALSE(theirs.empty());
    const auto signal16k = To16k(theirs);
    const TOurRx rx = OurReceive(signal16k);
    ASSERT_GE(rx.FirstSyncSample, 0);
    EXPECT_LE(rx.FirstSyncSample, 2 * 16000);
    EXPECT_NE(rx.Text.find("cq cq cq hello world\r"), std::string::npos) << rx.Text;
    const double corr = BestEnvelopeCorrelation(FSpeech16k, 16000, rx.Speaker16k, 16000);
    EXPECT_GE(corr, 0.7);
    // The same signal straight into freedv_rx, for comparison.
    const TPeerRx direct = TheirReceive(theirs);
    const double directCorr = BestEnvelopeCorrelation(FSpeech8k, 8000, direct.Speech8k, 8000);
    EXPECT_GE(corr, directCorr - 0.05);
    std::printf("%s, freedv_tx to ours: sync after %.2f s, envelope correlation %.3f (freedv_rx alone %.3f)\n",
                FreeDvModeInfo(GetParam()).DisplayName, rx.FirstSyncSample / 16000.0, corr, directCorr);
}

// QH_FREEDV_NOISE_SWEEP=1 prints the three shares from -8 to 6 dB instead.
TEST_P(SignalPathPeers, BothWaysKeepSyncInNoiseWhereThePeersDo)
{
    const auto theirs = TheirTransmit8k();
    ASSERT_FALSE(theirs.empty());
    if (qEnvironmentVariableIsSet("QH_FREEDV_NOISE_SWEEP")) {
        int sent = 0;
        const auto ours8k = To8k(OurTransmit16k(sent));
        auto share = [](int AIn, int AOf) { return AOf > 0 ? double(AIn) / AOf : 0.0; };
        for (double snr = -8; snr <= 6; snr += 1) {
            const TPeerRx p = TheirReceive(WithNoise8k(theirs, snr));
            const TPeerRx a = TheirReceive(WithNoise8k(ours8k, snr));
            const TOurRx b = OurReceive(To16k(WithNoise8k(theirs, snr)));
            std::printf("%s %+3.0f dB: peers %.2f, ours to freedv_rx %.2f, freedv_tx to ours %.2f\n",
                        FreeDvModeInfo(GetParam()).DisplayName, snr, share(p.SyncFramesFromFirstSync, p.Frames),
                        share(a.SyncFramesFromFirstSync, a.Frames),
                        share(b.SyncBlocksFromFirstSync, int(theirs.size() * 2 / 512)));
        }
        return;
    }
    const double snr = KNoiseSnrDb;
    // The two programs among themselves.
    const TPeerRx peers = TheirReceive(WithNoise8k(theirs, snr));
    ASSERT_TRUE(peers.Ran);
    ASSERT_GT(peers.FramesFromFirstSync, 0);
    const double peerShare = double(peers.SyncFramesFromFirstSync) / peers.FramesFromFirstSync;
    EXPECT_GE(peerShare, 0.9);
    // Ours into theirs.
    int sent = 0;
    const TPeerRx a = TheirReceive(WithNoise8k(To8k(OurTransmit16k(sent)), snr));
    ASSERT_TRUE(a.Ran);
    ASSERT_GT(a.FramesFromFirstSync, 0);
    const double aShare = double(a.SyncFramesFromFirstSync) / a.FramesFromFirstSync;
    EXPECT_GE(aShare, 0.9);
    // Theirs into ours.
    const TOurRx b = OurReceive(To16k(WithNoise8k(theirs, snr)));
    ASSERT_GT(b.BlocksFromFirstSync, 0);
    const double bShare = double(b.SyncBlocksFromFirstSync) / b.BlocksFromFirstSync;
    EXPECT_GE(bShare, 0.9);
    std::printf("%s at %.0f dB SNR: in sync after first sync: peers %.2f, ours to freedv_rx %.2f, freedv_tx to ours "
                "%.2f\n",
                FreeDvModeInfo(GetParam()).DisplayName, snr, peerShare, aShare, bShare);
}

INSTANTIATE_TEST_SUITE_P(Codec2Modes, SignalPathPeers, ::testing::Values(fdvMode700D, fdvMode700E, fdvMode1600),
                         [](const ::testing::TestParamInfo<TFreeDvMode>& AInfo) {
                             return std::string(FreeDvModeInfo(AInfo.param).ModeCode);
                         });
