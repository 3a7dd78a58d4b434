// The web GUI's page in Qt WebEngine (offscreen, software rendering), served by a TNC
// context in this process whose loop pass is a timer: the page connects and asks for
// the picture, follows PTT and state changes, shows outside text as text, draws a
// constellation from the dev-mode command line, and shows the lost-connection box
// when the TNC goes away. Checked inside the page through runJavaScript.
#include "Support.ArdopChannel.h"
#include "Support.Pump.h"
#include "ardop_arq.h"
#include "ardop_decode.h"
#include "ardop_delivery.h"
#include "ardop_rs.h"
#include "ardop_sound.h"
#include "ardop_context.h"
#include "ardop_program.h"
#include "ardop_webgui.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <atomic>
#include <memory>
#include <thread>
#include <optional>
#include <vector>
#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr auto KWait = 30s;

std::uint16_t FreePort()
{
    Base::Socket::TTcpListener l;
    return l.Listen(0) ? l.Port() : 0;
}

struct WebPage : ::testing::Test
{
    std::unique_ptr<Ardop::TArdopContext> Ctx = std::make_unique<Ardop::TArdopContext>();
    QTimer Loop;
    std::unique_ptr<QWebEngineView> View;

    void Open(QSize ASize = {1024, 640})
    {
        Ctx->Log.SetConsole(nullptr);
        Ctx->Log.Start(false);
        Ctx->Cmd.wg_port = FreePort();
        Ctx->Cmd.WG_DevMode = 1;
        Ardop::WebguiInit(*Ctx);
        ASSERT_TRUE(Ctx->Web.WebguiActive);
        QObject::connect(&Loop, &QTimer::timeout, [this] {
            if (Ctx)
                for (int i = 0; i < 8; ++i)
                    Ardop::WebguiPoll(*Ctx);
        });
        Loop.start(5);
        View = std::make_unique<QWebEngineView>();
        View->resize(ASize);
        View->show();
        bool loaded = false;
        QObject::connect(View.get(), &QWebEngineView::loadFinished, [&loaded](bool) { loaded = true; });
        View->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(Ctx->Cmd.wg_port)));
        ASSERT_TRUE(Support::PumpUntil([&] { return loaded; }, KWait)) << "the page did not load";
    }
    QVariant Js(const QString& AScript) const
    {
        auto result = std::make_shared<std::optional<QVariant>>();
        View->page()->runJavaScript(AScript, [result](const QVariant& AValue) { *result = AValue; });
        EXPECT_TRUE(Support::PumpUntil([result] { return result->has_value(); }, KWait)) << AScript.toStdString();
        return result->value_or(QVariant());
    }
    bool WaitJs(const QString& ACondition) const
    {
        return Support::PumpUntil([&] { return Js(ACondition).toBool(); }, KWait);
    }
    QString Text(const char* AId) const
    {
        return Js(QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(AId))).toString();
    }
};

} // namespace

TEST_F(WebPage, FollowsTheTncAndKeepsOutsideTextAsText)
{
    Ctx->Host.Callsign = "N0CALL";
    Open();
    // "0~" brought the picture.
    ASSERT_TRUE(WaitJs(QStringLiteral("document.getElementById('state').textContent === 'DISC'")));
    EXPECT_EQ(Text("protocolmode"), QStringLiteral("ARQ"));
    EXPECT_EQ(Text("mycall"), QStringLiteral("N0CALL"));
    EXPECT_EQ(Text("driveleveltext"), QStringLiteral("100"));
    EXPECT_TRUE(Js(QStringLiteral("document.getElementById('lostcon').classList.contains('hidden')")).toBool());
    EXPECT_TRUE(Js(QStringLiteral("!document.getElementById('devmode').classList.contains('hidden')")).toBool());

    // PTT on and off, and a state change with its direction tag.
    Ardop::wg_send_pttled(*Ctx, 0, true);
    EXPECT_TRUE(WaitJs(QStringLiteral("!document.getElementById('ptt').classList.contains('invisible')")));
    Ardop::wg_send_pttled(*Ctx, 0, false);
    EXPECT_TRUE(WaitJs(QStringLiteral("document.getElementById('ptt').classList.contains('invisible')")));
    Ardop::SetARDOPProtocolState(*Ctx, Ardop::IRS);
    EXPECT_TRUE(WaitJs(QStringLiteral("document.getElementById('state').textContent === 'IRS'")));
    EXPECT_TRUE(Js(QStringLiteral("!document.getElementById('irs').classList.contains('hidden')")).toBool());

    // A remote call sign with markup characters stays text.
    Ardop::wg_send_rcall(*Ctx, 0, "<b>&\"'");
    EXPECT_TRUE(WaitJs(QStringLiteral("document.getElementById('rcall').textContent === '<b>&\"\\''")));
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('rcall').children.length")).toInt(), 0);

    // Two identical data frame names: the second is marked as a repeat.
    Ardop::wg_send_txframet(*Ctx, 0, "4PSK.200.100.E");
    Ardop::wg_send_txframet(*Ctx, 0, "4PSK.200.100.E");
    EXPECT_TRUE(WaitJs(
        QStringLiteral("document.getElementById('txtype').textContent === '4PSK.200.100.E (REPEATED TYPE)'")));
    Ardop::wg_send_rxframet(*Ctx, 0, 1, "DataACK");
    EXPECT_TRUE(WaitJs(QStringLiteral("document.getElementById('rxtype').classList.contains('rxstate_ok')")));
    Ardop::wg_send_rxframet(*Ctx, 0, 0, "DataACK");
    EXPECT_TRUE(WaitJs(QStringLiteral("document.getElementById('rxtype').classList.contains('rxstate_pending')")));

    // A dev-mode "CPLOT 0A0B01" draws one white point at (10, 11).
    Js(QStringLiteral("const i = document.getElementById('hostcommand'); i.value = 'CPLOT 0A0B01';"
                      "i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'})); true"));
    const QString px = QStringLiteral("Array.from(document.getElementById('constellation').getContext('2d')"
                                      ".getImageData(%1, %2, 1, 1).data).join(',')");
    EXPECT_EQ(Js(px.arg(10).arg(11)).toString(), QStringLiteral("255,255,255,255"));
    EXPECT_EQ(Js(px.arg(20).arg(20)).toString(), QStringLiteral("0,0,0,255"));

    // The TNC goes away: the page shows the lost connection.
    Ctx.reset();
    EXPECT_TRUE(WaitJs(QStringLiteral("!document.getElementById('lostcon').classList.contains('hidden')")));
}

// A station of the two-station channel: frames decoded, delivered and logged.
void SetUpStation(Ardop::TArdopContext& x, const char* ACall)
{
    x.Log.SetConsole(nullptr);
    x.Log.Start(false);
    x.Messages.context = &x.Log;
    x.Messages.write = [](void* ALog, int ALevel, const char* ALine) {
        static_cast<Ardop::TArdopLog*>(ALog)->Write(ALevel, "", "%s", ALine);
    };
    Ardop::init_rs(x.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, &x.Messages);
    Ardop::BindFrameStages(x);
    Ardop::BindDelivery(x);
    x.Host.Callsign = ACall;
    x.Random.seed(std::uint32_t(ACall[3]));
}

// Pictures of the page for a person to look at: written only when the screenshot
// script names a folder (QH_WEBGUI_SHOTS). The page's TNC calls another one over the
// two-station channel, so waterfall, constellation, state and remote call are the
// session's own.
TEST_F(WebPage, Screenshots)
{
    const QString dir = qEnvironmentVariable("QH_WEBGUI_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "no screenshot folder";
    for (const QSize size : {QSize(1280, 800), QSize(1024, 640)}) {
        SCOPED_TRACE(size.width());
        auto channel = Support::TTwoStationChannel::Create();
        // Virtual time at about twice real time, so the page sees the session as it goes.
        Support::TLockstepClock clock([&channel](int AMs) {
            channel->Advance(AMs * Support::KChannelRate / 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(AMs / 2));
        });
        for (auto who : {Support::TTwoStationChannel::stA, Support::TTwoStationChannel::stB}) {
            Support::TChannelPath p;
            p.DelaySamples = 120;
            p.SnrDb = 15;
            p.Seed = who == Support::TTwoStationChannel::stA ? 11 : 12;
            channel->SetPath(who, p);
        }
        Ctx = std::make_unique<Ardop::TArdopContext>();
        Ardop::TArdopContext other;
        SetUpStation(*Ctx, "Q9ZZZ");
        SetUpStation(other, "Q9XYZ");
        const int idA = clock.Join(), idB = clock.Join();
        clock.Bind(*Ctx, idA, *channel, Support::TTwoStationChannel::stA);
        clock.Bind(other, idB, *channel, Support::TTwoStationChannel::stB);
        ASSERT_TRUE(Ardop::InitSound(*Ctx, false));
        ASSERT_TRUE(Ardop::InitSound(other, false));
        Open(size);
        ASSERT_TRUE(WaitJs(QStringLiteral("document.getElementById('state').textContent === 'DISC'")));
        // From here the stations' own loops serve the page.
        Loop.stop();

        std::atomic<bool> done = false;
        std::thread a([&] {
            Ardop::TArdopContext& x = *Ctx;
            std::uint64_t connectedAt = 0;
            bool called = false;
            // A few seconds of the established session, or give up after a minute.
            while (x.NowMs() < 60000 && !(connectedAt && x.NowMs() > connectedAt + 10000)) {
                if (!called && x.NowMs() >= 1000) {
                    x.Run.ConnectToCall = "Q9XYZ";
                    x.Host.ARQConReqRepeats = 5;
                    x.Run.NeedConReq = 1;
                    called = true;
                }
                Ardop::MainLoopPass(x);
                Ardop::PlatformSleep(x, 10);
                if (!connectedAt && x.Run.ProtocolState == Ardop::IDLE)
                    connectedAt = x.NowMs();
            }
            done = true;
            clock.Leave(idA);
        });
        std::thread b([&] {
            while (!done) {
                Ardop::MainLoopPass(other);
                Ardop::PlatformSleep(other, 10);
            }
            clock.Leave(idB);
        });
        Support::PumpUntil([&] { return done.load(); }, 120s);
        a.join();
        b.join();
        const bool linked = Ctx->Run.ProtocolState == Ardop::IDLE && other.Run.ProtocolState == Ardop::IRS;
        EXPECT_TRUE(linked);
        Loop.start(5);
        EXPECT_TRUE(WaitJs(QStringLiteral("document.getElementById('rcall').textContent === 'Q9XYZ'")));
        EXPECT_TRUE(WaitJs(QStringLiteral("document.getElementById('state').textContent === 'IDLE'")));
        Support::PumpUntil([] { return false; }, 500ms);
        const QString file = QStringLiteral("%1/ardop_webgui_%2x%3.png").arg(dir).arg(size.width()).arg(size.height());
        EXPECT_TRUE(View->grab().save(file)) << file.toStdString();
        View.reset();
        Loop.stop();
        Ardop::CloseSound(*Ctx);
        Ardop::CloseSound(other);
        Ctx.reset();
    }
}
