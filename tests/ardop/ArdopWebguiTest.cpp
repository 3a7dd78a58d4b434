// The web GUI's protocol in-process: a TNC context with its server on loopback and raw
// WebSocket clients standing in for pages. Messages are compared as bytes.
#include "ArdopArqSupport.h"
#include "ArdopWsSupport.h"
#include "ardop_context.h"
#include "ardop_webgui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace ArdopTest;
using namespace Ardop;

namespace {

// Listening on port 0 lets the system choose an unused port. The listener is gone when the
// function returns, so the server can bind that number afterwards. A failed listen gives 0.
std::uint16_t FreePort()
{
    Base::Socket::TTcpListener l;
    return l.Listen(0) ? l.Port() : 0;
}

// Owns a context with its server running and keeps the log in memory, so a test can check both the
// bytes a page receives and the text that was logged. Pages poll this context, so a page has to be
// destroyed before its TGui; the tests get this by declaring the page second.
struct TGui
{
    explicit TGui(bool ADevMode = false)
    {
        // The stream keeps the addresses of LogText and LogSize and updates both on a flush or
        // close, so these members must stay where they are while it is open.
        Console = open_memstream(&LogText, &LogSize);
        Ctx.Log.SetConsole(Console);
        Ctx.Log.SetLevelConsole(LOGDEBUG);
        Ctx.Log.Start(false);
        // Port and dev mode have to be in place before WebguiInit, which opens the server from
        // them.
        Ctx.Cmd.wg_port = FreePort();
        Ctx.Cmd.WG_DevMode = ADevMode ? 1 : 0;
        WebguiInit(Ctx);
        EXPECT_TRUE(Ctx.Web.WebguiActive);
    }
    ~TGui()
    {
        // The log lets go of the stream first, because Ctx outlives this body and must not write
        // to a closed file. The buffer is freed last, since fclose still writes to it and sets the
        // pointer.
        Ctx.Log.SetConsole(nullptr);
        std::fclose(Console);
        std::free(LogText);
    }
    // A copy would share the stream and its buffer and free them twice.
    TGui(const TGui&) = delete;
    std::string Log()
    {
        // Without the flush, LogText and LogSize may lag behind what was written. The text is
        // returned as a copy because later logging can move the buffer.
        std::fflush(Console);
        return std::string(LogText, LogSize);
    }
    // Server and client share one thread: the client calls the lambda while it waits, and that
    // poll is what lets the server accept, read and answer. The last drain discards anything sent
    // on connecting, so a test starts from an empty stream.
    std::unique_ptr<TWsClient> Page()
    {
        auto c = std::make_unique<TWsClient>([this] { WebguiPoll(Ctx); });
        EXPECT_TRUE(c->Connect(std::uint16_t(Ctx.Cmd.wg_port)));
        EXPECT_TRUE(c->Upgrade());
        c->Drain(20ms);
        return c;
    }
    TArdopContext Ctx;
    std::FILE* Console = nullptr;
    char* LogText = nullptr;
    std::size_t LogSize = 0;
};

// A message from the page: its uvint length and the body, as one masked frame.
std::string PageMsg(const std::string& ABody)
{
    // Three bytes hold 21 bits of length, seven in each, so a body must stay below 2,097,152
    // bytes.
    std::uint8_t p[3];
    const int n = encodeUvint(p, sizeof p, std::uint32_t(ABody.size()));
    return ClientFrame(0x82, std::string(reinterpret_cast<char*>(p), std::size_t(n)) + ABody);
}

// Server frames as their payloads joined (each message is two frames).
std::string Payloads(const std::string& AStream)
{
    std::string out;
    std::size_t i = 0;
    while (i + 2 <= AStream.size()) {
        // Server frames carry no mask, so the mask bit is clear and the second byte is the plain
        // length. The value 126 means that the real length follows in two bytes, high byte first.
        std::size_t len = std::uint8_t(AStream[i + 1]);
        std::size_t at = i + 2;
        if (len == 126) {
            len = std::size_t(std::uint8_t(AStream[i + 2])) << 8 | std::uint8_t(AStream[i + 3]);
            at = i + 4;
        }
        // 0x82 is a complete binary frame; a text, close or continued frame in the stream fails
        // here.
        EXPECT_EQ(std::uint8_t(AStream[i]), 0x82);
        out += AStream.substr(at, len);
        i = at + len;
    }
    return out;
}

} // namespace

TEST(ArdopWebgui, UvintRoundTripsAndStopsWhenIncomplete)
{
    // The values lie on both sides of the points where another byte is needed. Seven bits go in
    // each byte, lowest first, and the top bit says that more follow: 300 is 2 * 128 + 44, so 0xAC
    // (44 with the top bit) and then 0x02.
    struct TCase
    {
        std::uint32_t value;
        std::string bytes;
    } cases[] = {{0, Bytes({0})}, {127, Bytes({0x7F})}, {128, Bytes({0x80, 0x01})}, {300, Bytes({0xAC, 0x02})},
                 {16383, Bytes({0xFF, 0x7F})}, {16384, Bytes({0x80, 0x80, 0x01})}};
    for (const auto& c : cases) {
        std::uint8_t b[4];
        const int n = encodeUvint(b, sizeof b, c.value);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), std::size_t(n)), c.bytes) << c.value;
        TWgRdata r;
        std::memcpy(r.buf.data(), c.bytes.data(), c.bytes.size());
        // Hiding the last byte leaves a number whose final visible byte still promises another.
        // One-byte values would leave an empty buffer, and the condition below skips the decode
        // for them.
        r.len = std::int32_t(c.bytes.size()) - 1;
        if (r.len > 0 || c.bytes.size() > 1) {
            EXPECT_EQ(decodeUvint(r), -1) << c.value;
        }
        // A failed decode must not consume anything, so that the same prefix can be read again
        // once the rest has arrived.
        EXPECT_EQ(r.offset, 0);
        r.len = std::int32_t(c.bytes.size());
        EXPECT_EQ(decodeUvint(r), long(c.value));
        EXPECT_EQ(r.offset, r.len);
    }
    // 16384 is 2 to the 14th, the first value that needs three bytes, so a two-byte buffer is
    // refused.
    std::uint8_t b[2];
    EXPECT_EQ(encodeUvint(b, 2, 16384), -1);
}

TEST(ArdopWebgui, SendersProduceTheirBytes)
{
    TGui g(true);
    auto page = g.Page();
    TArdopContext& c = g.Ctx;
    // The cases run in order on one context, and what a lambda sets stays set for the later ones
    // unless it puts it back. Empty bytes mean that nothing may be sent. Some literals are split
    // after the length byte because a following C, F, a, c or f would be read as part of the hex
    // escape.
    struct TCase
    {
        std::function<void()> send;
        std::string bytes;
    } cases[] = {
        {[&] { wg_send_protocolmode(c, 0); }, Bytes({5, 'm', '|', 'A', 'R', 'Q'})},
        {[&] { c.Run.ProtocolState = IRStoISS; wg_send_state(c, 0); }, std::string("\x0At|IRStoISS")},
        {[&] { wg_send_issled(c, 0, true); wg_send_irsled(c, 0, false); }, Bytes({2, 'S', '|', 2, 'r', '|'})},
        {[&] { wg_send_pttled(c, 0, true); wg_send_busy(c, 0, false); }, Bytes({2, 'P', '|', 2, 'b', '|'})},
        {[&] { wg_send_mycall(c, 0, "N0CALL-12"); }, std::string("\x0B" "C|N0CALL-12")},
        {[&] { wg_send_rcall(c, 0, ""); }, Bytes({2, 'c', '|'})},
        {[&] { wg_send_rcall(c, 0, "ABCDEFGHIJK"); }, ""},
        {[&] { wg_send_txframet(c, 0, "DataACK"); }, std::string("\x09" "F|DataACK")},
        {[&] { wg_send_rxframet(c, 0, 1, "4PSK.200.100.E"); }, std::string("\x11" "f|O4PSK.200.100.E")},
        {[&] { wg_send_rxframet(c, 0, 3, "X"); }, ""},
        {[&] { wg_send_alert(c, 0, "No %s.", "way"); }, std::string("\x09" "a|No way.")},
        {[&] { wg_send_hostmsg(c, 0, 'C', "NEWSTATE DISC "); }, std::string("\x11" "H|CNEWSTATE DISC ")},
        {[&] { wg_send_hostdatat(c, 0, "ARQ", reinterpret_cast<const std::uint8_t*>("hi"), 2); },
         std::string("\x07" "h|ARQhi")},
        {[&] { wg_send_currentlevel(c, 0, 150); }, Bytes({3, 0x81, '|', 150})},
        {[&] { wg_send_quality(c, 0, 87, 200, 8); }, Bytes({6, 0x8A, '|', 87, 0xC8, 0x01, 8})},
        // A count past two uvint bytes is sent as the largest that fits.
        {[&] { wg_send_quality(c, 0, 1, 20000, 2); }, Bytes({6, 0x8A, '|', 1, 0xFF, 0x7F, 2})},
        {[&] { c.Host.ARQBandwidth = 1; wg_send_bandwidth(c, 0); }, Bytes({3, 0x8B, '|', 50})},
        {[&] { c.Host.DriveLevel = 42; wg_send_drivelevel(c, 0); }, Bytes({3, 0x8D, '|', 42})},
        {[&] { wg_send_avglen(c, 0); }, Bytes({3, 0x9A, '|', 1})},
        {[&] { wg_send_pixels(c, 0, reinterpret_cast<const std::uint8_t*>("\x0A\x0B\x01"), 3); },
         Bytes({5, 0x8E, '|', 10, 11, 1})},
        {[&] { c.Host.ProtocolMode = 9; wg_send_protocolmode(c, 0); c.Host.ProtocolMode = ARQ; }, ""},
    };
    // Draining after every send keeps a stray or late message from being counted for the wrong
    // case.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        cases[i].send();
        EXPECT_EQ(Payloads(page->Drain(30ms)), cases[i].bytes) << "case " << i;
    }
    EXPECT_NE(g.Log().find("Remote callsign (ABCDEFGHIJK) too long for wg_send_rcall()."), std::string::npos);
    EXPECT_NE(g.Log().find("ERROR: Failure encoding totalRSErrors=20000 for Webgui."), std::string::npos);
    EXPECT_NE(g.Log().find("Unexpected ProtocolMode=9.  Unable to send to Webgui Client."), std::string::npos);

    // Host data past 9,992 bytes is cut to 9,993 in a body of 9,998.
    const std::vector<std::uint8_t> block(20000, 'd');
    wg_send_hostdatab(c, 0, "FEC", block.data(), block.size());
    const std::string big = Payloads(page->Drain(100ms));
    // The body is the type byte, the bar, the three-letter tag and 9,993 data bytes, 9,998 in all.
    // Its prefix takes two bytes: 9,998 is 78 * 128 + 14, hence 0x8E 0x4E.
    ASSERT_EQ(big.size(), 2u + 9998u);
    EXPECT_EQ(big.substr(0, 7), Bytes({0x8E, 0x4E, 0x8F, '|', 'F', 'E', 'C'}));
    EXPECT_NE(g.Log().find("WARNING: datalen (20000) in wg_send_hostdatab() too big.  Truncated data sent."),
              std::string::npos);
}

TEST(ArdopWebgui, NothingIsSentWithoutPagesAndHostMirroringNeedsDevMode)
{
    TGui g(false);
    // With no page connected the sender returns 0, the same result as for the malformed body
    // further down.
    EXPECT_EQ(wg_send_msg(g.Ctx, 0, reinterpret_cast<const std::uint8_t*>("m|X"), 3), 0);
    auto page = g.Page();
    wg_send_hostmsg(g.Ctx, 0, 'Q', "BUFFER 0");
    EXPECT_EQ(page->Drain(30ms), "");
    // A body must carry "|" as its second byte.
    EXPECT_EQ(wg_send_msg(g.Ctx, 0, reinterpret_cast<const std::uint8_t*>("m~X"), 3), 0);
    // 6d 7e are the codes of "m" and "~", the first two bytes of the refused body.
    EXPECT_NE(g.Log().find("ERROR: Invalid message to send of length 3.  Msg begins with 6d 7e"), std::string::npos);
}

TEST(ArdopWebgui, ConnectGetsThePictureInOrder)
{
    TGui g(true);
    g.Ctx.Host.Callsign = "N0CALL";
    g.Ctx.Run.blnBusyStatus = 1;
    auto first = g.Page();
    auto second = g.Page();
    // Prefix and body may come in separate frames of the page; and two in one frame.
    const std::string hello = PageMsg("0~");
    // The frame is nine bytes: two of header, four of mask, then the length prefix and "0~". The
    // cut at seven delivers the prefix alone, and the drain in between makes the server poll with
    // the message still incomplete.
    ASSERT_TRUE(first->Send(hello.substr(0, 7)));
    first->Drain(30ms);
    ASSERT_TRUE(first->Send(hello.substr(7)));
    const std::string expect = std::string("\x05m|ARQ\x06t|DISC") + Bytes({3, 0x8D, '|', 100, 3, 0x9A, '|', 1, 3, 0x8B, '|', 200}) +
                               "\x02" "B|\x08" "C|N0CALL\x02" "D|";
    EXPECT_EQ(Payloads(first->Drain(60ms)), expect);
    // The picture goes only to the page that asked, so the other one has received nothing.
    EXPECT_EQ(second->Drain(30ms), "");
    // Both requests arrive in a single read, and each must get its own full picture; a server that
    // stopped after the first message would send only one.
    ASSERT_TRUE(second->Send(ClientFrame(0x82, Bytes({2, '0', '~', 2, '0', '~'}))));
    EXPECT_EQ(Payloads(second->Drain(60ms)), expect + expect);
    EXPECT_EQ(first->Drain(30ms), "");
}

TEST(ArdopWebgui, RequestsAreCheckedAndRefusedWithAlerts)
{
    TGui g;
    TArdopContext& c = g.Ctx;
    auto page = g.Page();
    auto other = g.Page();
    struct TCase
    {
        // Each setup builds on the state left by the rows before it. In the third row the call
        // sign is empty and the state is still IRS, and the alert names the state, so for an ID
        // the state is checked before the call sign.
        std::function<void()> setup;
        std::string body, reply;
    } cases[] = {
        {[&] { c.Host.Callsign = ""; }, "2~", "a|Cannot send Two Tone Test.  Callsign not set."},
        {[&] { c.Host.Callsign = "N0CALL"; c.Run.ProtocolState = IRS; }, "2~",
         "a|Cannot send Two Tone Test from ProtocolState = IRS."},
        {[&] { c.Host.Callsign = ""; }, "I~", "a|Cannot send ID from ProtocolState = IRS."},
        {[&] { c.Run.ProtocolState = DISC; }, "I~", "a|Cannot send ID.  Callsign not set."},
        {[&] { c.Host.ProtocolMode = RXO; c.Host.Callsign = "N0CALL"; }, "I~", "a|Cannot transmit in RXO ProtocolMode."},
        {[&] { c.Host.ProtocolMode = ARQ; }, "2~", ""},
        {[] {}, "I~", ""},
    };
    for (const auto& k : cases) {
        k.setup();
        ASSERT_TRUE(page->Send(PageMsg(k.body)));
        const std::string got = Payloads(page->Drain(40ms));
        // Drops the length prefix, which is one byte because these replies are all shorter than
        // 128 bytes.
        EXPECT_EQ(got.empty() ? got : got.substr(1), k.reply) << k.body;
    }
    // An accepted request only raises a flag. This test polls the web server and runs no main
    // loop, so both flags are still up here.
    EXPECT_EQ(c.Run.NeedTwoToneTest, 1);
    EXPECT_EQ(c.Run.NeedID, 1);
    EXPECT_EQ(other->Drain(20ms), "");

    // Drive level: 101 is ignored; 50 is set and goes to the other pages only.
    ASSERT_TRUE(page->Send(PageMsg(Bytes({0x8D, '~', 101}))));
    // The server handles the message only while the client polls it, so the drain has to come
    // before the checks on the context.
    page->Drain(30ms);
    EXPECT_EQ(c.Host.DriveLevel, 100);
    EXPECT_NE(g.Log().find("WARNING: Invalid value=101 received from cnum=1 with type=0x8D (Change DriveLevel).  "
                           "Expected 0 <= value <= 100.  Ignoring."),
              std::string::npos);
    ASSERT_TRUE(page->Send(PageMsg(Bytes({0x8D, '~', 50}))));
    EXPECT_EQ(page->Drain(30ms), "");
    EXPECT_EQ(c.Host.DriveLevel, 50);
    EXPECT_EQ(Payloads(other->Drain(30ms)), Bytes({3, 0x8D, '|', 50}));
    // Two changes in one write: 10 is accepted and passed on, 11 is refused, so the first page
    // sees a single message and AvgLen stays at 10.
    ASSERT_TRUE(other->Send(PageMsg(Bytes({0x9A, '~', 10})) + PageMsg(Bytes({0x9A, '~', 11}))));
    EXPECT_EQ(Payloads(page->Drain(30ms)), Bytes({3, 0x9A, '|', 10}));
    EXPECT_EQ(c.Web.AvgLen, 10);
    // Host commands are for dev mode only.
    ASSERT_TRUE(page->Send(PageMsg("H~MYCALL N0CALL")));
    page->Drain(30ms);
    EXPECT_NE(g.Log().find("Host commands from Webgui are not supported when velmora and the Webgui are not in Dev Mode."),
              std::string::npos);
}

TEST(ArdopWebgui, BrokenStreamsCloseOnlyThatPage)
{
    // The prefix 0x80 0x08 is 8 * 128 = 1024. The prefix 0xFF 0x03 is 3 * 128 + 127 = 511, below
    // 512 by itself, but with its own two bytes the message comes to 513.
    struct TCase
    {
        std::string frame, log;
    } cases[] = {
        {PageMsg("0|"), "No tilde was found.  Closing this client connection (cnum=1)."},
        // A declared length past the protocol's limit, and a stream that would
        // overflow the page's buffer.
        {ClientFrame(0x82, Bytes({0x80, 0x08, '0', '~'})), "Message length 1024 is over the limit of 512 bytes."},
        {ClientFrame(0x82, Bytes({0xFF, 0x03}) + std::string(500, 'x')), "Message length 511 is over the limit"},
    };
    for (const auto& k : cases) {
        // A new server for each case makes the bad page the first client, which the log calls
        // cnum=1.
        TGui g;
        auto bad = g.Page();
        auto good = g.Page();
        ASSERT_TRUE(bad->Send(k.frame));
        // An empty close frame; the page's answer then frees the slot.
        EXPECT_EQ(bad->Read(2), Bytes({0x88, 0x00})) << k.log;
        ASSERT_TRUE(bad->Send(ClientFrame(0x88, "")));
        EXPECT_TRUE(bad->WaitClosed());
        EXPECT_NE(g.Log().find(k.log), std::string::npos) << g.Log();
        // Two pages were connected; after the close handshake only the good one is counted, and it
        // must still get its picture.
        EXPECT_EQ(g.Ctx.Web.WebGuiNumConnected, 1);
        ASSERT_TRUE(good->Send(PageMsg("0~")));
        EXPECT_FALSE(good->Drain(40ms).empty());
    }
}

TEST(ArdopWebgui, SpectrumPacksNibblesAndAdaptsItsRange)
{
    TGui g;
    auto page = g.Page();
    TArdopContext& c = g.Ctx;
    c.Busy.wS1 = 512.0f;
    // The level in dB that counts as 0 dBFS for this wS1, about 138.5. A bin at ref - 10 is then
    // at -10 dBFS, the upper end of the displayed range.
    const float ref = 20.0f * std::log10(512.0f * 0.5f * 32768.0f);
    // Silence: every level 0, and the lower end moves 2 % toward the lowest dB + 10 - AvgLen.
    std::vector<float> power(206, 0.0f);
    wg_send_fftdata(c, power.data(), 206);
    // 206 levels of four bits pack into 103 bytes; with the type and the bar the body is 105.
    std::string want = Bytes({105, 0x8C, '|'}) + std::string(103, '\0');
    EXPECT_EQ(Payloads(page->Drain(30ms)), want);
    // With AvgLen 1 the target is -ref + 9, about -129.5. Two percent of the way there from -80
    // gives about -81.0.
    EXPECT_NEAR(c.Web.lowerLimitdBfs, -80.0f + 0.02f * ((-ref + 9.0f) + 80.0f), 1e-3);

    // Full scale in even bins, the lower end in odd bins: F0 in every byte.
    c.Web.lowerLimitdBfs = -80.0f;
    for (int i = 0; i < 206; ++i)
        power[std::size_t(i)] = i % 2 == 0 ? std::pow(10.0f, (ref - 10.0f) / 10.0f) : 0.0f;
    wg_send_fftdata(c, power.data(), 206);
    // The even bin of a pair takes the high four bits: level 15 beside level 0 gives 0xF0.
    want = Bytes({105, 0x8C, '|'}) + std::string(103, '\xF0');
    EXPECT_EQ(Payloads(page->Drain(30ms)), want);

    // Averaging over ten spectra takes the ones stored before the change: the mean
    // of one loud and nine silent spectra is 10 dB down.
    for (int k = 0; k < 9; ++k) {
        // Spectra are stored even while AvgLen is 1. Nine quiet ones are needed to push the
        // earlier loud spectrum out of the last ten once the next one is added.
        std::vector<float> quiet(206, 0.0f);
        wg_send_fftdata(c, quiet.data(), 206);
    }
    page->Drain(30ms);
    c.Web.AvgLen = 10;
    // The quiet spectra have moved the lower end, so it is put back to make the expected level
    // exact.
    c.Web.lowerLimitdBfs = -80.0f;
    for (int i = 0; i < 206; ++i)
        power[std::size_t(i)] = std::pow(10.0f, (ref - 10.0f) / 10.0f);
    wg_send_fftdata(c, power.data(), 206);
    // The ring holds this spectrum and nine quiet ones: -20 dB of the -80..-10 range
    // is level round(15 * 60 / 70) = 13.
    const std::string got = Payloads(page->Drain(30ms));
    ASSERT_EQ(got.size(), 106u);
    // Byte 3 is the first after prefix, type and bar, and its high half is bin 0.
    EXPECT_EQ(std::uint8_t(got[3]) >> 4, 13);

    wg_send_fftdata(c, power.data(), 200);
    EXPECT_NE(g.Log().find("wg_send_fftdata() expects 206 values, but received 200,"), std::string::npos);
}

TEST(ArdopWebgui, DevModeMirrorsHostTrafficAndTakesPageCommands)
{
    TGui g(true);
    auto page = g.Page();
    // A page's command takes effect like one from the host. The page gets back the mirrored
    // command, the new call sign and the reply text, looked for separately so that their order
    // does not matter.
    ASSERT_TRUE(page->Send(PageMsg("H~MYCALL N0CALL")));
    const std::string got = Payloads(page->Drain(60ms));
    EXPECT_EQ(g.Ctx.Host.Callsign, "N0CALL");
    EXPECT_NE(got.find("H|FMYCALL N0CALL"), std::string::npos) << got;
    EXPECT_NE(got.find("\x08" "C|N0CALL"), std::string::npos) << got;
    EXPECT_NE(got.find("MYCALL now N0CALL"), std::string::npos) << got;
    // Data for the host: valid UTF-8 as text, anything else as bytes.
    const std::uint8_t text[] = {'h', 0xC3, 0xA9};
    const std::uint8_t bin[] = {0xFF, 0x00};
    AddTagToDataAndSendToHost(g.Ctx, text, "ARQ", sizeof text);
    AddTagToDataAndSendToHost(g.Ctx, bin, "FEC", sizeof bin);
    // 0xC3 0xA9 is a valid two-byte UTF-8 character, so the first block goes out as type h. 0xFF
    // cannot occur in UTF-8, so the second uses 0x8F. The lengths 8 and 7 count type, bar, tag and
    // data.
    EXPECT_EQ(Payloads(page->Drain(60ms)), std::string("\x08" "h|ARQh\xC3\xA9") + Bytes({7, 0x8F, '|', 'F', 'E', 'C', 0xFF, 0}));
}

TEST(ArdopWebgui, ACallShowsTheCalledStationAndTheLedsUntilTheSessionEnds)
{
    // The bench brings its own context, so the server and the client are set up by hand here
    // instead of through TGui.
    TArqBench b;
    b.Ctx.Cmd.wg_port = FreePort();
    WebguiInit(b.Ctx);
    ASSERT_TRUE(b.Ctx.Web.WebguiActive);
    TWsClient page([&] { WebguiPoll(b.Ctx); });
    ASSERT_TRUE(page.Connect(std::uint16_t(b.Ctx.Cmd.wg_port)));
    ASSERT_TRUE(page.Upgrade());
    page.Drain(20ms);

    // A call nobody answers: the page shows the ISS light and the called station ...
    b.Ctx.Run.ConnectToCall = "W1XY";
    // A low repeat count lets the unanswered call give up within the long run below.
    b.Ctx.Host.ARQConReqRepeats = 1;
    b.Ctx.Run.NeedConReq = 1;
    b.Run(10);
    const std::string calling = Payloads(page.Drain(60ms));
    EXPECT_NE(calling.find("\x02S|\x02r|"), std::string::npos) << calling;
    EXPECT_NE(calling.find("\x06" "c|W1XY"), std::string::npos) << calling;

    // ... and when the call fails, both lights go out and the call is cleared.
    b.Run(20000);
    ASSERT_EQ(b.State(), DISC);
    const std::string ended = Payloads(page.Drain(60ms));
    // One search string for all three messages also checks that they come directly after one
    // another, in this order.
    EXPECT_NE(ended.find("\x02s|\x02r|\x02" "c|"), std::string::npos) << ended;
    EXPECT_NE(ended.find("t|DISC"), std::string::npos) << ended;
}
