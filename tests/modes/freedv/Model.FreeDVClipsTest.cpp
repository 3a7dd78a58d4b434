// WAV files for the voice keyer: files written by sox (the independent writer)
// and hand-made ones with awkward chunk chains, loaded as 16 kHz mono; and the
// built-in clips.
#include "Model.FreeDVClips.h"
#include "Model.FreeDVSignal.h"
#include "Service.FreeDVModem.h"
#include "Support.FreeDvSignalTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace Model::FreeDVClips;
using Support::PeerTools::RunTool;

namespace {

// Checks that WAV files load as 16 kHz mono 16-bit samples and that the two built-in clips have
// the expected length and level. The small byte helpers nest: sample and format bodies go into
// chunks, chunks into a RIFF file, and the fixture writes the result into its own temporary
// directory for the loader to read back. Other inputs come from running sox in that same
// directory, and those tests skip when the tool is absent. The three messages below are compared
// word for word with the loader's error text, so a change of wording there must be made here too.
const QString KNotRiff = QStringLiteral("Selected file is not a valid RIFF WAVE audio file.");
const QString KUnsupported = QStringLiteral("Unsupported WAV format (use 16-bit PCM or 32-bit float WAV).");
const QString KNoSamples = QStringLiteral("WAV file contains no audio samples.");

// Low byte first, as WAV stores its numbers. A negative sample comes out in two's complement:
// -1000 is 0xFC18 and is written as 18 FC.
void Put16(QByteArray& A, int AValue)
{
    A.append(char(AValue & 0xFF)).append(char((AValue >> 8) & 0xFF));
}

void Put32(QByteArray& A, std::uint32_t AValue)
{
    // Shifting by 0, 8, 16 and 24 bits gives little-endian order on any host: 16000 (0x3E80)
    // becomes 80 3E 00 00.
    for (int i = 0; i < 4; ++i)
        A.append(char((AValue >> (8 * i)) & 0xFF));
}

// A chunk: identifier, the size its header claims, its body (and a pad byte
// after an odd body when APad).
QByteArray Chunk(const char* AId, std::uint32_t ADeclared, const QByteArray& ABody, bool APad = true)
{
    QByteArray c(AId, 4);
    // The declared size is written as given and never checked against the body, which lets a case
    // claim 1000 bytes and supply 8.
    Put32(c, ADeclared);
    c += ABody;
    // The pad byte is not part of the declared size: "abc" declared as 3 takes 12 bytes with its
    // header, and a reader must step over the pad to find the next chunk.
    if (APad && (ABody.size() & 1))
        c.append('\0');
    return c;
}

// Builds the 16-byte format body. The tag is 1 for integer PCM and 3 for float. Byte rate and
// frame size are derived from the other fields, so 16 kHz stereo at 16 bits gives 64000 and 4, and
// zero channels give 0 for both.
QByteArray Fmt(int ATag, int AChannels, std::uint32_t ARate, int ABits)
{
    QByteArray b;
    Put16(b, ATag);
    Put16(b, AChannels);
    Put32(b, ARate);
    Put32(b, ARate * std::uint32_t(AChannels * ABits / 8));
    Put16(b, AChannels * ABits / 8);
    Put16(b, ABits);
    return Chunk("fmt ", 16, b);
}

QByteArray Pcm16(std::initializer_list<int> ASamples)
{
    QByteArray b;
    for (int s : ASamples)
        Put16(b, s);
    return b;
}

QByteArray Riff(const QByteArray& AChunks)
{
    QByteArray f("RIFF");
    // The RIFF size counts the four bytes of "WAVE" and the chunks, but not the eight bytes before
    // them.
    Put32(f, std::uint32_t(4 + AChunks.size()));
    return f + "WAVE" + AChunks;
}

class WavFiles : public ::testing::Test
{
protected:
    QString Path(const QString& AName) const { return FDir.path() + u'/' + AName; }
    // The file is closed when f goes out of scope, so the bytes are on disk before the caller
    // opens the returned path. Writing the same name again truncates the earlier content.
    QString Write(const QString& AName, const QByteArray& ABytes) const
    {
        QFile f(Path(AName));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
        return Path(AName);
    }
    bool Sox(const QStringList& AArgs) const { return RunTool(QStringLiteral("sox"), AArgs, FDir.path()); }
    // googletest builds a fresh fixture for each test, so each has its own directory, which is
    // removed with its files when the test ends.
    QTemporaryDir FDir;
};

} // namespace

TEST_F(WavFiles, FilesWrittenBySox)
{
    if (!Support::FreeDvSignal::ToolExists(QStringLiteral("sox")))
        GTEST_SKIP() << "sox is not installed";
    struct TSoxCase
    {
        QString Name;
        QStringList Args;
        bool Ok;
        std::size_t Samples;
        QString Error;
    };
    const QStringList tone = {QStringLiteral("synth"), QStringLiteral("0.125"), QStringLiteral("sine"), QStringLiteral("300")};
    // Sample counts follow from duration times 16000: one second gives 16000, and 0.125 s gives
    // 2000. The order matters, since b.wav must be loaded before the float and 32-bit files that
    // are compared with it.
    const TSoxCase cases[] = {
        {QStringLiteral("a.wav"),
         {QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
          QStringLiteral("16"), QStringLiteral("a.wav"), QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"),
          QStringLiteral("440")},
         true, 16000, {}},
        {QStringLiteral("b.wav"), QStringList{QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"),
                                              QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("b.wav")} + tone,
         true, 2000, {}},
        {QStringLiteral("d.wav"), QStringList{QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"),
                                              QStringLiteral("-b"), QStringLiteral("24"), QStringLiteral("d.wav")} + tone,
         false, 0, KUnsupported},
        {QStringLiteral("f.wav"), QStringList{QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"),
                                              QStringLiteral("-e"), QStringLiteral("floating-point"), QStringLiteral("-b"),
                                              QStringLiteral("32"), QStringLiteral("f.wav")} + tone,
         true, 2000, {}},
        // sox writes 32-bit integer PCM in the extensible header.
        {QStringLiteral("i.wav"), QStringList{QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"),
                                              QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("i.wav")} + tone,
         true, 2000, {}},
    };
    std::vector<std::int16_t> b16;
    for (const auto& c : cases) {
        // -R keeps sox's dither repeatable from run to run, and -n stands in for an input file
        // because the synth effect makes the sound.
        ASSERT_TRUE(Sox(QStringList{QStringLiteral("-R"), QStringLiteral("-n")} + c.Args)) << c.Name.toStdString();
        // Both outputs start with leftovers, so the checks also prove that a failed load empties
        // the samples and a successful one clears the old error.
        std::vector<std::int16_t> out{1, 2, 3};
        QString error = QStringLiteral("stale");
        EXPECT_EQ(Service::FreeDVModem::TFreeDVModemService::LoadWavFileMono16k(Path(c.Name), out, error), c.Ok)
            << c.Name.toStdString();
        EXPECT_EQ(out.size(), c.Samples) << c.Name.toStdString();
        EXPECT_EQ(error, c.Error) << c.Name.toStdString();
        if (c.Name == QStringLiteral("b.wav"))
            b16 = out;
        // Float and 32-bit files hold the same tone as the 16-bit one, to within its rounding.
        if (c.Ok && c.Samples == 2000 && !b16.empty() && out.size() == b16.size()) {
            // Largest difference between samples at the same position, in 16-bit steps. For b.wav
            // itself this is trivially 0.
            int worst = 0;
            for (std::size_t i = 0; i < out.size(); ++i)
                worst = std::max(worst, std::abs(out[i] - b16[i]));
            EXPECT_LE(worst, 2) << c.Name.toStdString();
        }
        if (c.Name == QStringLiteral("a.wav")) {
            // Both channels hold the same sine: their mean is that sine, at 16 kHz.
            ASSERT_TRUE(Sox({QStringLiteral("a.wav"), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("a.raw")}));
            const auto in = Support::FreeDvSignal::ReadRaw(Path(QStringLiteral("a.raw")));
            double inPeak = 0, outPeak = 0;
            // The raw file interleaves left and right, so each step of two reads one frame.
            // Averaging in double keeps half steps that integer division would drop.
            for (std::size_t i = 0; i + 1 < in.size(); i += 2) // the channels differ by sox's dither only
                inPeak = std::max(inPeak, std::abs((double(in[i]) + in[i + 1]) / 2));
            for (auto v : out)
                outPeak = std::max(outPeak, std::abs(double(v)));
            // Only peaks are compared, within 0.2 percent, because the 44.1 kHz and 16 kHz sample
            // points fall at different places on the sine.
            EXPECT_NEAR(outPeak, inPeak, inPeak * 0.002);
        }
    }
}

TEST_F(WavFiles, AToneKeepsItsLevelThroughTheResampling)
{
    if (!Support::FreeDvSignal::ToolExists(QStringLiteral("sox")))
        GTEST_SKIP() << "sox is not installed";
    // Two whole ratios to 16 kHz (3 and 2) and one fractional, 44100 / 16000 = 2.75625.
    for (const char* rate : {"44100", "48000", "32000"}) {
        ASSERT_TRUE(Sox({QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QLatin1String(rate), QStringLiteral("-c"),
                         QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("t.wav"),
                         QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("1000"),
                         QStringLiteral("vol"), QStringLiteral("0.5")}));
        ASSERT_TRUE(Sox({QStringLiteral("t.wav"), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("t.raw")}));
        const auto in = Support::FreeDvSignal::ReadRaw(Path(QStringLiteral("t.raw")));
        std::vector<std::int16_t> out;
        QString error;
        ASSERT_TRUE(LoadWavFileMono16k(Path(QStringLiteral("t.wav")), out, error)) << error.toStdString();
        // Level is compared rather than samples, since input and output differ in length.
        EXPECT_NEAR(Model::FreeDVSignal::BlockLevelDbFs(out), Model::FreeDVSignal::BlockLevelDbFs(in), 0.2) << rate;
    }
}

TEST_F(WavFiles, HandMadeChunkChains)
{
    const QByteArray mono16k = Fmt(1, 1, 16000, 16);
    const QByteArray stereo16k = Fmt(1, 2, 16000, 16);
    // Eight bytes: four mono frames, or two stereo ones.
    const QByteArray four = Pcm16({1000, -1000, 16384, 32767});
    struct THandCase
    {
        const char* Name;
        QByteArray Bytes;
        QString Error;                 // empty: loads
        std::vector<std::int16_t> Out; // what it loads as
    };
    QByteArray fortyThree = Riff(mono16k + Chunk("data", 4, Pcm16({1, 2})));
    // The whole file is 12 + 24 + 12 = 48 bytes. Cutting it to 43 leaves it one byte short of the
    // 44 that a header with an empty data chunk takes; the "empty data" case has exactly 44 and
    // gets a different error.
    fortyThree.chop(fortyThree.size() - 43);
    // The claimed size runs far beyond the eight bytes present and no data chunk follows, so the
    // walk over the chunks has to end with an error.
    QByteArray loop = Riff(mono16k + Chunk("LIST", 0x7FFFFFFF, QByteArray(8, 'x')));
    // In "channel mean" the first frame averages 16384 and 0 to 8192, and the second, -32768 and
    // 32767, averages -0.5 and rounds to 0. In "fmt cut short" the 18 junk bytes bring the file to
    // 52 bytes, so it fails for its six-byte format body and not for its length. At 4000 Hz the
    // positions past the last input sample hold its value, hence the four closing 4000s.
    const THandCase cases[] = {
        // 16384 / 32768 · 32767 = 16383.5: half to even; 32767 gives 32766.
        {"plain", Riff(mono16k + Chunk("data", 8, four)), {}, {1000, -1000, 16384, 32766}},
        {"channel mean", Riff(stereo16k + Chunk("data", 8, Pcm16({16384, 0, -32768, 32767}))), {}, {8192, 0}},
        {"43 bytes", fortyThree, KNotRiff, {}},
        {"4 bytes", QByteArray("RIFF"), KNotRiff, {}},
        {"no WAVE", [&] {
             // Offset 8 is the form type, after "RIFF" and the size; the rest of the file stays
             // valid.
             QByteArray b = Riff(mono16k + Chunk("data", 8, four));
             b.replace(8, 4, "AVI ");
             return b;
         }(),
         KNotRiff, {}},
        {"data before fmt", Riff(Chunk("data", 8, four) + mono16k), KUnsupported, {}},
        {"odd chunk with its pad", Riff(Chunk("junk", 3, "abc") + mono16k + Chunk("data", 8, four)), {}, {1000, -1000, 16384, 32766}},
        {"a later fmt replaces the first", Riff(Fmt(1, 1, 16000, 24) + Chunk("LIST", 4, "INFO") + mono16k + Chunk("data", 8, four)),
         {}, {1000, -1000, 16384, 32766}},
        {"data cut to the bytes present", Riff(mono16k + Chunk("data", 1000, four)), {}, {1000, -1000, 16384, 32766}},
        {"data of 0x7FFFFFFF bytes", Riff(mono16k + Chunk("data", 0x7FFFFFFF, four)), {}, {1000, -1000, 16384, 32766}},
        {"a chunk size past the end", loop, KUnsupported, {}},
        {"a negative chunk size", Riff(Chunk("junk", 0x80000000u, QByteArray(8, 'x')) + mono16k + Chunk("data", 8, four)),
         KUnsupported, {}},
        {"fmt cut short", Riff(Chunk("junk", 18, QByteArray(18, 'j')) + Chunk("fmt ", 16, mono16k.mid(8, 6), false)),
         KUnsupported, {}},
        {"empty data", Riff(mono16k + Chunk("data", 0, {})), KUnsupported, {}},
        {"less than one frame", Riff(stereo16k + Chunk("data", 2, Pcm16({5}))), KNoSamples, {}},
        {"8-bit", Riff(Fmt(1, 1, 16000, 8) + Chunk("data", 8, four)), KUnsupported, {}},
        {"64-bit float", Riff(Fmt(3, 1, 16000, 64) + Chunk("data", 8, four)), KUnsupported, {}},
        {"no channels", Riff(Fmt(1, 0, 16000, 16) + Chunk("data", 8, four)), KUnsupported, {}},
        {"3999 Hz", Riff(Fmt(1, 1, 3999, 16) + Chunk("data", 8, four)), KUnsupported, {}},
        // 4000 Hz: four times as many samples, interpolated; one frame: one sample at least.
        {"4000 Hz", Riff(Fmt(1, 1, 4000, 16) + Chunk("data", 4, Pcm16({0, 4000}))),
         {}, {0, 1000, 2000, 3000, 4000, 4000, 4000, 4000}},
        {"one frame at 48 kHz", Riff(Fmt(1, 1, 48000, 16) + Chunk("data", 2, Pcm16({-32768}))), {}, {-32767}},
    };
    for (const auto& c : cases) {
        const QString path = Write(QStringLiteral("h.wav"), c.Bytes);
        // The leftover 9 must be gone in failing cases too, where the expected samples are empty.
        std::vector<std::int16_t> out{9};
        QString error;
        const bool ok = LoadWavFileMono16k(path, out, error);
        EXPECT_EQ(ok, c.Error.isEmpty()) << c.Name;
        EXPECT_EQ(error, c.Error) << c.Name;
        EXPECT_EQ(out, c.Out) << c.Name;
    }
    std::vector<std::int16_t> out{9};
    QString error;
    EXPECT_FALSE(LoadWavFileMono16k(Path(QStringLiteral("missing.wav")), out, error));
    // The message carries the full path as it was passed in.
    EXPECT_EQ(error, QStringLiteral("WAV file does not exist: ") + Path(QStringLiteral("missing.wav")));
    EXPECT_TRUE(out.empty());
}

TEST(FreeDvClips, TheBuiltInClips)
{
    const auto keyer = VoiceKeyerTestSignal();
    // 2.2 seconds at 16 kHz. The assertion stops the test before the indexing below could run past
    // a short clip.
    ASSERT_EQ(keyer.size(), 35200u);
    // At t = 0 all the sines are zero.
    EXPECT_EQ(keyer[0], 0);
    // i = 1: the formula at t = 1/16000, rounded.
    const double t = 1.0 / 16000;
    const double v = (0.75 + 0.25 * std::sin(2 * M_PI * 3.2 * t)) *
                     (6800 * std::sin(2 * M_PI * 150 * t) + 4200 * std::sin(2 * M_PI * 620 * t) + 2200 * std::sin(2 * M_PI * 1480 * t));
    // The formula gives about 1966.3, so the sample is 1966. Rounding to nearest matters in
    // general, as a plain cast would truncate toward zero.
    EXPECT_EQ(keyer[1], std::int16_t(std::nearbyint(v)));
    const auto demo = DemoSourceSignal();
    ASSERT_EQ(demo.size(), 41600u);
    // The demo clip is held only to its length and a level band, so its waveform can change within
    // -20 to -6 dBFS.
    EXPECT_GT(Model::FreeDVSignal::BlockLevelDbFs(demo), -20.0f);
    EXPECT_LT(Model::FreeDVSignal::BlockLevelDbFs(demo), -6.0f);
}
