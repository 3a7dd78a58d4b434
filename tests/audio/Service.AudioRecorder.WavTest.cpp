// The recorder's WAV files against independent readers (Debian's soxi, python's
// wave): the writer's header at every rate and channel count, its refresh, a file
// of a killed writer and of a full disk; the reader over files made by sox and by
// python struct (extra chunks, odd sizes, unfinished and overlong sizes); the peaks.
#include "Support.Python.h"
#include "Service.AudioRecorder.Wav.h"
#include "Support.AudioMeasure.h"
#include "Support.WavFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Service::AudioRecorder;
using Support::HaveTool;
using Support::RunTool;

namespace {

// soxi's rate, channels, bits and sample count, one per line.
QStringList Soxi(const QString& APath)
{
    // One soxi run per option, so the list follows the option order: value(0) is the rate and
    // value(3) the sample count, which soxi gives per channel.
    QStringList out;
    for (const char* opt : {"-r", "-c", "-b", "-s"})
        out << RunTool(QStringLiteral("soxi"), {QString::fromLatin1(opt), APath});
    return out;
}

// python's strict reader: "rate channels width frames", or empty when it refuses.
QString PythonWave(const QString& APath)
{
    // The sample width comes out in bytes, so 16-bit audio prints 2 where soxi prints 16.
    return RunTool(Support::Python3(),
               {QStringLiteral("-c"),
                QStringLiteral("import sys,wave\nw=wave.open(sys.argv[1])\nprint(w.getframerate(),w.getnchannels(),"
                               "w.getsampwidth(),w.getnframes())"),
                APath});
}

// Reads the little-endian size at byte 40, so it fits only the writer's own 44-byte header, not
// files with extra chunks before the data. It returns 0 for an unreadable or short file as well as
// for a declared size of 0.
std::uint32_t DeclaredDataSize(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray h = f.read(44);
    if (h.size() < 44)
        return 0;
    // Each byte goes through uint8_t first because char may be signed. For 3200 (0x0C80) the low
    // byte 0x80 would otherwise widen to 0xFFFFFF80 and spoil the upper bytes.
    return std::uint32_t(std::uint8_t(h[40])) | std::uint32_t(std::uint8_t(h[41])) << 8 |
           std::uint32_t(std::uint8_t(h[42])) << 16 | std::uint32_t(std::uint8_t(h[43])) << 24;
}

TWavInfo InfoOf(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ReadWavInfo(&f);
}

} // namespace

TEST(RecorderWav, WrittenFilesReadBackInSoxAndPython)
{
    if (!HaveTool("soxi"))
        GTEST_SKIP() << "soxi (sox) is not installed";
    QTemporaryDir dir;
    struct TCase
    {
        int Rate, Channels;
    } cases[] = {{16000, 1}, {48000, 1}, {16000, 2}, {48000, 2}};
    for (const TCase& c : cases)
    {
        // Every case needs its own name, since Create refuses a path that is already taken.
        const QString path = dir.filePath(QStringLiteral("t_%1_%2.wav").arg(c.Rate).arg(c.Channels));
        TWavWriter w;
        QString error;
        ASSERT_TRUE(w.Create(path, c.Rate, c.Channels, error)) << error.toStdString();
        // A tenth of a second per block: 1600 frames at 16000 Hz. Append counts frames, not
        // samples, so the same c.Rate / 10 serves mono and stereo, and ten blocks make exactly
        // 1000 ms.
        const auto tone = Support::MakeTone(1000, 0.3, c.Rate, std::size_t(c.Rate / 10), c.Channels);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(w.Append(tone.data(), c.Rate / 10, error)) << error.toStdString();
        EXPECT_EQ(w.DurationMs(), 1000);
        ASSERT_TRUE(w.Finish(error)) << error.toStdString();
        EXPECT_EQ(Soxi(path), QStringList({QString::number(c.Rate), QString::number(c.Channels), "16",
                                           QString::number(c.Rate)}))
            << c.Rate << "/" << c.Channels;
        if (HaveTool("python3"))
        {
            EXPECT_EQ(PythonWave(path), QStringLiteral("%1 %2 2 %1").arg(c.Rate).arg(c.Channels));
        }
        const TWavInfo info = InfoOf(path);
        EXPECT_TRUE(info.Valid);
        EXPECT_EQ(info.DataOffset, 44);
        // Two bytes per sample and channel: one second at 48000 Hz in stereo is 192000 bytes.
        EXPECT_EQ(info.DataSize, std::int64_t(c.Rate) * c.Channels * 2);
    }
}

TEST(RecorderWav, TheHeaderIsRefreshedEvery2500MsAndTheSizeSaturates)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("refresh.wav"));
    // The writer reads this variable through the lambda, so the test moves time without sleeping.
    // Starting at 5000 matters: a writer that measured from 0 would refresh at the first block,
    // and the size would not still be 0 below.
    std::uint64_t now = 5000;
    TWavWriter w([&] { return now; });
    QString error;
    ASSERT_TRUE(w.Create(path, 16000, 1, error));
    std::vector<std::int16_t> block(1600, 1000);
    ASSERT_TRUE(w.Append(block.data(), 1600, error));
    now += 2499;
    ASSERT_TRUE(w.Append(block.data(), 1600, error));
    EXPECT_EQ(DeclaredDataSize(path), 0u); // not yet
    EXPECT_EQ(QFile(path).size(), 44 + 2 * 3200); // but every block is in the file
    now += 1;
    ASSERT_TRUE(w.Append(block.data(), 1600, error));
    // The clock now stands at 7500, exactly 2500 ms after the start. The size includes the block
    // that triggered the refresh, 3 * 3200 = 9600 bytes, so the header is written after the
    // block's samples.
    EXPECT_EQ(DeclaredDataSize(path), 3u * 3200);
    ASSERT_TRUE(w.Append(block.data(), 1600, error));
    // The clock has not moved since the refresh, so the fourth block is in the file but not yet in
    // the header. Finish then writes the full 12800 without waiting for the interval.
    EXPECT_EQ(DeclaredDataSize(path), 3u * 3200);
    ASSERT_TRUE(w.Finish(error));
    EXPECT_EQ(DeclaredDataSize(path), 4u * 3200);

    // 5,000,000,000 bytes do not fit the header's 32-bit size fields, so the sizes must stop at a
    // limit instead of wrapping to a small number.
    const std::vector<std::uint8_t> h = WavHeaderBytes(48000, 2, 5'000'000'000LL);
    const auto u32 = [&](int AAt) {
        return std::uint32_t(h[std::size_t(AAt)]) | std::uint32_t(h[std::size_t(AAt) + 1]) << 8 |
               std::uint32_t(h[std::size_t(AAt) + 2]) << 16 | std::uint32_t(h[std::size_t(AAt) + 3]) << 24;
    };
    EXPECT_EQ(u32(40), 4294967040u);
    // The RIFF size is the data size plus 36 header bytes. The limit of 4294967040 leaves room for
    // that: 4294967076 is still below 2^32.
    EXPECT_EQ(u32(4), 4294967040u + 36);
    EXPECT_EQ(u32(28), 192000u);
}

TEST(RecorderWav, ANewFileNeverReplacesAnExistingOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taken.wav"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    TWavWriter w;
    QString error;
    bool exists = false;
    // The optional flag lets a caller tell a taken name from other failures without reading the
    // error text.
    EXPECT_FALSE(w.Create(path, 16000, 1, error, &exists));
    EXPECT_TRUE(exists);
    EXPECT_FALSE(error.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The content is compared, not just the result of Create, because a writer could refuse the
    // file and still have emptied it on opening.
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

TEST(RecorderWav, AKilledWriterLeavesAReadableFileWithEveryBlock)
{
    if (!HaveTool("soxi"))
        GTEST_SKIP() << "soxi (sox) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("killed.wav"));
    // The child reports through this pipe once all blocks are appended, so the kill cannot come in
    // the middle of the writing.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves only by _exit or by the kill. A normal return would run QTemporaryDir's
    // destructor, deleting the directory under the parent, and would go on with the test program a
    // second time.
    if (child == 0)
    {
        // 10 blocks, a header refresh after the 6th, 4 more; then wait to be killed.
        std::uint64_t now = 0;
        TWavWriter w([&] { return now; });
        QString error;
        if (!w.Create(path, 16000, 1, error))
            _exit(2);
        std::vector<std::int16_t> block(1600, 1234);
        for (int i = 0; i < 10; ++i)
        {
            // The clock jumps to 2500 just before the sixth block and then stands still. That
            // block brings the only refresh, at 6 * 3200 = 19200 bytes, and the last four add data
            // without touching the header.
            now = i == 5 ? 2500 : now;
            if (!w.Append(block.data(), 1600, error))
                _exit(3);
        }
        const char go = 'k';
        if (write(ready[1], &go, 1) != 1)
            _exit(4);
        for (;;)
            pause();
    }
    // With its own write end closed, the parent's read returns 0 if the child exits early, and the
    // assertion fails instead of hanging.
    close(ready[1]);
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    close(ready[0]);
    // SIGKILL cannot be caught, so neither Finish nor the writer's destructor gets to repair the
    // header.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(DeclaredDataSize(path), 6u * 3200);
    // All ten blocks are on disk, 32044 bytes with the header, although the header declares only
    // six of them.
    EXPECT_EQ(QFile(path).size(), 44 + 10 * 3200);
    EXPECT_EQ(Soxi(path).value(0), QStringLiteral("16000"));
    // Our reader takes the declared size (it lies inside the file).
    EXPECT_EQ(InfoOf(path).DataSize, 6 * 3200);
}

TEST(RecorderWav, AFullDiskEndsTheWriteWithAReasonAndKeepsWhatWasWritten)
{
    if (!HaveTool("soxi"))
        GTEST_SKIP() << "soxi (sox) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.wav"));
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The file may not grow past 44 + 10000 bytes.
        signal(SIGXFSZ, SIG_IGN);
        // Set in the child only, so the test process keeps its own limit. With SIGXFSZ ignored, a
        // write past the limit fails with an error code instead of ending the process.
        rlimit lim{44 + 10000, 44 + 10000};
        setrlimit(RLIMIT_FSIZE, &lim);
        TWavWriter w;
        QString error;
        if (!w.Create(path, 16000, 1, error))
            _exit(2);
        std::vector<std::int16_t> block(1600, 99);
        // One letter carries the outcome to the parent: n for no failed append, e for a failure
        // without a text, f for one with a text, and x when Finish failed, which overrides the
        // others.
        char code = 'n';
        for (int i = 0; i < 10; ++i)
            if (!w.Append(block.data(), 1600, error))
            {
                code = error.isEmpty() ? 'e' : 'f';
                break;
            }
        QString finishError;
        // Finish has to succeed even though the file cannot grow: the header is rewritten in
        // place, inside the first 44 bytes.
        if (!w.Finish(finishError))
            code = 'x';
        if (write(result[1], &code, 1) != 1)
            _exit(4);
        _exit(0);
    }
    close(result[1]);
    char code = 0;
    ASSERT_EQ(read(result[0], &code, 1), 1);
    close(result[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(code, 'f'); // the write failed with a reason; the header was finished
    // 10000 bytes fitted: 3 blocks and 200 frames of the fourth.
    EXPECT_EQ(DeclaredDataSize(path), 10000u);
    // 10000 bytes of 16-bit mono are 5000 samples, so the header counts the part of the fourth
    // block that fitted.
    EXPECT_EQ(Soxi(path).value(3), QStringLiteral("5000"));
}

TEST(RecorderWav, TheReaderAcceptsWhatItCanPlayAndRefusesTheRest)
{
    if (!HaveTool("sox") || !HaveTool("python3"))
        GTEST_SKIP() << "sox or python3 is not installed";
    QTemporaryDir dir;
    const auto sox = [&](const char* AName, QStringList AArgs) {
        const QString path = dir.filePath(QString::fromLatin1(AName));
        // sox takes the format options before the output name and the effect after it, so the
        // caller's options come first. The -n below stands for the input: there is none, synth
        // makes the sound.
        AArgs << path << QStringLiteral("synth") << QStringLiteral("0.1") << QStringLiteral("sine")
              << QStringLiteral("440");
        RunTool(QStringLiteral("sox"), QStringList{QStringLiteral("-n")} + AArgs);
        return path;
    };
    // python struct: a header of our own choosing around 1000 samples of 16-bit mono.
    const auto built = [&](const char* AName, const char* AChunks) {
        const QString path = dir.filePath(QString::fromLatin1(AName));
        // BODY is replaced by the chunks of each case. data(size) writes any declared size but
        // always the same 2000 bytes, which is how the unfinished and overlong files come about;
        // fmt(n) pads the format chunk with zeros beyond 16 bytes.
        const QString script = QStringLiteral(
            "import struct,sys\n"
            "pcm=b''.join(struct.pack('<h',(i*37)%2000-1000) for i in range(1000))\n"
            "fmt=lambda n: b'fmt '+struct.pack('<IHHIIHH',n,1,1,16000,32000,2,16)+b'\\0'*(n-16)\n"
            "def data(size): return b'data'+struct.pack('<I',size)+pcm\n"
            "body=BODY\n"
            "open(sys.argv[1],'wb').write(b'RIFF'+struct.pack('<I',4+len(body))+b'WAVE'+body)\n")
                                   .replace(QStringLiteral("BODY"), QString::fromLatin1(AChunks));
        RunTool(Support::Python3(), {QStringLiteral("-c"), script, path});
        return path;
    };
    // The sox files last 0.1 s: 1600 frames at 16000 Hz give 4800 bytes at 24 bits. Declared sizes
    // of 0 and 999999 must both come back as the 2000 bytes really present, the odd 3-byte chunk
    // needs its padding byte skipped, and a format chunk after the data is refused.
    struct TCase
    {
        QString Path;
        bool Valid;
        int Rate, Channels;
        std::int64_t DataSize;
    } cases[] = {
        {sox("stereo441.wav", {"-r", "44100", "-c", "2", "-b", "16"}), true, 44100, 2, 4410 * 4},
        {sox("eight.wav", {"-r", "16000", "-c", "1", "-b", "8"}), false, 0, 0, 1600},
        {sox("twentyfour.wav", {"-r", "16000", "-c", "1", "-b", "24"}), false, 0, 0, 4800},
        {sox("three.wav", {"-r", "16000", "-c", "3", "-b", "16"}), false, 0, 0, 9600},
        {sox("slow.wav", {"-r", "4000", "-c", "1", "-b", "16"}), false, 0, 0, 800},
        {built("list.wav", "b'LIST'+struct.pack('<I',4)+b'INFO'+fmt(16)+data(2000)"), true, 16000, 1, 2000},
        {built("longfmt.wav", "fmt(18)+data(2000)"), true, 16000, 1, 2000},
        {built("odd.wav", "fmt(16)+b'junk'+struct.pack('<I',3)+b'abc\\0'+data(2000)"), true, 16000, 1, 2000},
        {built("unfinished.wav", "fmt(16)+data(0)"), true, 16000, 1, 2000},
        {built("overlong.wav", "fmt(16)+data(999999)"), true, 16000, 1, 2000},
        {built("nofmt.wav", "data(2000)+fmt(16)"), false, 0, 0, 2000},
    };
    for (const TCase& c : cases)
    {
        const TWavInfo info = InfoOf(c.Path);
        SCOPED_TRACE(c.Path.toStdString());
        ASSERT_TRUE(QFile::exists(c.Path));
        EXPECT_EQ(info.Valid, c.Valid);
        // Rate and channels are compared only for accepted files. The data size below is checked
        // for refused ones too, so the reader has to report it even when it cannot play the
        // format.
        if (c.Valid)
        {
            EXPECT_EQ(info.SampleRate, c.Rate);
            EXPECT_EQ(info.Channels, c.Channels);
        }
        EXPECT_EQ(info.DataSize, c.DataSize);
    }
}

TEST(RecorderWav, PeaksDurationAndFormatOfAFile)
{
    QTemporaryDir dir;
    std::vector<float> peaks;
    // These start at values that differ from the expected ones, so the checks below prove that a
    // failed call still sets every output.
    std::int64_t ms = -1;
    std::int32_t rate = 0, channels = 0;
    EXPECT_FALSE(ExtractWavPeaksAndInfo(dir.filePath(QStringLiteral("missing.wav")), peaks, ms, rate, channels));
    EXPECT_EQ(peaks, std::vector<float>(240, 0.0f));
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(channels, 1);

    // A header-only file: true, no samples.
    const QString empty = dir.filePath(QStringLiteral("empty.wav"));
    {
        TWavWriter w;
        QString error;
        ASSERT_TRUE(w.Create(empty, 48000, 2, error));
        ASSERT_TRUE(w.Finish(error));
    }
    EXPECT_TRUE(ExtractWavPeaksAndInfo(empty, peaks, ms, rate, channels));
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(peaks, std::vector<float>(240, 0.0f));

    // 2 s of mono: silent first half, a full-scale second half; and a short file.
    const QString path = dir.filePath(QStringLiteral("half.wav"));
    const QString shortPath = dir.filePath(QStringLiteral("short.wav"));
    {
        TWavWriter w;
        QString error;
        ASSERT_TRUE(w.Create(path, 16000, 1, error));
        // The loud half is negative on purpose: a peak must be the absolute value, and 32767 /
        // 32767 gives exactly 1.0.
        std::vector<std::int16_t> quiet(16000, 0), loud(16000, -32767);
        ASSERT_TRUE(w.Append(quiet.data(), 16000, error));
        ASSERT_TRUE(w.Append(loud.data(), 16000, error));
        ASSERT_TRUE(w.Finish(error));
        TWavWriter s;
        ASSERT_TRUE(s.Create(shortPath, 16000, 1, error));
        std::vector<std::int16_t> few(100);
        for (int i = 0; i < 100; ++i)
            few[std::size_t(i)] = std::int16_t(i * 300);
        ASSERT_TRUE(s.Append(few.data(), 100, error));
        ASSERT_TRUE(s.Finish(error));
    }
    ASSERT_TRUE(ExtractWavPeaksAndInfo(path, peaks, ms, rate, channels));
    EXPECT_EQ(ms, 2000);
    EXPECT_EQ(peaks[0], 0.0f);
    EXPECT_EQ(peaks[119], 0.0f);
    // 32000 samples in 240 buckets put the start of bucket 120 at 120 * 32000 / 240 = 16000, the
    // first loud sample, so the step falls exactly between 119 and 120.
    EXPECT_EQ(peaks[120], 1.0f);
    EXPECT_EQ(peaks[239], 1.0f);
    // Fewer samples than buckets: one sample each.
    ASSERT_TRUE(ExtractWavPeaksAndInfo(shortPath, peaks, ms, rate, channels));
    // 100 samples are spread over 240 buckets: the last bucket falls at 239 * 100 / 240 = 99.6, so
    // it shows sample 99 with the value 29700.
    EXPECT_FLOAT_EQ(peaks[239], 99 * 300 / 32767.0f);
    EXPECT_FLOAT_EQ(peaks[0], 0.0f);
}
