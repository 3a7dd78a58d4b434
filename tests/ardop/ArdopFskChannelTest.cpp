// Frames of our modulator through the two-station channel into a receiver with the
// real frame-type decision and 4FSK demodulators: every 4FSK control and data type
// decodes with its fields at +10 dB S:N in 3 kHz and offsets of -50 and +50 Hz; and
// a frame whose second type half is destroyed is kept only when it carries data.
#include "ArdopRxSupport.h"
#include "ardop_fsk.h"

#include <gtest/gtest.h>

using namespace ArdopTest;

namespace {

struct TFskFrameGot
{
    // The frame type, taken from the receiver's intFrameType at delivery. The order of Got is the
    // order of arrival, and the tests rely on it to match frame i with sent item i.
    int Type;
    // The bytes as demodulated, before any Reed-Solomon correction and without the two type bytes.
    // Empty for a short control frame.
    std::vector<std::uint8_t> Payload;
};

// A receiver on a virtual clock (20 ms a 240-sample block) that keeps each delivered
// frame's type and demodulated payload.
struct TFskReceiver
{
    TConsoleContext C;
    // Starts at 1 and only grows, so a refreshed "last good decode" time can't be 0. The
    // destroyed-half test relies on this when it expects 0 for "never refreshed".
    std::uint64_t Now = 1;
    std::vector<TFskFrameGot> Got;

    // The clock and the delivery hook both capture this, so a receiver must stay where it was
    // built: a copy would still read the first object's Now and write to its Got.
    TFskReceiver()
    {
        C.Ctx.Clock = [this] { return Now; };
        C.Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
        Ardop::init_rs(C.Ctx.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
        Ardop::Bind4FSKStages(C.Ctx);
        // Set after Bind4FSKStages, so the test's hook is the one in place whatever the binding
        // installs. The payload is copied out here because the next frame is demodulated into the
        // same buffer.
        C.Ctx.Rx.Stages.DeliverFrame = [this](Ardop::TArdopContext& AX) {
            const auto type = std::uint8_t(AX.Rx.intFrameType);
            const auto* d = AX.Fsk.bytFrameData1.data();
            Got.push_back({type, Ardop::IsShortControlFrame(type) ? std::vector<std::uint8_t>{}
                                                                   : std::vector<std::uint8_t>(d, d + AX.Rx.charIndex)});
        };
    }
    void Feed(const std::vector<std::int16_t>& AX)
    {
        // Whole blocks only: a tail shorter than 240 samples is dropped, so 500 samples give two
        // blocks and lose 20. Audio must therefore end in padding if its last frame is to be
        // complete. The clock moves before the block is processed.
        for (std::size_t at = 0; at + 240 <= AX.size(); at += 240) {
            Now += 20;
            Ardop::ProcessNewSamples(C.Ctx, AX.data() + at, 240);
        }
    }
};

struct TFskSender
{
    Ardop::RsCodec Rs;
    // A fixed seed makes the data bytes the same on each run. One sender serves all kinds of a
    // test, so a new kind that draws random bytes changes the data of the kinds after it.
    std::mt19937 Random{7};
    TFskSender() { Ardop::init_rs(Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr); }
};

Ardop::StationId StationNamed(const char* AText)
{
    Ardop::StationId id;
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and can't
    // be used in a function that returns one.
    EXPECT_EQ(Ardop::stationid_from_str(AText, id), 0);
    return id;
}

// One frame of each kind the test sends, encoded afresh for each of the 20 tries.
struct TFskKind
{
    // Not just a label: ExpectFskFieldsDecoded picks the decoder by this text. A control kind with
    // a name it doesn't know ends in the last branch, which expects an empty payload.
    const char* Name;
    std::uint8_t Type;
    // Returns the encoded length, which must be above 0. AData is filled by the data kinds only
    // and is what the decoded bytes are later compared with.
    std::function<int(TFskSender&, Ardop::FrameBuffer&, std::vector<std::uint8_t>& AData)> Encode;
    std::uint8_t PendingId = 0xFF; // the receiver waits for this session (0xFF: none)
};

std::vector<TFskKind> FskKinds()
{
    std::vector<TFskKind> k;
    // The index is captured by value because the encoder runs long after this loop has ended. It
    // selects both the expected type and the bandwidth encoded, so the two can't drift apart.
    for (int bw = 0; bw < 8; ++bw)
        k.push_back({"ConReq", Ardop::ARQBandwidths[bw].conReqType,
                     [bw](TFskSender& S, Ardop::FrameBuffer& F, std::vector<std::uint8_t>&) {
                         return Ardop::EncodeARQConRequest(S.Rs, StationNamed("G4ABC-7"), StationNamed("K1XYZ"), bw, F);
                     }});
    k.push_back({"Ping", 0x3E, [](TFskSender& S, Ardop::FrameBuffer& F, std::vector<std::uint8_t>&) {
                     return Ardop::EncodePing(S.Rs, StationNamed("G4ABC"), StationNamed("K1XYZ-12"), F);
                 }});
    k.push_back({"IDFrame", 0x30, [](TFskSender& S, Ardop::FrameBuffer& F, std::vector<std::uint8_t>&) {
                     Ardop::Locator grid;
                     Ardop::locator_from_str("JO01ab", grid);
                     return Ardop::Encode4FSKIDFrame(S.Rs, StationNamed("G4ABC-1"), grid, F);
                 }});
    // An answer to a call carries the caller's session ID, here 0x5A, so the receiver must be
    // pending on that same ID to accept it. The leader length travels in tens of milliseconds, so
    // a multiple of ten such as 360 comes back exact.
    for (std::uint8_t t = 0x39; t <= 0x3C; ++t)
        k.push_back({"ConAck", t,
                     [t](TFskSender&, Ardop::FrameBuffer& F, std::vector<std::uint8_t>&) {
                         return Ardop::EncodeConACKwTiming(t, 360, 0x5A, F);
                     },
                     0x5A});
    k.push_back({"PingAck", 0x3D, [](TFskSender&, Ardop::FrameBuffer& F, std::vector<std::uint8_t>&) {
                     return Ardop::EncodePingAck(0x3D, 12, 80, F);
                 }});
    // The quality is part of the type byte: twice its low five bits plus 38. For 0x08, and for
    // 0xE8 below, that is 2 * 8 + 38 = 54, so the quality and the type have to be changed
    // together.
    k.push_back({"DataNAK", 0x08, [](TFskSender&, Ardop::FrameBuffer& F, std::vector<std::uint8_t>&) {
                     return Ardop::EncodeDATANAK(54, 0xFF, F);
                 }});
    k.push_back({"DataACK", 0xE8, [](TFskSender&, Ardop::FrameBuffer& F, std::vector<std::uint8_t>&) {
                     return Ardop::EncodeDATAACK(54, 0xFF, F);
                 }});
    for (std::uint8_t t : {0x23, 0x24, 0x29, 0x2C, 0x2D, 0x2E})
        k.push_back({Ardop::Name(t), t, [t](TFskSender&, Ardop::FrameBuffer& F, std::vector<std::uint8_t>&) {
                         return Ardop::Encode4FSKControl(t, 0xFF, F);
                     }});
    for (std::uint8_t t : {0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x7A, 0x7B})
        k.push_back({Ardop::Name(t), t, [t](TFskSender& S, Ardop::FrameBuffer& F, std::vector<std::uint8_t>& AData) {
                         // Filled to the type's full capacity.
                         AData.resize(std::size_t(Ardop::FrameSize[t]));
                         for (auto& b : AData)
                             b = std::uint8_t(S.Random());
                         return Ardop::EncodeFSKData(S.Rs, t, AData.data(), int(AData.size()), 0xFF, F);
                     }});
    return k;
}

// The fields the receiver decoded from one frame match what was sent.
void ExpectFskFieldsDecoded(TFskReceiver& ARx, const TFskKind& AKind, const TFskFrameGot& AGot,
                            const std::vector<std::uint8_t>& AData)
{
    Ardop::TArdopContext& c = ARx.C.Ctx;
    ASSERT_EQ(AGot.Type, AKind.Type);
    // The decoders read the context, not an argument, and by now later frames have overwritten its
    // buffer, so this frame's bytes are put back. Each byte stands for 16 tone powers (four
    // symbols of four tones). Only their count is restored, not the powers, so no S:N is checked
    // here.
    std::copy(AGot.Payload.begin(), AGot.Payload.end(), c.Fsk.bytFrameData1.begin());
    c.Rx.intToneMagsLength = int(AGot.Payload.size()) * 16;
    Ardop::StationId a, b;
    Ardop::Locator grid;
    int x = 0, y = 0;
    const std::string name = AKind.Name;
    if (name == "ConReq") {
        ASSERT_TRUE(Ardop::Decode4FSKConReq(c, a, b));
        EXPECT_EQ(c.Fsk.bytData, "G4ABC-7 K1XYZ");
    } else if (name == "Ping") {
        ASSERT_TRUE(Ardop::Decode4FSKPing(c, a, b));
        EXPECT_EQ(c.Fsk.bytData, "G4ABC K1XYZ-12");
    } else if (name == "IDFrame") {
        ASSERT_TRUE(Ardop::Decode4FSKID(c, a, grid));
        EXPECT_STREQ(a.str, "G4ABC-1");
        EXPECT_STREQ(grid.grid, "JO01ab");
    } else if (name == "ConAck") {
        Ardop::Decode4FSKConACK(c, x);
        EXPECT_EQ(x, 360);
    } else if (name == "PingAck") {
        ASSERT_TRUE(Ardop::Decode4FSKPingACK(c, x, y));
        EXPECT_EQ(x, 12);
        EXPECT_EQ(y, 80);
    } else if (Ardop::IsDataType(AKind.Type)) {
        // DecodeDataFrame takes a frame from its first byte, but the payload lacks the two type
        // bytes. They are rebuilt for session 0xFF: type 0x4A gives 4A B5.
        std::vector<std::uint8_t> frame{AKind.Type, std::uint8_t(AKind.Type ^ 0xFF)};
        frame.insert(frame.end(), AGot.Payload.begin(), AGot.Payload.end());
        std::vector<std::uint8_t> out(AData.size() + 16);
        int failed = 0;
        const int n = Ardop::DecodeDataFrame(c.Rs, frame.data(), int(frame.size()), out.data(), int(out.size()), failed);
        EXPECT_EQ(failed, 0);
        ASSERT_EQ(n, int(AData.size()));
        // Vector equality also compares sizes, so the 16 spare bytes are cut off first.
        out.resize(AData.size());
        EXPECT_EQ(out, AData);
    } else {
        EXPECT_TRUE(AGot.Payload.empty());
    }
}

// Twenty frames of each kind, ten at each offset, in one stream per offset.
void ExpectEveryFrameDecodedAtTenDb(bool A600Baud)
{
    TFskSender sender;
    constexpr int KFramesPerOffset = 10;
    for (const TFskKind& kind : FskKinds()) {
        // Splits the kinds between the two tests: 0x7A and 0x7B run only when A600Baud is true,
        // the others only when it is false.
        if ((kind.Type == 0x7A || kind.Type == 0x7B) != A600Baud)
            continue;
        for (const double offset : {-50.0, 50.0}) {
            SCOPED_TRACE(testing::Message() << kind.Name << " 0x" << std::hex << int(kind.Type) << std::dec << " at "
                                            << offset << " Hz");
            std::vector<std::int16_t> audio(3000, 0);
            std::vector<std::vector<std::uint8_t>> sent;
            for (int i = 0; i < KFramesPerOffset; ++i) {
                Ardop::FrameBuffer f;
                std::vector<std::uint8_t> data;
                ASSERT_GT(kind.Encode(sender, f, data), 0);
                ASSERT_EQ(f.bytEncodedBytes[0], kind.Type);
                // The padding grows by 37 samples a frame, from 6000 to 6333. As 37 is no multiple
                // of the 240-sample block, the frames don't all meet the block boundaries at the
                // same place.
                const auto x = Padded(ModulatedBytes(f.bytEncodedBytes, f.EncLen), 0, 6000 + 37 * std::size_t(i));
                audio.insert(audio.end(), x.begin(), x.end());
                sent.push_back(data);
            }
            Support::TChannelPath p;
            p.OffsetHz = offset;
            p.SnrDb = 10;
            p.DelaySamples = 600;
            // A seed of its own for each type and offset, yet the same on each run: 0x48 gives 144
            // at -50 Hz and 145 at +50 Hz.
            p.Seed = std::uint64_t(kind.Type) * 2 + (offset > 0);
            TFskReceiver rx;
            // Must be set before Feed, since the type decision reads the pending state as the
            // frames come in.
            rx.C.Ctx.Ftd.blnPending = kind.PendingId != 0xFF;
            rx.C.Ctx.Ftd.bytPendingSessionID = kind.PendingId;
            rx.Feed(ThroughChannel(audio, p));
            // Fatal, because the loop below indexes Got by the sent frames. A miscount prints the
            // start of the receiver's log.
            ASSERT_EQ(rx.Got.size(), sent.size()) << rx.C.Text().substr(0, 20000);
            for (std::size_t i = 0; i < sent.size(); ++i) {
                SCOPED_TRACE(i);
                ExpectFskFieldsDecoded(rx, kind, rx.Got[i], sent[i]);
            }
            // The ping and the eight ConReq types are calls, and each must announce PENDING to the
            // host once, so ten per stream. The other kinds must not announce it at all.
            const bool call = kind.Type == 0x3E || (kind.Type >= 0x31 && kind.Type <= 0x38);
            EXPECT_EQ(rx.C.Count("TO Host PENDING"), call ? sent.size() : 0u);
        }
    }
}

} // namespace

TEST(ArdopFskChannel, EveryFskTypeDecodesAtTenDb)
{
    ExpectEveryFrameDecodedAtTenDb(false);
}

TEST(ArdopFskChannel, The600BaudTypesDecodeAtTenDb)
{
    ExpectEveryFrameDecodedAtTenDb(true);
}

// The second half of the type symbols silenced in the receiver's buffer, frames read
// from the modulator's WAV recordings: a data frame is still taken by its first half
// (without refreshing the last good decode), a ping is refused and goes no further.
TEST(ArdopFskChannel, ADestroyedSecondHalfKeepsOnlyDataFrames)
{
    TFskSender sender;
    struct Row
    {
        std::uint8_t Type;
        const char* Rule;
        std::size_t Delivered;
    };
    for (const Row& row : {Row{0x4A, " MD Decode;3 ", 1}, Row{0x3E, " MD Decode;5 ", 0}}) {
        SCOPED_TRACE(int(row.Type));
        Ardop::FrameBuffer f;
        std::vector<std::uint8_t> data(64, 0x42);
        if (row.Type == 0x3E)
            ASSERT_GT(Ardop::EncodePing(sender.Rs, StationNamed("G4ABC"), StationNamed("K1XYZ"), f), 0);
        else
            ASSERT_GT(Ardop::EncodeFSKData(sender.Rs, row.Type, data.data(), int(data.size()), 0xFF, f), 0);
        TFskReceiver rx;
        // The bound stage is copied before it is replaced; the wrapper would otherwise call
        // itself.
        auto decide = rx.C.Ctx.Rx.Stages.AcquireFrameType;
        rx.C.Ctx.Rx.Stages.AcquireFrameType = [&decide](Ardop::TArdopContext& AX) {
            Ardop::TReceiveState& r = AX.Rx;
            // Acts only when enough samples lie beyond the read pointer for the whole second half
            // to be there. The type is ten symbols of 240 samples, so its second half is samples
            // 1200 to 2399 from the pointer.
            if (r.intFilteredMixedSamplesLength - r.intMFSReadPtr >= Ardop::KFrameTypeNeed)
                std::fill_n(r.intFilteredMixedSamples.begin() + r.intMFSReadPtr + 1200, 1200, std::int16_t(0));
            return decide(AX);
        };
        rx.Feed(Padded(ModulatedBytes(f.bytEncodedBytes, f.EncLen), 6000, 12000));
        EXPECT_EQ(rx.Got.size(), row.Delivered);
        EXPECT_NE(rx.C.Text().find(row.Rule), std::string::npos);
        EXPECT_EQ(rx.C.Ctx.Ldr.dttLastGoodFrameTypeDecode, 0u);
        if (row.Delivered == 1) {
            // The name "data" matches none of the control decoders, so the check goes by the data
            // type. The encoder may be null because the frame is already built and the check
            // doesn't call it.
            ExpectFskFieldsDecoded(rx, TFskKind{"data", row.Type, nullptr}, rx.Got[0], data);
        } else {
            // The ping's own payload tones may start further searches; none gets a type.
            EXPECT_GE(rx.C.Count("poor frame type decode"), 1u);
            EXPECT_EQ(rx.C.Count("TO Host PENDING"), 0u);
        }
    }
}
