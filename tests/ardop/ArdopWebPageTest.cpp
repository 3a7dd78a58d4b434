// The web GUI's page in Qt WebEngine (offscreen, software rendering), served by a TNC
// context in this process whose loop pass is a timer: the page connects and asks for
// the picture, follows PTT and state changes, shows outside text as text, draws a
// constellation from the dev-mode command line, and shows the lost-connection box
// when the TNC goes away. Checked inside the page through runJavaScript.
#include "Support.Pump.h"
#include "ardop_context.h"
#include "ardop_program.h"
#include "ardop_webgui.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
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

// Pictures of the page for a person to look at: written only when the screenshot
// script names a folder (QH_WEBGUI_SHOTS).
TEST_F(WebPage, Screenshots)
{
    const QString dir = qEnvironmentVariable("QH_WEBGUI_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "no screenshot folder";
    for (const QSize size : {QSize(1280, 800), QSize(1024, 640)}) {
        Ctx = std::make_unique<Ardop::TArdopContext>();
        Ctx->Host.Callsign = "N0CALL";
        Open(size);
        ASSERT_TRUE(WaitJs(QStringLiteral("document.getElementById('state').textContent === 'DISC'")));
        Ardop::SetARDOPProtocolState(*Ctx, Ardop::ISS);
        Ardop::wg_send_rcall(*Ctx, 0, "K1ABC");
        // A transmission, then a received signal 500 Hz wide around the centre.
        Ardop::wg_send_pttled(*Ctx, 0, true);
        Ardop::wg_send_pttled(*Ctx, 0, false);
        Ctx->Busy.wS1 = 512.0f;
        // Over noise: signal 500 Hz wide around the centre over noise.
        std::vector<float> power(206);
        for (int line = 0; line < 100; ++line) {
            for (int i = 0; i < 206; ++i) {
                const float noise = 2e5f * float(1 + (i * 7919 + line * 104729) % 13);
                power[std::size_t(i)] = std::abs(i - 103) < 21 && line > 20 ? noise * 40000 : noise;
            }
            Ardop::wg_send_fftdata(*Ctx, power.data(), 206);
            Support::PumpUntil([] { return false; }, 5ms);
        }
        std::vector<std::uint8_t> points;
        for (int k = 0; k < 120; ++k) {
            const int q = k % 4;
            points.push_back(std::uint8_t(45 + (q & 1 ? 25 : -25) + (k * 7) % 5 - 2));
            points.push_back(std::uint8_t(45 + (q & 2 ? 25 : -25) + (k * 11) % 5 - 2));
            points.push_back(3);
        }
        Ardop::wg_send_pixels(*Ctx, 0, points.data(), points.size());
        Ardop::wg_send_quality(*Ctx, 0, 87, 3, 32);
        Ardop::wg_send_currentlevel(*Ctx, 0, 64);
        Ardop::wg_send_txframet(*Ctx, 0, "16QAM.500.100.E");
        Ardop::wg_send_rxframet(*Ctx, 0, 1, "DataACK");
        ASSERT_TRUE(WaitJs(QStringLiteral("document.getElementById('rcall').textContent === 'K1ABC'")));
        Support::PumpUntil([] { return false; }, 500ms);
        const QString file = QStringLiteral("%1/ardop_webgui_%2x%3.png").arg(dir).arg(size.width()).arg(size.height());
        EXPECT_TRUE(View->grab().save(file)) << file.toStdString();
        View.reset();
    }
}
