/*
 * Checks the splash windows from three sides: the pure geometry and text helpers against worked
 * values, a single form's labels and progress, and the host that owns a start-up and a sign-off
 * splash. The host tests inject a hand-stepped clock and call the dismiss timer's slot themselves,
 * so no real time has to pass. A step is therefore a pair: advance the clock, then tick. Closing a
 * splash hides it and clears the host's instance at once, while the form itself is deleted later;
 * tests watch it through a QPointer and flush the deferred deletes where they check for that.
 */
#include "View.Splash.h"

#include "App.Paths.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace View::Splash;

namespace {

// Manual millisecond clock. The counter is held by shared_ptr, so copies of this struct and the
// functions handed out by Fn() read the same time.
struct TSteppedSplashClock
{
    std::shared_ptr<std::uint64_t> Now = std::make_shared<std::uint64_t>(100000);
    TSplashClock Fn() const
    {
        // Capturing a copy of the pointer instead of this keeps the counter alive for a form or
        // host that outlives the clock object.
        auto n = Now;
        return [n] { return *n; };
    }
    // Can be const because it changes the shared counter, not the pointer. A tick is still needed
    // before a splash reacts to the new time.
    void Advance(std::uint64_t AMs) const { *Now += AMs; }
};

// Finds a label by its Qt object name, so renaming a label in the form breaks these tests. A label
// that is not found yields a marker text, which makes the comparison fail visibly instead of
// dereferencing null.
QString LabelText(QWidget* AForm, const char* AName)
{
    auto* l = AForm->findChild<QLabel*>(QString::fromLatin1(AName));
    return l ? l->text() : QStringLiteral("<missing>");
}

// The timer belongs to the form, so the result must not be used once the form is deleted. It is
// null if no child has this object name.
QTimer* DismissTimer(QWidget* AForm)
{
    return AForm->findChild<QTimer*>(QStringLiteral("tmrSplashDismiss"));
}

} // namespace

TEST(SplashPainting, PercentAndProgressBar)
{
    struct TCase
    {
        // Fractions are clamped to 0..1 first: -0.4 gives 0% and 1.7 gives 100%. Exact halves go
        // to the even neighbour: 12.5 becomes 12, 13.5 becomes 14 and 0.5 becomes 0.
        double Frac;
        const char* Text;
    } cases[] = {{0.06, "6%"},  {0.93, "93%"},  {1.0, "100%"},  {-0.4, "0%"},
                 {1.7, "100%"}, {0.125, "12%"}, {0.135, "14%"}, {0.005, "0%"}};
    for (const TCase& c : cases)
        EXPECT_EQ(PercentText(c.Frac), QString::fromLatin1(c.Text)) << c.Frac;

    // A track 524 wide and 8 high. Half progress is 262; zero and negative progress still draw a
    // bar 8 wide, and anything above 1 ends at the track's right edge.
    const QRectF track(QPointF(28, 314), QPointF(552, 322));
    EXPECT_DOUBLE_EQ(ProgressBarRect(track, 0).width(), 8);
    EXPECT_DOUBLE_EQ(ProgressBarRect(track, -1).width(), 8);
    EXPECT_DOUBLE_EQ(ProgressBarRect(track, 0.5).width(), 262);
    EXPECT_DOUBLE_EQ(ProgressBarRect(track, 3).right(), track.right());
    EXPECT_DOUBLE_EQ(ProgressBarRect(track, 0.5).left(), 28);
}

TEST(SplashPainting, CanvasGeometry)
{
    const QRectF card(QPointF(28, 134), QPointF(552, 224));
    const QPolygonF poly = SpectrumPolygon(card);
    // 96 samples plus one closing corner at each end. The corners lie 2 inside the card, at x 30
    // and 550 and y 222.
    ASSERT_EQ(poly.size(), 98);
    EXPECT_EQ(poly.front(), QPointF(30, 222));
    EXPECT_EQ(poly.back(), QPointF(550, 222));
    // Indexes 0 and 97 are the corners, so only the samples are checked. A level v maps to y = 220
    // - 80v here, which puts the band between 216 and 144.8.
    for (int i = 1; i <= 96; ++i) {
        // Every sample stays inside the clamp band 0.05..0.94 of the card.
        EXPECT_LE(poly[i].y(), card.bottom() - 4 - 0.05 * 80 + 1e-9);
        EXPECT_GE(poly[i].y(), card.bottom() - 4 - 0.94 * 80 - 1e-9);
    }
    // The first sample sits on the floor level 0.14 (every peak is far away, sin 0 = 0).
    EXPECT_DOUBLE_EQ(poly[1].x(), 30);
    // 220 - 11.2 = 208.8.
    EXPECT_NEAR(poly[1].y(), 224 - 4 - 0.14 * 80, 1e-9);
    EXPECT_DOUBLE_EQ(poly[96].x(), 550);

    // Six chips share the card's width with gaps of 6, in a row that starts 12 below the card and
    // is 22 high.
    const QVector<QRectF> chips = FeatureChipRects(card);
    ASSERT_EQ(chips.size(), 6);
    EXPECT_DOUBLE_EQ(chips[0].left(), 28);
    EXPECT_DOUBLE_EQ(chips[5].right(), 552);
    EXPECT_DOUBLE_EQ(chips[1].left() - chips[0].right(), 6);
    EXPECT_DOUBLE_EQ(chips[0].top(), 236);
    EXPECT_DOUBLE_EQ(chips[0].bottom(), 258);

    const QVector<QRectF> bars = Morse73Bars(290);
    ASSERT_EQ(bars.size(), 10);
    // The bars add up to 4 * 18 + 6 * 6 = 108, the eight gaps inside the characters to 40, and the
    // gap between the characters is 23: 171 in all.
    EXPECT_DOUBLE_EQ(bars.back().right() - bars.front().left(), 171);
    EXPECT_DOUBLE_EQ((bars.back().right() + bars.front().left()) / 2, 290);
    // Dash dash dot dot dot, then its mirror image: 7 and 3 in Morse.
    const double widths[10] = {18, 18, 6, 6, 6, 6, 6, 6, 18, 18};
    for (int i = 0; i < 10; ++i) {
        EXPECT_DOUBLE_EQ(bars[i].width(), widths[i]) << i;
        EXPECT_DOUBLE_EQ(bars[i].top(), 206);
        EXPECT_DOUBLE_EQ(bars[i].bottom(), 212);
    }
    EXPECT_DOUBLE_EQ(bars[5].left() - bars[4].right(), 23); // between the two characters
    EXPECT_DOUBLE_EQ(bars[1].left() - bars[0].right(), 5);

    // Linear from 0.22 to 1 over 1150 ms, then held: at 575 ms it is 0.22 + 0.78 / 2 = 0.61.
    EXPECT_DOUBLE_EQ(SignOffProgress(0), 0.22);
    EXPECT_DOUBLE_EQ(SignOffProgress(575), 0.61);
    EXPECT_DOUBLE_EQ(SignOffProgress(1150), 1.0);
    EXPECT_DOUBLE_EQ(SignOffProgress(5000), 1.0);
}

TEST(SplashTexts, EscapingAndGreeting)
{
    EXPECT_EQ(HtmlEscapeText(QStringLiteral("a&<b>")), QStringLiteral("a&amp;&lt;b&gt;"));
    // Text that already looks like an entity is escaped again, so it shows as typed. The ampersand
    // must not be replaced after the angle brackets, or their new entities would be escaped too.
    EXPECT_EQ(HtmlEscapeText(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;"));

    TSteppedSplashClock clock;
    // A blank callsign, also one of spaces only, selects the general greeting. Otherwise it is
    // trimmed and upper-cased before escaping; the other order would turn the entities into &LT;
    // and &GT;.
    struct TCase
    {
        const char* Callsign;
        const char* Contains;
    } cases[] = {
        {"", "Best Regards &amp; Good DX!</b></font>  <font color=\"#34D399\">&#8226;  Clear Skies &amp; Low QRN"},
        {"   ", "Clear Skies &amp; Low QRN"},
        {" dl1abc ", "&#8226;  de DL1ABC</font>"},
        {"k1<b>&", "de K1&lt;B&gt;&amp;</font>"},
    };
    for (const TCase& c : cases) {
        TSplashForm form(clock.Fn());
        form.ConfigureForShutdown(QString::fromLatin1(c.Callsign));
        EXPECT_TRUE(LabelText(&form, "lblSplashSubtitle").contains(QString::fromLatin1(c.Contains)))
            << c.Callsign << " -> " << LabelText(&form, "lblSplashSubtitle").toStdString();
        EXPECT_TRUE(form.IsShutdownMode());
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Quillhaven v%1 - 73!").arg(App::Paths::GetAppVersion()));
        EXPECT_EQ(LabelText(&form, "lblSplashStatus"), QStringLiteral("Saving station state & closing connections..."));
    }

    TSplashForm startup(clock.Fn());
    EXPECT_FALSE(startup.IsShutdownMode());
    EXPECT_EQ(startup.windowTitle(), QStringLiteral("Quillhaven v%1").arg(App::Paths::GetAppVersion()));
    EXPECT_TRUE(LabelText(&startup, "lblSplashVersion")
                    .contains(QStringLiteral("<b>Version %1</b>").arg(App::Paths::GetAppVersion())));
    // The form has not been shown, so isVisible() would be false for any child. isVisibleTo()
    // tells whether the label itself is hidden within the form.
    EXPECT_FALSE(startup.findChild<QLabel*>(QStringLiteral("lblSplashBig73"))->isVisibleTo(&startup));
    EXPECT_EQ(startup.size(), QSize(580, 348));
    // The program's status texts write "&&" for one "&".
    startup.UpdateProgress(2.5, QStringLiteral("Opening local SQLite station && cache databases..."));
    EXPECT_EQ(LabelText(&startup, "lblSplashStatus"),
              QStringLiteral("Opening local SQLite station & cache databases..."));
    EXPECT_DOUBLE_EQ(startup.ProgressFrac(), 1.0);
    // The fraction is clamped at both ends, and an empty text leaves the previous status in place.
    startup.UpdateProgress(-1, QString());
    EXPECT_DOUBLE_EQ(startup.ProgressFrac(), 0.0);
    EXPECT_EQ(LabelText(&startup, "lblSplashStatus"),
              QStringLiteral("Opening local SQLite station & cache databases..."));
}

TEST(SplashHost, WithoutASplashEveryOperationDoesNothing)
{
    // None of these calls may create a splash on demand or rely on one being there.
    TSplashHost host;
    QWidget main;
    host.ReportProgress(0.5, QStringLiteral("x"));
    host.NotifyMainFormLoaded(&main);
    host.MarkShutdownWorkDone(QStringLiteral("done"));
    EXPECT_EQ(host.StartupInstance(), nullptr);
    EXPECT_EQ(host.ShutdownInstance(), nullptr);
}

TEST(SplashHost, StartupSplashStaysItsMinimumTimesAndWaitsForAVisibleMainWindow)
{
    TSteppedSplashClock clock;
    TSplashHost host(clock.Fn());
    host.ShowStartupSplash();
    QPointer<TSplashForm> splash = host.StartupInstance();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    // The form keeps its progress in single precision, so the expected value is narrowed the same
    // way before the exact comparison.
    EXPECT_DOUBLE_EQ(splash->ProgressFrac(), float(0.06));
    EXPECT_EQ(LabelText(splash, "lblSplashStatus"), QStringLiteral("Loading Quillhaven UI resources..."));
    host.ShowStartupSplash(); // a second call does nothing
    EXPECT_EQ(host.StartupInstance(), splash.data());

    // Ticks before the main window is ready change nothing.
    splash->tmrSplashDismissTimer();
    EXPECT_TRUE(splash->isVisible());

    QWidget main;
    clock.Advance(100);
    host.NotifyMainFormLoaded(&main); // ready 100 ms after the splash appeared, not yet visible
    EXPECT_DOUBLE_EQ(splash->ProgressFrac(), 1.0);
    EXPECT_EQ(LabelText(splash, "lblSplashStatus"), QStringLiteral("Quillhaven Ready"));
    ASSERT_TRUE(DismissTimer(splash)->isActive());
    EXPECT_EQ(DismissTimer(splash)->interval(), 60);

    // 1000 ms shown and 900 ms since ready are past both minimum times, so only the hidden main
    // window holds the splash back.
    clock.Advance(900);
    splash->tmrSplashDismissTimer(); // main window not visible: stays, timer keeps running
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(DismissTimer(splash)->isActive());

    main.show();
    clock.Advance(0);
    splash->tmrSplashDismissTimer(); // 1000 ms shown, 900 ms since ready: goes
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(host.StartupInstance(), nullptr);
    // No event loop runs here, so the pending deletion has to be delivered by hand before the
    // QPointer can become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
}

TEST(SplashHost, StartupSplashHonoursBothDelays)
{
    // The splash goes at the later of 600 ms after it was shown and 180 ms after the main window
    // was ready: ready at 100 gives max(600, 280) = 600, ready at 500 gives max(600, 680) = 680.
    struct TCase
    {
        std::uint64_t ReadyAfterMs; // since shown
        std::uint64_t GoneAtMs;     // since shown
    } cases[] = {{100, 600}, {0, 600}, {500, 680}, {2000, 2180}};
    for (const TCase& c : cases) {
        TSteppedSplashClock clock;
        TSplashHost host(clock.Fn());
        QWidget main;
        main.show();
        host.ShowStartupSplash();
        QPointer<TSplashForm> splash = host.StartupInstance();
        clock.Advance(c.ReadyAfterMs);
        host.NotifyMainFormLoaded(&main);
        std::uint64_t t = c.ReadyAfterMs;
        // Ticks before advancing, so t is the exact time of the tick that hid the splash. The 5000
        // limit turns a splash that never goes into a failed comparison instead of an endless
        // loop.
        while (splash && splash->isVisible() && t < 5000) {
            splash->tmrSplashDismissTimer();
            if (!splash->isVisible())
                break;
            clock.Advance(10);
            t += 10;
        }
        EXPECT_EQ(t, c.GoneAtMs) << "ready after " << c.ReadyAfterMs;
    }
}

TEST(SplashHost, SignOffRunsItsMinimumTimeAndCompletesOnce)
{
    TSteppedSplashClock clock;
    TSplashHost host(clock.Fn());
    host.ShowStartupSplash();
    QPointer<TSplashForm> startup = host.StartupInstance();
    int completed = 0;
    host.ShowShutdownSplash(QStringLiteral("dl1abc"), [&] { ++completed; });
    EXPECT_EQ(host.StartupInstance(), nullptr); // the start-up splash is disposed of
    // The old form may be deleted already or still await deletion; either will do as long as it is
    // not on screen.
    EXPECT_FALSE(startup && startup->isVisible());
    QPointer<TSplashForm> signOff = host.ShutdownInstance();
    ASSERT_TRUE(signOff);
    EXPECT_TRUE(signOff->IsShutdownMode());
    EXPECT_DOUBLE_EQ(signOff->ProgressFrac(), float(0.22));
    EXPECT_EQ(DismissTimer(signOff)->interval(), 45);
    EXPECT_TRUE(DismissTimer(signOff)->isActive());

    // A second call neither replaces the callback nor restarts the timing.
    clock.Advance(300);
    int second = 0;
    host.ShowShutdownSplash(QStringLiteral("x"), [&] { ++second; });
    EXPECT_EQ(host.ShutdownInstance(), signOff.data());

    // Work done after 200 ms (here 300): progress at least 78 % from then on.
    host.MarkShutdownWorkDone(QStringLiteral("73! Station closed cleanly."));
    EXPECT_DOUBLE_EQ(signOff->ProgressFrac(), float(0.78));
    EXPECT_EQ(LabelText(signOff, "lblSplashStatus"), QStringLiteral("73! Station closed cleanly."));
    // At 300 ms the time-based value is only about 0.42, so the 0.78 floor wins. The work is done,
    // but the minimum time still holds back completion.
    signOff->tmrSplashDismissTimer();
    EXPECT_EQ(completed, 0);
    EXPECT_DOUBLE_EQ(signOff->ProgressFrac(), float(0.78)); // the next tick does not take it back
    clock.Advance(700);                                     // 1000 ms: the time-based value passes 78 %
    signOff->tmrSplashDismissTimer();
    EXPECT_NEAR(signOff->ProgressFrac(), 0.22 + 0.78 * 1000 / 1150, 1e-6);

    clock.Advance(149); // 1149 ms
    signOff->tmrSplashDismissTimer();
    EXPECT_EQ(completed, 0);
    clock.Advance(1); // 1150 ms
    signOff->tmrSplashDismissTimer();
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(host.ShutdownInstance(), nullptr);
    EXPECT_FALSE(signOff->isVisible());
    EXPECT_FALSE(DismissTimer(signOff)->isActive());
    // The finished form still exists until its deferred delete, so a late tick must not run the
    // callback again.
    signOff->tmrSplashDismissTimer();
    EXPECT_EQ(completed, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(signOff.isNull());
}

TEST(SplashHost, LongShutdownWorkCompletesAtTheFirstTickAfterItIsDone)
{
    TSteppedSplashClock clock;
    TSplashHost host(clock.Fn());
    int completed = 0;
    host.ShowShutdownSplash(QString(), [&] { ++completed; });
    QPointer<TSplashForm> signOff = host.ShutdownInstance();
    for (int i = 0; i < 60; ++i) { // 3 s of ticks while the work runs
        clock.Advance(50);
        signOff->tmrSplashDismissTimer();
    }
    // The minimum time is long past and the bar is full, yet completion also needs the work to be
    // reported done.
    EXPECT_EQ(completed, 0);
    EXPECT_DOUBLE_EQ(signOff->ProgressFrac(), 1.0);
    host.MarkShutdownWorkDone(QString()); // no status text: progress and status stay
    EXPECT_DOUBLE_EQ(signOff->ProgressFrac(), 1.0);
    EXPECT_EQ(LabelText(signOff, "lblSplashStatus"), QStringLiteral("Saving station state & closing connections..."));
    signOff->tmrSplashDismissTimer();
    EXPECT_EQ(completed, 1);
}

TEST(SplashHost, ACompletionCallbackThatRaisesDoesNotLeaveTheTimer)
{
    TSteppedSplashClock clock;
    TSplashHost host(clock.Fn());
    host.ShowShutdownSplash(QString(), [] { throw std::runtime_error("boom"); });
    QPointer<TSplashForm> signOff = host.ShutdownInstance();
    host.MarkShutdownWorkDone(QStringLiteral("done"));
    clock.Advance(2000);
    // The tick that completes the sign-off must contain the callback's exception, since Qt does
    // not support exceptions leaving a slot called from its event loop. The host still lets go of
    // the form.
    EXPECT_NO_THROW(signOff->tmrSplashDismissTimer());
    EXPECT_EQ(host.ShutdownInstance(), nullptr);
}
