// The modulator measured from outside: every transmission is recorded (-T) and the
// recording read by sox and by numpy (tx_oracle.py), which know nothing of how the
// audio was built: leader tones and polarity, frame-type and payload tones, symbol
// counts, PSK carriers, occupied bandwidth, peaks, drive level, trailer and Morse ID.
#include "ArdopStationSupport.h"
#include "ardop_frames.h"
#include "ardop_host_link.h"
#include "ardop_modulator.h"
#include "ardop_sound.h"
#include "ardop_wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

using namespace ArdopTest;

namespace {

// Runs one measurement of the Python script and returns what it printed. The arguments pass
// through a shell, hence the single quotes callers put round paths. Most callers split the answer
// with Words, while tone digits and Morse elements are compared as one string.
std::string Oracle(const std::string& AArgs)
{
    return Shell(std::string("/usr/bin/python3 ") + QH_ARDOP_TESTS_DIR "/tx_oracle.py " + AArgs);
}

std::vector<std::string> Words(const std::string& AText)
{
    std::istringstream in(AText);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// One TNC context whose transmissions land in a folder of their own, one file each.
struct TTx : TConsoleContext
{
    TTempDir Dir;
    TTx()
    {
        // With the sound device off and recording on, a transmission ends up as a WAV file. It
        // lands in the log's directory, which is why that is set to Dir, where Record looks.
        Ctx.Sound.NoSound = true;
        Ctx.Cmd.WriteTxWav = 1;
        Ctx.Log.SetDirectory(Dir.Path.string());
        Ctx.Log.SetLevelConsole(Ardop::LOGVERBOSE);
        // A fixed time keeps whatever the recorder derives from the clock the same in each run.
        Ctx.Wav.UtcNow = [] { return std::time_t(1700000000); };
        Ardop::init_rs(Ctx.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
    }
    // The recording of what AAct sent ("" when nothing was recorded).
    template <typename F> std::string Record(F AAct)
    {
        // The folder is emptied first, so a file found after AAct can only come from AAct. It also
        // means that a path returned earlier is dead once Record runs again: measure a recording
        // before making the next.
        for (const auto& e : fs::directory_iterator(Dir.Path)) {
            // When QH_KEEP_TX names a folder, a recording is copied there as 1.wav, 2.wav and so
            // on just before it is deleted here.
            if (std::getenv("QH_KEEP_TX"))
                fs::copy_file(e.path(), std::string(std::getenv("QH_KEEP_TX")) + "/" + std::to_string(++FKept) + ".wav");
            fs::remove(e.path());
        }
        AAct();
        // Returns on the first entry, as one call is expected to leave one file. An empty folder
        // falls through to the empty string, which the refusal tests rely on.
        for (const auto& e : fs::directory_iterator(Dir.Path))
            return e.path().string();
        return "";
    }
    int FKept = 0;
    std::string Frame(const std::vector<std::uint8_t>& AFrame, int ALeader = 240)
    {
        return Record([&] { Ardop::ModulateFrame(Ctx, AFrame.data(), int(AFrame.size()), ALeader); });
    }
    // Builds a full frame of a data type: random bytes for the capacity of all its carriers,
    // encoded by the PSK or FSK encoder according to the modulation's name. The same type and seed
    // give the same frame. The result begins with the two frame-type bytes.
    std::vector<std::uint8_t> Data(std::uint8_t AType, int ASeed = 1)
    {
        Ardop::FrameTypeInfo info{};
        Ardop::FrameInfo(AType, info);
        std::vector<std::uint8_t> data(std::size_t(info.dataPerCarrier * info.carriers));
        std::mt19937 r{std::uint32_t(ASeed)};
        for (auto& b : data)
            b = std::uint8_t(r());
        Ardop::FrameBuffer f;
        const bool psk = std::strcmp(info.modulation, "4FSK") != 0;
        const int n = psk ? Ardop::EncodePSKData(Ctx.Rs, AType, data.data(), int(data.size()), 0x3F, f)
                          : Ardop::EncodeFSKData(Ctx.Rs, AType, data.data(), int(data.size()), 0x3F, f);
        // A failed encoding gives an empty frame instead of a negative range.
        return {f.bytEncodedBytes, f.bytEncodedBytes + std::max(n, 0)};
    }
};

long Samples(const std::string& APath)
{
    return std::stol(Shell("soxi -s '" + APath + "'"));
}

// The tones of bytes read as bit pairs from the most significant.
std::string ToneDigits(const std::uint8_t* ABytes, int ACount)
{
    // For example, 0x29 is 00 10 10 01 in binary and gives "0221", four tones to the byte.
    std::string s;
    for (int i = 0; i < ACount; ++i)
        for (int sh = 6; sh >= 0; sh -= 2)
            s += char('0' + ((ABytes[i] >> sh) & 3));
    return s;
}

} // namespace

TEST(ArdopModulator, TemplatesMatchTheirFormulasWithinOneUnit)
{
    const auto& t = Ardop::ModTemplates();
    // Two tones at 1475 and 1525 Hz add up to a 1500 Hz carrier under a slow 25 Hz envelope. The
    // carrier makes samples 2 and 6 zero, and the envelope, starting from nothing, makes sample 0
    // zero and lets the peaks grow.
    const int leader[] = {0, -263, 0, 793, 1496, 1322, 0, -1849};
    const int fsk[] = {0, 19413, 28511, 22460, 4474};
    // At 12000 samples a second a 1500 Hz carrier crosses zero every fourth sample, as here at 0
    // and 4. The peaks grow with the rising half-sine.
    const int psk[] = {0, 485, 1372, 1455, 0, -2420, -4101};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(t.Leader50[std::size_t(i)], leader[i], 1) << i;
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(t.Fsk50[0][std::size_t(i)], fsk[i], 1) << i;
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(t.Psk[4][0][std::size_t(i)], psk[i], 1) << i;
    // The half-sine of the PSK symbols is zero at both ends; 600-baud tones are whole cycles.
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(t.Psk[std::size_t(c)][0][119], 0) << c;
    // Twenty samples hold one to four whole cycles of 600, 1200, 1800 and 2400 Hz. Samples 5 and
    // 15 are half a symbol apart, so tones with an odd number of cycles have opposite values
    // there, and those with an even number cross zero at both.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(t.Fsk600[std::size_t(k)][5] + t.Fsk600[std::size_t(k)][15], 0, 1) << k;
}

TEST(ArdopModulator, LeaderTonesPolarityAndFrameTypeSymbols)
{
    TTx tx;
    Ardop::FrameBuffer f;
    Ardop::Encode4FSKControl(0x29, 0x3F, f); // DISC
    const std::vector<std::uint8_t> disc(f.bytEncodedBytes, f.bytEncodedBytes + 2);
    // Ten symbols: four tones for each of the two bytes, each group followed by the parity symbol
    // of the type.
    const std::string typeTones = ToneDigits(disc.data(), 1) + char('0' + Ardop::ComputeTypeParity(0x29)) +
                                  ToneDigits(disc.data() + 1, 1) + char('0' + Ardop::ComputeTypeParity(0x29));
    // A leader symbol lasts 20 ms and part symbols are dropped, so 260 ms gives 13 symbols and 10
    // ms gives none. A length of 0 is different: it yields the twelve symbols of a 240 ms leader.
    // Signs alternate backwards from the end, where the last two are equal to mark where the
    // leader stops, so an odd count starts with a minus.
    struct TRow
    {
        int LeaderMs;
        const char* Polarity;
    } rows[] = {{240, "+-+-+-+-+-++"}, {260, "-+-+-+-+-+-++"}, {40, "++"}, {20, "+"}, {10, ""}, {0, "+-+-+-+-+-++"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.LeaderMs);
        const std::string wav = tx.Frame(disc, r.LeaderMs);
        ASSERT_FALSE(wav.empty());
        const int m = int(std::strlen(r.Polarity));
        // Leader, ten type symbols and a 30 ms trailer, less the filter's 60 samples.
        EXPECT_EQ(Samples(wav), (m + 10) * 240 + 360 - 60);
        // The two tone frequencies are checked on leaders of 240 ms and more. Shorter ones are
        // checked for their signs alone, the last word of the answer.
        if (m >= 12) {
            const auto w = Words(Oracle("leader '" + wav + "' " + std::to_string(m)));
            ASSERT_EQ(w.size(), 3u);
            EXPECT_NEAR(std::stod(w[0]), 1475.0, 1.0);
            EXPECT_NEAR(std::stod(w[1]), 1525.0, 1.0);
            EXPECT_EQ(w[2], r.Polarity);
        } else if (m > 0) {
            EXPECT_EQ(Words(Oracle("leader '" + wav + "' " + std::to_string(m))).back(), r.Polarity);
        }
        // The numbers are the first sample, the samples per symbol, the symbol count, the lowest
        // tone and the tone spacing in Hz.
        EXPECT_EQ(Oracle("fsk '" + wav + "' " + std::to_string(m * 240) + " 240 10 1425 50"), typeTones);
    }
    EXPECT_NE(tx.Text().find("LeaderAndSYNC tones : " + typeTones), std::string::npos);
    // A control frame is just its two type bytes, so the payload modulator is entered with nothing
    // to send and logs no tones.
    EXPECT_NE(tx.Text().find("Mod4FSKDataAndPlay 1Car tones :(None)"), std::string::npos);
    EXPECT_NE(tx.Text().find("Sending Frame Type DISC"), std::string::npos);
}

TEST(ArdopModulator, FskPayloadTonesAndDurations)
{
    struct TRow
    {
        std::uint8_t Type;
        int SymLen;
        double F0, Step;
    } rows[] = {{0x48, 240, 1425, 50}, {0x4C, 120, 1350, 100}, {0x7C, 20, 600, 600}, {0x31, 240, 1425, 50}};
    TTx tx;
    for (const auto& r : rows) {
        SCOPED_TRACE(int(r.Type));
        std::vector<std::uint8_t> frame;
        // This type carries two station IDs instead of free data, so it needs its own encoder and
        // cannot come from Data.
        if (r.Type == 0x31) {
            Ardop::StationId a, b;
            Ardop::stationid_from_str("K1AB", a);
            Ardop::stationid_from_str("W9XYZ", b);
            Ardop::FrameBuffer f;
            const int n = Ardop::EncodeARQConRequest(tx.Ctx.Rs, a, b, 0, f);
            frame.assign(f.bytEncodedBytes, f.bytEncodedBytes + n);
        } else {
            frame = tx.Data(r.Type);
        }
        ASSERT_GT(frame.size(), 2u);
        const std::string wav = tx.Frame(frame);
        // The two type bytes have already gone out as the ten type symbols.
        const int payload = int(frame.size()) - 2;
        // 22 symbols of 240 samples are the twelve of the leader and the ten of the type. Each
        // payload byte then takes four tones. The trailer adds 360 samples and the filter takes 60
        // away.
        EXPECT_EQ(Samples(wav), 22 * 240 + 4 * payload * r.SymLen + 360 - 60);
        EXPECT_EQ(Oracle("fsk '" + wav + "' " + std::to_string(22 * 240) + " " + std::to_string(r.SymLen) + " " +
                         std::to_string(4 * payload) + " " + std::to_string(r.F0) + " " + std::to_string(r.Step)),
                  ToneDigits(frame.data() + 2, payload));
    }
}

TEST(ArdopModulator, PskCarriersAndSymbolCounts)
{
    struct TRow
    {
        // A symbol count of 0 means that the row has no fixed figure to compare. The recording's
        // length is still checked against the computed count.
        const char* Name;
        int Symbols;
        const char* Carriers;
    } rows[] = {{"4PSK.200.100.E", 396, "1500"},
                {"8PSK.500.100.E", 0, "1400 1600"},
                {"4PSK.1000.100.E", 0, "1200 1400 1600 1800"},
                {"16QAM.2000.100.E", 390, "800 1000 1200 1400 1600 1800 2000 2200"}};
    TTx tx;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        const std::uint8_t type = Ardop::FrameCode(r.Name);
        ASSERT_NE(type, 0);
        const auto frame = tx.Data(type);
        const std::string wav = tx.Frame(frame);
        Ardop::FrameTypeInfo info{};
        Ardop::FrameInfo(type, info);
        // A carrier's block is its data and Reed-Solomon bytes plus three more. For 4PSK.200.100.E
        // it comes to 99 bytes, and at 2 bits a symbol that is 396 symbols; 195 bytes at 4 bits
        // give the 390 of the 16QAM row.
        const int block = info.dataPerCarrier + 3 + info.rsPerCarrier;
        const int bits = std::strcmp(info.modulation, "4PSK") == 0 ? 2 : std::strcmp(info.modulation, "8PSK") == 0 ? 3 : 4;
        const int symbols = 8 * block / bits;
        if (r.Symbols) {
            EXPECT_EQ(symbols, r.Symbols);
        }
        // One symbol precedes the data symbols on the air, hence the 1. With 396 data symbols the
        // total is 5280 + 397 * 120 + 300 = 53220 samples.
        EXPECT_EQ(Samples(wav), 22 * 240 + (1 + symbols) * 120 + 360 - 60);
        // The spectrum is taken over the data symbols alone, past leader, type and that first
        // symbol, so the leader's two tones cannot show up as carriers.
        const int start = 22 * 240 + 120;
        const auto found = Words(Oracle("carriers '" + wav + "' " + std::to_string(start) + " " +
                                        std::to_string(start + symbols * 120)));
        const auto want = Words(r.Carriers);
        ASSERT_EQ(found.size(), want.size()) << Oracle("carriers '" + wav + "' " + std::to_string(start) + " " +
                                                       std::to_string(start + symbols * 120));
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(std::stod(found[k]), std::stod(want[k]), 15.0);
    }
}

// The transmit filter's band edges are resonator slots, so 99 % of the power can
// reach a few hertz past the name's bandwidth (measured: 202-208 Hz for the 200 Hz
// types): 5 % is allowed. The wide types (1000 and 2000 Hz, 600 baud) overshoot at
// symbol changes and meet the ±32700 clamp; the narrow ones never do.
TEST(ArdopModulator, EveryDataTypeStaysInItsBandwidthAndNeverWraps)
{
    TTx tx;
    tx.Ctx.Log.SetLevelConsole(Ardop::LOGINFO);
    for (std::size_t i = 0; i < Ardop::FrameTypeTableSize; ++i) {
        const Ardop::FrameTypeRow& row = Ardop::FrameTypeTable[i];
        // Rows without a bandwidth have no limit to test. Odd codes are passed over so that one of
        // each even and odd pair is measured.
        if (row.bandwidth == 0 || (row.first & 1))
            continue;
        SCOPED_TRACE(row.name);
        // The row's index is the seed, so types differ in content but a failure repeats with the
        // same bytes.
        const std::string wav = tx.Frame(tx.Data(row.first, int(i)));
        ASSERT_FALSE(wav.empty());
        const auto w = Words(Oracle("obw '" + wav + "'"));
        ASSERT_EQ(w.size(), 3u);
        // A 200 Hz type may thus occupy up to 210 Hz.
        EXPECT_LE(std::stod(w[0]), row.bandwidth * 1.05) << w[1] << ".." << w[2];
        const auto p = Words(Oracle("peak '" + wav + "'"));
        EXPECT_LE(std::stol(p[0]), 32700);
        // The second word counts the samples that sit at the clamp. Types wider than 500 Hz and
        // the 600-baud ones may have some, so they are held to the peak limit alone.
        if (row.bandwidth <= 500 && row.baud != 600) {
            EXPECT_EQ(p[1], "0") << "samples at the clamp";
        }
        // sox gives the peak as a fraction of full scale, a second reading independent of the
        // Python script. The limit is 32700 / 32768, about 0.99792, and the small addition absorbs
        // the rounding of the printed figure.
        const std::string stat = Shell("sox '" + wav + "' -n stat 2>&1 | grep 'Maximum amplitude'");
        EXPECT_LE(std::stod(stat.substr(stat.find(':') + 1)), 32700.0 / 32768.0 + 1e-6);
    }
}

TEST(ArdopModulator, DriveLevelScalesAndZeroKeysSilence)
{
    TTx tx;
    tx.Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
    const auto frame = tx.Data(Ardop::FrameCode("4FSK.200.50S.E"));
    // The peak is read before the next call to Frame, which deletes this recording.
    const long full = std::stol(Words(Oracle("peak '" + tx.Frame(frame) + "'"))[0]);
    tx.Ctx.Host.DriveLevel = 50;
    const long half = std::stol(Words(Oracle("peak '" + tx.Frame(frame) + "'"))[0]);
    EXPECT_NEAR(double(half) / double(full), 0.5, 0.01);
    // Zero drive is not a refusal: the transmitter is keyed once, a recording of the usual length
    // is made with all samples zero, and the key is released afterwards.
    tx.Ctx.Host.DriveLevel = 0;
    const std::size_t keyed = tx.Count("PTT-TRUE");
    const std::string wav = tx.Frame(frame);
    EXPECT_EQ(Words(Oracle("peak '" + wav + "'"))[0], "0");
    // 23 payload bytes make 92 symbols of 240 samples, so the total is 5280 + 22080 + 300 = 27660.
    EXPECT_EQ(Samples(wav), 22 * 240 + 4 * 23 * 240 + 360 - 60);
    EXPECT_EQ(tx.Count("PTT-TRUE"), keyed + 1);
    EXPECT_FALSE(tx.Ctx.Ptt.blnLastPTT);
}

TEST(ArdopModulator, TrailerLengths)
{
    TTx tx;
    Ardop::FrameBuffer f;
    Ardop::Encode4FSKControl(0x24, 0x3F, f);
    const std::vector<std::uint8_t> idle(f.bytEncodedBytes, f.bytEncodedBytes + 2);
    const struct
    {
        // The trailer has one 10 ms symbol plus one for each full 10 ms asked for, with the
        // division cutting towards zero. So 35 gives 3 + 1 = 4, -9 still gives 1, and -10 gives 0.
        // The 360 samples expected elsewhere are three such symbols.
        int Ms, Symbols;
    } rows[] = {{20, 3}, {0, 1}, {-9, 1}, {-10, 0}, {35, 4}, {9, 1}};
    for (const auto& r : rows) {
        tx.Ctx.Host.TrailerLength = r.Ms;
        EXPECT_EQ(Samples(tx.Frame(idle)), 22 * 240 + r.Symbols * 120 - 60) << r.Ms;
    }
}

TEST(ArdopModulator, RefusedCallsKeyNothing)
{
    TTx tx;
    tx.Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
    const auto fsk600 = tx.Data(0x7C);
    const auto fsk50 = tx.Data(0x48);
    const auto psk = tx.Data(Ardop::FrameCode("4PSK.200.100.E"));
    // Each row passes a wrong length, or a frame to a modulator of another kind. An empty text
    // means that the refusal is judged by its silence alone: no recording and no keying.
    const struct
    {
        std::function<void(Ardop::TArdopContext&)> Call;
        const char* Log;
    } rows[] = {
        {[&](auto& c) { Ardop::Mod4FSKDataAndPlay(c, 0x48, fsk50.data(), -1, 0); },
         "ERROR: In Mod4FSKDataAndPlay() Invalid Len (-1)."},
        {[&](auto& c) { Ardop::Mod4FSK600BdDataAndPlay(c, 0x7C, fsk600.data(), -3, 0); },
         "ERROR: In Mod4FSK600BdDataAndPlay() Invalid Len (-3)."},
        {[&](auto& c) { Ardop::ModPSKDataAndPlay(c, psk[0], psk.data(), -2, 0); },
         "ERROR: In ModPSKDataAndPlay() Invalid Len (-2)."},
        {[&](auto& c) { Ardop::Mod4FSKDataAndPlay(c, 0x7C, fsk600.data(), int(fsk600.size()), 0); },
         "ERROR: Mod4FSKDataAndPlay() cannot be used for 600 baud 4FSK Frames.Use Mod4FSK600BdDataAndPlay() instead."},
        {[&](auto& c) { Ardop::Mod4FSK600BdDataAndPlay(c, 0x48, fsk50.data(), int(fsk50.size()), 0); },
         "ERROR: Mod4FSK600BdDataAndPlay() is only for 600 baud 4FSK Frames.Use Mod4FSKDataAndPlay() instead."},
        {[&](auto& c) { Ardop::Mod4FSKDataAndPlay(c, psk[0], psk.data(), int(psk.size()), 0); }, ""},
        // A PSK frame shorter than its type's blocks would be read past its end.
        {[&](auto& c) { Ardop::ModPSKDataAndPlay(c, psk[0], psk.data(), 20, 0); },
         "ERROR: In ModPSKDataAndPlay() Invalid Len (20)."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Log);
        // The count is taken before the call because the log is shared by all rows.
        const std::size_t before = tx.Count("PTT-TRUE");
        EXPECT_EQ(tx.Record([&] { r.Call(tx.Ctx); }), "");
        EXPECT_EQ(tx.Count("PTT-TRUE"), before);
        // Exactly one match proves that the message came from this row, as no two rows expect the
        // same text.
        if (*r.Log) {
            EXPECT_EQ(tx.Count(r.Log), 1u);
        }
    }
}

TEST(ArdopModulator, WebGuiFrameTexts)
{
    TTx tx;
    std::vector<std::string> shown;
    tx.Ctx.Mod.WebTxFrame = [&](const char* AText) { shown.push_back(AText); };
    Ardop::FrameBuffer f;
    const auto send = [&](int n) { Ardop::ModulateFrame(tx.Ctx, f.bytEncodedBytes, n, 0); };
    // The quality shown fits 38 plus twice the low five bits: 0xE0 gives 38, and 0xE5 gives 38 + 2
    // * 5 = 48. The lowest step is shown as "<=" because it also stands for anything below.
    send(Ardop::Encode4FSKControl(0xE0, 0x3F, f));
    send(Ardop::Encode4FSKControl(0xE5, 0x3F, f));
    send(Ardop::Encode4FSKControl(0x05, 0x3F, f));
    // Both values lie beyond what the frame can express, so they are shown as limits, 21 dB and
    // 30. The next call uses a signal-to-noise ratio inside the range, which is shown exactly.
    send(Ardop::EncodePingAck(0x3D, 25, 0, f));
    send(Ardop::EncodePingAck(0x3D, 3, 90, f));
    send(Ardop::Encode4FSKControl(0x29, 0x3F, f));
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0], "DataACK (Q<=38/100)");
    EXPECT_EQ(shown[1], "DataACK (Q=48/100)");
    EXPECT_EQ(shown[2], "DataNAK (Q=48/100)");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the text open.
    EXPECT_EQ(shown[3].rfind("PingAck (SN>=21dB Q<=30/100)", 0), 0u) << shown[3];
    EXPECT_EQ(shown[4].rfind("PingAck (SN=3dB Q=", 0), 0u) << shown[4];
    EXPECT_EQ(shown[5], "DISC");
}

TEST(ArdopModulator, MorseIdElementsAndTones)
{
    TTx tx;
    tx.Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
    std::vector<std::string> shown;
    tx.Ctx.Mod.WebCwId = [&](const char* AText) { shown.push_back(AText); };
    Ardop::StationId id;
    std::strcpy(id.call, "AB/1.");
    // An "s" is a gap element and a "1" a mark; a dot is one mark and a dash three. Six gaps open
    // the ID and six follow each character.
    std::string expected = "ssssss";
    for (const char* p : {"1s111", "111s1s1s1", "111s1s1s111s1", "1s111s111s111s111"})
        expected += std::string(p) + "ssssss";
    // The full stop has no Morse pattern here, so twelve gaps stand in its place, followed by the
    // usual six.
    expected += std::string(12, 's') + "ssssss";
    std::string wav = tx.Record([&] { EXPECT_TRUE(Ardop::sendCWID(tx.Ctx, id)); });
    EXPECT_EQ(Oracle("cw '" + wav + "'"), expected);
    // An element lasts 768 samples, or 64 ms. The 92 elements of this ID and the 300 samples of
    // trailer less filter make 70956.
    EXPECT_EQ(Samples(wav), long(expected.size()) * 768 + 360 - 60);
    // The opening six gaps last 4608 samples, so the first 4500 hold the gap tone alone. Both
    // tones fit whole cycles into an element, 89 for the gap and 103 for the mark.
    EXPECT_NEAR(std::stod(Oracle("tone '" + wav + "' 0 4500 1300 1500")), 1390.6, 1.0);
    // The dash of "B": three mark elements in a row.
    EXPECT_NEAR(std::stod(Oracle("tone '" + wav + "' " + std::to_string(17 * 768) + " " + std::to_string(20 * 768) +
                                 " 1500 1700")),
                1609.4, 1.0);
    EXPECT_EQ(tx.Count("Sending CW ID of AB/1."), 1u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "CW.ID.AB/1.");

    // With this setting the gaps are silent instead of carrying the lower tone, and the script
    // prints "0" for them. The timing stays the same.
    tx.Ctx.Host.CWOnOff = 1;
    wav = tx.Record([&] { EXPECT_TRUE(Ardop::sendCWID(tx.Ctx, id)); });
    std::string silent = expected;
    for (char& c : silent)
        if (c == 's')
            c = '0';
    EXPECT_EQ(Oracle("cw '" + wav + "'"), silent);

    // A default-constructed ID counts as unpopulated: the call returns false and nothing is
    // transmitted.
    Ardop::StationId none;
    EXPECT_EQ(tx.Record([&] { EXPECT_FALSE(Ardop::sendCWID(tx.Ctx, none)); }), "");
    EXPECT_EQ(tx.Count("Unable to send CWID due to unpopulated station ID"), 1u);
    // Patterns are read from the highest set bit, 1 for a mark and 0 for a gap, so 10111 is dot,
    // gap, dash. A result of 0 marks a character without a pattern.
    EXPECT_EQ(Ardop::CwPattern('A'), 0b10111u);
    EXPECT_EQ(Ardop::CwPattern('-'), 0b111010101010111u);
    EXPECT_EQ(Ardop::CwPattern('.'), 0u);
}

// The legacy display hears every frame's name as a "T" datagram, and the transmit LED.
TEST(ArdopModulator, DisplayGetsTheFrameName)
{
    TConsoleContext c;
    c.Ctx.Sound.NoSound = true;
    c.Ctx.Cmd.port = FreePortPair();
    Ardop::TCPHostInit(c.Ctx);
    Base::Socket::TUdpSocket display;
    ASSERT_TRUE(display.Bind(0));
    // The datagram makes the sender known to the TNC as its display. The short wait below lets it
    // arrive before the single poll that has to find it.
    ASSERT_TRUE(display.SendTo("127.0.0.1", std::uint16_t(c.Ctx.Cmd.port), std::string("HELLO")));
    std::this_thread::sleep_for(20ms);
    Ardop::TCPHostPoll(c.Ctx);
    ASSERT_TRUE(c.Ctx.Link.GUIActive);
    Ardop::FrameBuffer f;
    // Passing the buffer's address beside the call that fills it is sound, since all arguments are
    // evaluated before ModulateFrame reads the bytes.
    Ardop::ModulateFrame(c.Ctx, f.bytEncodedBytes, Ardop::Encode4FSKControl(0x24, 0x3F, f), 0);
    std::vector<std::string> got;
    char buf[256];
    std::string from;
    std::uint16_t port = 0;
    // Datagrams are collected until none has come for 200 ms.
    while (display.WaitReadable(200ms) == Base::Socket::TWaitResult::wrReady) {
        const auto n = display.ReceiveFrom(buf, sizeof buf, from, port);
        got.emplace_back(buf, std::size_t(std::max<std::ptrdiff_t>(n, 0)));
    }
    const auto at = [&](const std::string& ADatagram) {
        // A datagram that never came gets the index got.size(), one past the last.
        return std::find(got.begin(), got.end(), ADatagram) - got.begin();
    };
    // The lengths are spelled out because the datagrams contain zero bytes, at which a plain
    // string literal would be cut.
    const auto keyed = at(std::string("D\x01\0\0\0\0\0\0\0", 9));
    const auto name = at(std::string("TIDLE\0", 6));
    const auto released = at(std::string("D\0\0\0\0\0\0\0\0", 9));
    ASSERT_LT(name, std::ptrdiff_t(got.size())) << ::testing::PrintToString(got);
    EXPECT_LT(name, keyed) << "the name is shown before keying";
    EXPECT_LT(keyed, released);
    // Together the comparisons put name, keying and release in that order and below the size,
    // which also proves that all three arrived.
    EXPECT_LT(released, std::ptrdiff_t(got.size()));
    Ardop::TCPHostClose(c.Ctx);
}
