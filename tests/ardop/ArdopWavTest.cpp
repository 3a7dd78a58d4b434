// Debug audio: the WAV writer read back by soxi and by a reader of ours, recording
// names and their suffixes, the receive recording's 10 s rule on a test clock, test
// noise, the -d decoding run (block counts, WavNow, progress lines, refusals of files
// made with sox, bad files through the real program) and two TNCs linked offline by
// -T recordings and -d decoding.
#include "ArdopStationSupport.h"
#include "ardop_modulator.h"
#include "ardop_sound.h"
#include "ardop_wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace ArdopTest;

namespace {

// Runs soxi once per flag, for rate, channels, bits and sample count, and joins the answers with
// spaces, so a mono 16-bit file of 1234 samples gives "12000 1 16 1234". The last separator is
// popped, which lets the tests compare the whole string.
std::string Soxi(const fs::path& APath)
{
    std::string r;
    for (const char* f : {"-r", "-c", "-b", "-s"})
        r += Shell(std::string("soxi ") + f + " '" + APath.string() + "'") + " ";
    r.pop_back();
    return r;
}

// Builds the value from the highest byte down, so the bytes D2 04 00 00 give 0x4D2 = 1234. The
// cast to an unsigned byte stops a char above 0x7F from being sign-extended over the bits already
// gathered. AAt + 4 must not pass the end of AData, as the index is not checked.
std::uint32_t Le32(const std::string& AData, std::size_t AAt)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(AData[AAt + std::size_t(i)]);
    return v;
}

// A 44-byte header of our own, for files sox would not write.
std::string Header(std::uint32_t ADataBytes, std::uint16_t ABits = 16, std::uint16_t AChannels = 1,
                   std::uint32_t ARate = 12000)
{
    // The four dots hold the place of the RIFF size, so later offsets are right while the string
    // grows: "fmt " sits at 12, "data" at 36 and the samples begin at 44.
    std::string h = "RIFF....WAVEfmt ";
    const auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            h += char(v >> (8 * i));
    };
    // A 16-byte "fmt " body, then format 1, which is integer PCM.
    put(16, 4);
    put(1, 2);
    put(AChannels, 2);
    put(ARate, 4);
    // Bytes per second, then bytes per sample frame: 12000 Hz, mono, 16 bits gives 24000 and 2.
    put(ARate * AChannels * ABits / 8, 4);
    put(AChannels * ABits / 8, 2);
    put(ABits, 2);
    h += "data";
    put(ADataBytes, 4);
    // The explicit length is needed, since a string made from the bare literal would stop at its
    // first NUL and shorten the header. The RIFF size stays 0, so a test that compares against a
    // finished file must patch it in.
    h.replace(4, 4, std::string("\0\0\0\0", 4));
    return h;
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read or reopened straight after the call. Existing content is replaced.
void WriteBytes(const fs::path& APath, const std::string& ABytes)
{
    std::ofstream(APath, std::ios::binary) << ABytes;
}

// A decoding run in this process, with the demodulator replaced by a counter of the 240-sample
// blocks it would receive. The callback captures this, so an object must stay where it was built.
struct TDecode : TConsoleContext
{
    TTempDir Dir;
    int Blocks = 0;
    bool FirstZero = false;
    TDecode()
    {
        Ctx.Log.SetLevelConsole(Ardop::LOGVERBOSE);
        Ctx.Sound.Receive = [this](const std::int16_t* AS, int AN) {
            EXPECT_EQ(AN, 240);
            // The post-increment makes the test true for the first block alone, so FirstZero tells
            // of that block and no later one.
            if (Blocks++ == 0)
                FirstZero = std::all_of(AS, AS + AN, [](std::int16_t v) { return v == 0; });
        };
    }
    // Queues the files in the order given, after any already counted in DecodeWavCount, then
    // decodes them all in one call. The tests use a fresh object per run, so clock and block
    // counts start from zero.
    void Run(const std::vector<fs::path>& AFiles)
    {
        for (const auto& f : AFiles)
            Ctx.Cmd.DecodeWav[Ctx.Cmd.DecodeWavCount++] = f.string();
        Ardop::decode_wav(Ctx);
    }
};

} // namespace

TEST(ArdopWav, WriterHeaderSizesAreWrittenAtClose)
{
    TConsoleContext c;
    c.Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
    TTempDir d;
    const fs::path p = d.Path / "w.wav";
    auto w = Ardop::OpenWavW(c.Ctx, p.string());
    ASSERT_TRUE(w);
    std::vector<std::int16_t> s(1000);
    // Runs from -18000 to 999 * 37 - 18000 = 18963, so both signs are covered and nothing exceeds
    // 16 bits.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(i * 37 - 18000);
    Ardop::WriteWav(s.data(), 1000, *w);
    // A second, shorter write shows that the sizes add up over calls: 1000 + 234 samples make 2468
    // data bytes.
    Ardop::WriteWav(s.data(), 234, *w);
    // Open, the sizes are still 0.
    EXPECT_EQ(Le32(ReadFile(p), 40), 0u);
    Ardop::CloseWav(c.Ctx, w);
    const std::string bytes = ReadFile(p);
    ASSERT_EQ(bytes.size(), 44u + 2 * 1234);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 leading bytes: 44 + 2468 - 8 = 2504.
    EXPECT_EQ(Le32(bytes, 4), 36u + 2 * 1234);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(bytes, 40), 2u * 1234);
    // Checks all 44 header bytes at once. Header() leaves the RIFF size at 0, so the file's own
    // value, checked above, is put in first.
    EXPECT_EQ(bytes, Header(2 * 1234).replace(4, 4, bytes.substr(4, 4)) + bytes.substr(44));
    EXPECT_EQ(Soxi(p), "12000 1 16 1234");
    EXPECT_EQ(std::memcmp(bytes.data() + 44, s.data(), 2000), 0);
    EXPECT_EQ(c.Count("Finalizing and closing WAV file."), 1u);
    // Never over an existing file.
    EXPECT_FALSE(Ardop::OpenWavW(c.Ctx, p.string()));
    EXPECT_EQ(ReadFile(p), bytes);
    EXPECT_EQ(c.Count("Unable to open WAV file."), 1u);
}

TEST(ArdopWav, RecordingNamesAndSuffixesWithinOneSecond)
{
    TConsoleContext c;
    c.Ctx.Wav.UtcNow = [] { return std::time_t(1700000000); }; // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(Ardop::WavRecordingName(c.Ctx, "txfaudio"), "ARDOP_txfaudio_20231114_221320.wav");
    c.Ctx.Cmd.HostPort = "8600";
    EXPECT_EQ(Ardop::WavRecordingName(c.Ctx, "rxaudio"), "ARDOP_rxaudio_8600_20231114_221320.wav");
    TTempDir d;
    c.Ctx.Log.SetDirectory(d.Path.string());
    EXPECT_EQ(Ardop::WavRecordingName(c.Ctx, "rxaudio"), d.Path.string() + "/ARDOP_rxaudio_8600_20231114_221320.wav");
    // Back to names without a port, which the stem below relies on.
    c.Ctx.Cmd.HostPort.clear();

    // Three transmissions in one second: three files, none overwritten.
    c.Ctx.Sound.NoSound = true;
    // The clock is still fixed, so each transmission asks for the same name and the suffix alone
    // keeps the files apart.
    c.Ctx.Cmd.WriteTxWav = 1;
    Ardop::FrameBuffer f;
    const int n = Ardop::Encode4FSKControl(0x29, 0x3F, f);
    for (int leader : {240, 500, 1000})
        Ardop::ModulateFrame(c.Ctx, f.bytEncodedBytes, n, leader);
    const std::string stem = d.Path.string() + "/ARDOP_txfaudio_20231114_221320";
    // Sizes are in 20 ms blocks of 240 samples. Leaders of 240, 500 and 1000 ms take 12, 25 and 50
    // blocks, and the same frame adds 10 blocks and 300 samples to each. The differing lengths
    // also prove which transmission went to which file.
    EXPECT_EQ(Soxi(stem + ".wav"), "12000 1 16 " + std::to_string(22 * 240 + 300));
    EXPECT_EQ(Soxi(stem + "_2.wav"), "12000 1 16 " + std::to_string(35 * 240 + 300));
    EXPECT_EQ(Soxi(stem + "_3.wav"), "12000 1 16 " + std::to_string(60 * 240 + 300));
}

TEST(ArdopWav, ReceiveRecordingRunsTenSecondsPastTheLastTransmission)
{
    TConsoleContext c;
    TTempDir d;
    std::uint64_t now = 5000;
    c.Ctx.Clock = [&] { return now; };
    c.Ctx.Wav.UtcNow = [] { return std::time_t(1700000000); };
    c.Ctx.Log.SetDirectory(d.Path.string());
    c.Ctx.Sound.NoSound = true;
    c.Ctx.Cmd.WriteRxWav = 1;
    Ardop::FrameBuffer f;
    const int n = Ardop::Encode4FSKControl(0x29, 0x3F, f);
    std::array<std::int16_t, 240> block{};
    block.fill(1234);
    // Moves the clock before handing over the block, so a block is judged at the time of its end.
    // One block of 240 samples is 20 ms at 12 kHz, and nothing else in this test moves the clock.
    const auto capture = [&](int AMs) {
        for (int t = 0; t < AMs; t += 20) {
            now += 20;
            Ardop::RecordRxBlock(c.Ctx, block.data(), 240);
        }
    };
    capture(1000); // before any transmission: nothing is recorded
    // Sent at 6000 ms. The transmission itself opens the recording, before any further block
    // arrives.
    Ardop::ModulateFrame(c.Ctx, f.bytEncodedBytes, n, 0);
    const fs::path p = d.Path / "ARDOP_rxaudio_20231114_221320.wav";
    ASSERT_TRUE(fs::exists(p));
    capture(4000);
    // A second transmission extends the end to 10 s after it.
    Ardop::ModulateFrame(c.Ctx, f.bytEncodedBytes, n, 0);
    EXPECT_EQ(fs::directory_iterator(d.Path)->path(), p);
    // The second transmission came at 10000 ms, so this ends at exactly 20000. Had the end stayed
    // at 16000, from the first one, the file would have closed on the way.
    capture(10000);
    EXPECT_TRUE(c.Ctx.Wav.rxwf) << "still open at exactly 10 s";
    capture(20);
    EXPECT_FALSE(c.Ctx.Wav.rxwf);
    capture(1000);
    // 14000 ms make 700 blocks, or 168000 samples. The block that closed the recording is not in
    // it, nor are those before the first transmission or after the close.
    EXPECT_EQ(Soxi(p), "12000 1 16 " + std::to_string((4000 + 10000) / 20 * 240));
}

TEST(ArdopWav, AddNoise)
{
    TConsoleContext c;
    // A fixed seed makes the statistical checks below repeatable.
    c.Ctx.Random.seed(7);
    std::vector<std::int16_t> x(100000, 0);
    // Zero: bit-exact.
    std::vector<std::int16_t> loud(1000, 32000);
    auto copy = loud;
    EXPECT_EQ(Ardop::add_noise(c.Ctx, copy.data(), int(copy.size()), 0), 0);
    EXPECT_EQ(copy, loud);
    // Gaussian of the asked deviation.
    EXPECT_EQ(Ardop::add_noise(c.Ctx, x.data(), int(x.size()), 1000), 0);
    double sum = 0, sq = 0;
    for (const auto v : x) {
        sum += v;
        sq += double(v) * v;
    }
    const double mean = sum / double(x.size()), sd = std::sqrt(sq / double(x.size()) - mean * mean);
    // With 100000 samples the mean's own standard error is about 3.2 and the deviation's about
    // 2.2, so these limits leave ample room.
    EXPECT_NEAR(mean, 0, 15);
    EXPECT_NEAR(sd, 1000, 20);
    // Values come in pairs: an odd count leaves the second of a pair for the next call.
    std::int16_t one[1] = {0};
    Ardop::add_noise(c.Ctx, one, 1, 100);
    EXPECT_TRUE(c.Ctx.Wav.next_grand_s16_avail);
    const std::int16_t kept = c.Ctx.Wav.next_grand_s16;
    // Noise is added to what the sample holds, so it must be 0 again for the result to equal the
    // kept value. That value is stored already scaled to the deviation, and the second call uses
    // it up.
    one[0] = 0;
    Ardop::add_noise(c.Ctx, one, 1, 100);
    EXPECT_EQ(one[0], kept);
    EXPECT_FALSE(c.Ctx.Wav.next_grand_s16_avail);
    // Loud input, large deviation: saturates and counts, never wraps.
    for (const std::int16_t level : {std::int16_t(32000), std::int16_t(-32000)}) {
        std::vector<std::int16_t> y(10000, level);
        // A level of 32000 is 767 short of the rail, tiny beside a deviation of 20000, so nearly
        // half the samples should clip.
        const int clipped = Ardop::add_noise(c.Ctx, y.data(), int(y.size()), 20000);
        const auto atRail = std::count_if(y.begin(), y.end(), [](std::int16_t v) { return v == 32767 || v == -32768; });
        EXPECT_GT(clipped, 3000);
        EXPECT_EQ(atRail, clipped);
        const auto wrapped = std::count_if(y.begin(), y.end(), [&](std::int16_t v) {
            return level > 0 ? v == -32768 : v == 32767;
        });
        EXPECT_EQ(wrapped, 0);
    }
}

TEST(ArdopWav, DecodeRunBlocksClockAndProgress)
{
    TDecode t;
    const fs::path a = t.Dir.Path / "a.wav", b = t.Dir.Path / "b.wav";
    ASSERT_EQ(Shell("sox -r 12000 -n -r 12000 -c 1 -b 16 '" + a.string() + "' synth 1 sine 1000 && echo ok"), "ok");
    // 2410 samples: 10 full blocks and a padded eleventh.
    ASSERT_EQ(Shell("sox -r 12000 -n -r 12000 -c 1 -b 16 '" + b.string() + "' synth 2410s sine 700 && echo ok"), "ok");
    // Host commands, separated by semicolons, take effect in a decoding run too, as the two
    // settings checked below show.
    t.Ctx.Cmd.HostCommands = "DRIVELEVEL 55;TRAILER 40";
    t.Run({a});
    // The clock follows the audio, not real time: 1000 ms of file, 20 ms for one more block and
    // 400 ms of added silence.
    EXPECT_EQ(t.Ctx.Wav.WavNow, 1420u);
    EXPECT_EQ(Ardop::getTicks(t.Ctx), 1420u);
    // One zero block ahead of the files, which does not move the clock, 50 from the file, one more
    // although 12000 samples fill their blocks exactly, and 20 of silence.
    EXPECT_EQ(t.Blocks, 1 + 50 + 1 + 20);
    EXPECT_TRUE(t.FirstZero);
    EXPECT_EQ(t.Ctx.Host.DriveLevel, 55);
    EXPECT_EQ(t.Ctx.Host.TrailerLength, 40);
    EXPECT_EQ(t.Ctx.Host.ProtocolMode, Ardop::RXO);
    EXPECT_EQ(t.Count("Decoding WAV file " + a.string() + "."), 1u);
    EXPECT_EQ(t.Count("Reading 12000 16-bit samples."), 1u);
    EXPECT_EQ(t.Count(a.string() + ": 0.000 sec (0.000)"), 1u);
    EXPECT_EQ(t.Count(a.string() + ": "), 11u);  // 0, 100, … 1000 ms
    EXPECT_EQ(t.Count("Added silence/noise: "), 4u); // 1100 … 1400 ms
    EXPECT_EQ(t.Count("Done decoding " + a.string() + "."), 1u);

    TDecode two;
    two.Run({a, b});
    EXPECT_EQ(two.Ctx.Wav.WavNow, 1420u + 11 * 20 + 400);
    // The leading zero block comes once per run, not once per file: b adds just its 11 blocks and
    // 20 of silence to the 72 of a.
    EXPECT_EQ(two.Blocks, 72 + 11 + 20);
}

TEST(ArdopWav, RefusedAndMendedFiles)
{
    TTempDir d;
    const auto sox = [&](const std::string& AName, const std::string& AFormat) {
        const fs::path p = d.Path / AName;
        EXPECT_EQ(Shell("sox -n " + AFormat + " '" + p.string() + "' synth 0.5 sine 1000 && echo ok"), "ok");
        return p;
    };
    const struct
    {
        fs::path File;
        std::string Line;
    } rows[] = {
        {sox("stereo.wav", "-r 12000 -c 2 -b 16"), "Expected single channel WAV.  Consider converting it with SoX."},
        {sox("48k.wav", "-r 48000 -c 1 -b 16"),
         "Expected 12kHz sample rate but found 48000 Hz.  Consider converting it with SoX."},
        {sox("8bit.wav", "-r 12000 -c 1 -b 8"),
         "Expected 16-bit samples but found 8 bits.  Consider converting it with SoX."},
        {sox("24bit.wav", "-r 12000 -c 1 -b 24"),
         "Expected 16-bit samples but found 24 bits.  Consider converting it with SoX."},
        {sox("float.wav", "-r 12000 -c 1 -e floating-point -b 32"), "Unexpected WAVE type."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Line);
        TDecode t;
        // The second file is a good one, so a run that went on after the refusal would log a
        // second "Decoding WAV file".
        t.Run({r.File, sox("never.wav", "-r 12000 -c 1 -b 16")});
        EXPECT_EQ(t.Count(r.Line), 1u);
        EXPECT_EQ(t.Count("Decoding WAV file"), 1u) << "a refusal ends the run";
        // Just the leading zero block, which is delivered before the header is judged.
        EXPECT_EQ(t.Blocks, 1);
    }

    // A LIST chunk (odd length, padded) between "fmt " and "data" is stepped over.
    std::string h = Header(480);
    // The size field says 5, but the chunk's body takes 6 bytes with its pad. A reader that
    // trusted the size alone would look for "data" one byte too early.
    std::string list = std::string("LIST") + char(5) + std::string(3, '\0') + "INFOx" + '\0';
    std::string body(480, '\0');
    for (std::size_t i = 0; i < body.size(); i += 2)
        body[i] = 0x10;
    // Offset 36 is where the "fmt " chunk ends: 12 bytes of RIFF header, 8 of chunk header and 16
    // of body.
    WriteBytes(d.Path / "list.wav", h.substr(0, 36) + list + h.substr(36) + body);
    TDecode t;
    t.Run({d.Path / "list.wav"});
    EXPECT_EQ(t.Count("Reading 240 16-bit samples."), 1u);
    EXPECT_EQ(t.Count("ERROR"), 0u) << t.Text();
    EXPECT_EQ(t.Ctx.Wav.WavNow, 20u + 20 + 400);
}

// Bad files through the real program: its ERROR line (or the mended reading), exit 0.
TEST(ArdopWav, BadInputsEndTheRunCleanly)
{
    TTempDir d;
    // Holes of a fresh sparse file on a disk read slowly: tmpfs where there is one.
    const fs::path sparse = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") / ("qh_ardop_sparse_" + std::to_string(::getpid()) + ".wav")
                                                          : d.Path / "sparse.wav";
    // Removes the sparse file even when an ASSERT leaves the test early. It may lie in /dev/shm,
    // outside the temporary directory.
    struct TRemove
    {
        fs::path P;
        ~TRemove() { fs::remove(P); }
    } removeSparse{sparse};
    WriteBytes(d.Path / "empty.wav", "");
    WriteBytes(d.Path / "header.wav", Header(0));
    WriteBytes(d.Path / "short.wav", Header(100).substr(0, 30));
    // The header claims far more than the 4800 bytes that follow. The reading is cut to what is
    // there, 2400 samples, and the same rule gives 2000 for cut.wav.
    WriteBytes(d.Path / "huge.wav", Header(0xFFFFFFFFu) + std::string(4800, '\x01'));
    WriteBytes(d.Path / "cut.wav", Header(9600) + std::string(4000, '\x01'));
    WriteBytes(d.Path / "notriff.wav", "RIFX" + Header(0).substr(4));
    {
        WriteBytes(sparse, Header(0xFFFFFFFFu));
        const int fd = ::open(sparse.c_str(), O_WRONLY);
        // Extends the file to 2 GiB without writing data: 2147483648 - 44 bytes leave the
        // 1073741802 samples expected below. The shift is done in off_t because 2 << 30 does not
        // fit an int.
        ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
        ::close(fd);
    }
    fs::create_directory(d.Path / "dir.wav");
    const struct
    {
        const char* Name;
        std::string Line;
    } rows[] = {
        {"empty.wav", "Error reading WAV file header."},
        {"short.wav", "Error reading WAV file header."},
        {"header.wav", "Reading 0 16-bit samples."},
        {"huge.wav", "Reading 2400 16-bit samples."},
        {"cut.wav", "Reading 2000 16-bit samples."},
        {"notriff.wav", "is not a valid WAV file. 0x52 49 46 58 != 0x52 49 46 46"},
        {"", "Reading 1073741802 16-bit samples."},
        {"dir.wav", "Unable to open WAV file " + (d.Path / "dir.wav").string() + "."},
        {"missing.wav", "Unable to open WAV file " + (d.Path / "missing.wav").string() + "."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        const fs::path file = *r.Name ? d.Path / r.Name : sparse;
        const TRun run = RunProgram({"-m", "-H", "CONSOLELOG 2", "-d", file.string()},
                                    {"XDG_STATE_HOME=" + d.Path.string()});
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_NE(run.Out.find(r.Line), std::string::npos) << run.Out;
        // The size is cut to the file's real length beforehand, so reading must not run into the
        // end and report it.
        EXPECT_EQ(run.Out.find("Premature end"), std::string::npos) << run.Out;
    }
}

// Two TNCs offline: A sends without sound and records each transmission (-T); B
// decodes A's recordings (-d).
TEST(ArdopWav, TwoStationsLinkedByRecordingsAndDecoding)
{
    // Declared outside the inner block, so the recordings outlive the first TNC, which is stopped
    // before the second program reads them.
    TTempDir rec;
    {
        TTnc a({"-T", "-l", rec.Path.string()});
        THostClient host;
        ASSERT_TRUE(host.Connect(a.Port));
        host.SendLine("MYCALL K1AB");
        // One at a time: a second request before the first is served is the same request.
        for (int i = 0; i < 2; ++i) {
            host.SendLine("TWOTONETEST");
            // PTT FALSE marks the end of a transmission, so the next request cannot merge with
            // this one.
            const auto lines = host.ReadUntil("PTT FALSE", 5000ms);
            ASSERT_NE(lines.back(), "<timeout>") << a.Child->Out();
        }
        EXPECT_EQ(a.Stop(), 0);
    }
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(rec.Path))
        if (e.path().extension() == ".wav")
            files.push_back(e.path().string());
    // Directory order is unspecified. Sorting gives the order of sending even within one second,
    // since "." sorts before the "_" of a "_2" suffix.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files)
        EXPECT_EQ(Soxi(f), "12000 1 16 " + std::to_string(250 * 240 + 360 - 60)) << f;
    const TRun b = RunProgram({"-m", "-d", files[0], "-d", files[1]}, {"XDG_STATE_HOME=" + rec.Path.string()});
    EXPECT_EQ(b.ExitCode, 0);
    for (const auto& f : files) {
        EXPECT_NE(b.Out.find("Decoding WAV file " + f + "."), std::string::npos) << b.Out;
    }
    EXPECT_EQ(b.Out.find("ERROR"), std::string::npos) << b.Out;
}
