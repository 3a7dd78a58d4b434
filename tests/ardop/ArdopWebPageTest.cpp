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
