// The glass VFO display and the meters card as input surfaces of the rig tab,
// driven by pointer events on the tab's panels without a rig: hover, wheel
// tuning, clicks on the rows, badges and function chips, the banners on an
// injected clock, the RF power dialog, and a face that is the same in both themes.
#include "RigTabTestSupport.h"

#include "Model.GlassVfoLayout.h"

#include <QApplication>
#include <QInputDialog>
#include <QTest>
#include <QWheelEvent>

#include <array>
#include <tuple>

using namespace RigTabTest;
using namespace Model::GlassVfo;

namespace {

// Drives the rig tab's glass display with synthetic pointer events and reads the outcome back from
// the controller's snapshot and glass view. SetUp builds the page, places the two panels, injects
// the clock and waits until the controls are filled; the tests then aim Move, Wheel and Click at
// rectangles taken from Layout. Layout fits a 400 x 180 display, so a test that resizes the
// display has to compute its own or use a rectangle recorded by a fresh Paint. The controller's
// callbacks read Now and count into SnapshotEvents.
class GlassInput : public TRigTabFixture
{
public:
    void SetUp() override
    {
        TRigTabFixture::SetUp();
        Page = MakeRigTabPage();
        // Both panels get their size before the controller is built. Fixed points used later, such
        // as (220, 70) on the meters card, hold for this size only.
        Display()->setGeometry(0, 0, 400, 180);
        Find<QWidget>("pnlRigMetersCard")->setGeometry(0, 200, 900, 150);
        View::RigControl::TRigControlOptions options;
        // The controller reads the time through the fixture, so adding to Now ages a banner
        // without any waiting.
        options.Clock = [this] { return Now; };
        Controller = std::make_unique<TRigControlController>(View::RigControl::FindRigControlControls(Page.get()),
                                                             Settings.get(), Config.get(), std::move(options));
        Controller->BindControlEvents();
        Controller->OnSnapshotChanged = [this](const Model::RigControl::TRigSnapshot&) { ++SnapshotEvents; };
        // The first model entry is NONE, so a count above 1 means real models have arrived. A
        // failed ASSERT in SetUp keeps the test body from running on a half-filled tab.
        ASSERT_TRUE(Support::PumpUntil([&] { return Combo("cmbRigModel")->count() > 1; }, 20s));
        Idle();
        Layout = ComputeGlassLayout(QRectF(Display()->rect()));
    }

    QWidget* Display() const { return Find<QWidget>("pnlRigGlassDisplay"); }
    QWidget* Face() const { return Find<QWidget>("pnlRigGlassFace"); }
    Model::RigControl::TRigSnapshot Snap() const { return Controller->GetCurrentSnapshot(); }

    // The event goes straight to the display, not through Qt's search for the child under the
    // pointer. The display's own handler therefore has to notice a button lying at APos.
    void Move(QPointF APos)
    {
        QMouseEvent e(QEvent::MouseMove, APos, Display()->mapToGlobal(APos), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(Display(), &e);
    }
    // ADelta is the vertical wheel angle in Qt's eighths of a degree, 120 to a usual notch. The
    // pixel delta stays empty, as with a plain mouse wheel.
    void Wheel(QPointF APos, int ADelta, Qt::KeyboardModifiers AMods = Qt::NoModifier)
    {
        QWheelEvent e(APos, Display()->mapToGlobal(APos), QPoint(), QPoint(0, ADelta), Qt::NoButton, AMods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(Display(), &e);
    }
    void Click(QPointF APos, Qt::MouseButton AButton = Qt::LeftButton)
    {
        QTest::mouseClick(Display(), AButton, Qt::NoModifier, APos.toPoint());
    }
    // One paint of the face, which records the badge rectangles as drawn.
    QImage Paint() const { return Face()->grab().toImage(); }

    // Milliseconds, as the banner checks count them: a banner raised at 100000 for 1600 ms is gone
    // at 101600.
    std::uint64_t Now = 100000;
    int SnapshotEvents = 0;
    TGlassLayout Layout;
};

TEST_F(GlassInput, HoverFollowsThePointerButNotOverTheDisplaysButtons)
{
    ASSERT_TRUE(Face());
    // The face fills the display from its corner, so a point in Layout serves as a display
    // position without any translation.
    EXPECT_EQ(Face()->geometry(), Display()->rect());
    Move(Layout.VfoB.center());
    EXPECT_EQ(Controller->Glass().VfoHoverTarget(), vhtVfoB);
    EXPECT_EQ(Display()->cursor().shape(), Qt::PointingHandCursor);
    Move(Layout.StepPill.center());
    EXPECT_EQ(Controller->Glass().VfoHoverTarget(), vhtStepBadge);
    Move(QPointF(3, 3));
    EXPECT_EQ(Controller->Glass().VfoHoverTarget(), vhtNone);
    EXPECT_EQ(Display()->cursor().shape(), Qt::ArrowCursor);

    // The display's own button over VFO A's row takes the pointer.
    QWidget* spot = Find<QWidget>("btnVfoSelfSpot");
    spot->setParent(Display());
    // The button covers 100 to 160 pixels right of the row's left edge and 5 to 25 below its top.
    // The offset (110, 10) used below falls on it, (20, 10) on the bare row.
    spot->setGeometry(int(Layout.VfoA.left()) + 100, int(Layout.VfoA.top()) + 5, 60, 20);
    // setParent hides a widget, so it has to be shown again to count as a button in the pointer's
    // way.
    spot->show();
    Move(Layout.VfoA.topLeft() + QPointF(110, 10));
    EXPECT_EQ(Controller->Glass().VfoHoverTarget(), vhtNone);
    Move(Layout.VfoA.topLeft() + QPointF(20, 10));
    EXPECT_EQ(Controller->Glass().VfoHoverTarget(), vhtVfoA);
    // No move event follows when the pointer leaves the display, so the leave event itself has to
    // clear the hover.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Display(), &leave);
    EXPECT_EQ(Controller->Glass().VfoHoverTarget(), vhtNone);
}

TEST_F(GlassInput, ASmallDisplayIsHitTestedAtTheSizeItIsDrawn)
{
    // 260 x 170 (the rig tab's narrowest display): the rows end 8 pixels in
    // from the right edge, not where a 280 x 180 face would put them.
    Display()->setGeometry(0, 0, 260, 170);
    Paint();
    const TGlassLayout drawn = ComputeGlassLayout(QRectF(0, 0, 260, 170));
    // The drawn row ends at x 251. The two probes stand on either side of it: 250 is still VFO B,
    // 255 is past the edge.
    ASSERT_DOUBLE_EQ(drawn.VfoB.right(), 251);
    Move(QPointF(250, drawn.VfoB.center().y()));
    EXPECT_EQ(Controller->Glass().VfoHoverTarget(), vhtVfoB);
    Move(QPointF(255, drawn.VfoB.center().y()));
    EXPECT_EQ(Controller->Glass().VfoHoverTarget(), vhtNone);
    // Clicks must use the same edge as the hover: the miss at 255 leaves VFO A active, the hit in
    // the middle selects B.
    Click(QPointF(255, drawn.VfoB.center().y()));
    EXPECT_FALSE(Snap().IsVfoBActive());
    Click(drawn.VfoB.center());
    EXPECT_TRUE(Snap().IsVfoBActive());
}

TEST_F(GlassInput, TheWheelTunesTheVfoUnderThePointerByNotches)
{
    // USB in automatic step: 500 Hz a notch, ten times that with Shift.
    Combo("cmbRigTuneStep")->setCurrentIndex(0);
    // In the phone segment, where the band conventions keep USB.
    Find<QLineEdit>("edtRigFreqInput")->setText(QStringLiteral("14.250"));
    // Commits the typed text as the QSY button would: 14.250 MHz becomes 14250000 Hz.
    Controller->Tuning().HandleQsyClick();
    ASSERT_EQ(Snap().FreqAHz, 14250000);
    ASSERT_EQ(Snap().ModeA, QStringLiteral("USB"));
    // Both VFOs have to be in USB, because the table below expects the same 500 Hz notch on either
    // row.
    ASSERT_EQ(Snap().ModeB, QStringLiteral("USB"));
    // Two notches (240) on B give 2 x 500 = 1000 Hz, and with Shift 2 x 5000 = 10000 Hz. Half a
    // notch (60) still moves one full step of 500 Hz, and a negative delta tunes down.
    const struct
    {
        const char* Where;
        int Delta;
        Qt::KeyboardModifiers Mods;
        std::int64_t DeltaA, DeltaB;
    } cases[] = {
        {"B", 240, Qt::NoModifier, 0, 1000},    {"B", 240, Qt::ShiftModifier, 0, 10000},
        {"B", 60, Qt::NoModifier, 0, 500},      {"A", -120, Qt::NoModifier, -500, 0},
        {"header", 120, Qt::NoModifier, 500, 0}, // nothing hovered: the active VFO (A)
    };
    for (const auto& c : cases) {
        // Where is a C string, so it is wrapped in QByteArray to compare the text; a bare == would
        // compare pointers. Any name other than A or B aims at the header.
        const QPointF at = QByteArray(c.Where) == "A"   ? Layout.VfoA.center()
                           : QByteArray(c.Where) == "B" ? Layout.VfoB.center()
                                                        : QPointF(200, 15);
        // Taken anew for each case, since the tuning adds up: by the end B is 11500 Hz higher,
        // while A has gone down 500 and back up.
        const auto before = Snap();
        Wheel(at, c.Delta, c.Mods);
        EXPECT_EQ(Snap().FreqAHz - before.FreqAHz, c.DeltaA) << c.Where << " " << c.Delta;
        EXPECT_EQ(Snap().FreqBHz - before.FreqBHz, c.DeltaB) << c.Where << " " << c.Delta;
    }
    EXPECT_EQ(Controller->Service().GetLatestSnapshot().FreqBHz, Snap().FreqBHz); // offline state follows

    // A zero delta is not the display's.
    bool handled = false;
    const auto before = Snap();
    Controller->Glass().HandleGlassDisplayMouseWheel(Qt::NoModifier, 0, handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(Snap().FreqAHz, before.FreqAHz);

    // On a locked dial a notch tunes nothing and shows the orange banner for 1600 ms.
    Click(Layout.Badges[11].center());
    ASSERT_TRUE(Snap().DialLocked);
    Wheel(Layout.VfoA.center(), 120);
    EXPECT_EQ(Snap().FreqAHz, before.FreqAHz);
    EXPECT_EQ(Controller->Glass().BuildGlassView().Banner, QStringLiteral("DIAL LOCKED • Click LOCK to tune"));
    // The end is exclusive: 1599 ms after the wheel the banner still stands, at exactly 1600 ms it
    // is gone.
    Now += 1599;
    EXPECT_FALSE(Controller->Glass().BuildGlassView().Banner.isEmpty());
    Now += 1;
    EXPECT_TRUE(Controller->Glass().BuildGlassView().Banner.isEmpty());
}

TEST_F(GlassInput, EachFunctionChipSwitchesItsOwnFunctionOnly)
{
    using TSnap = Model::RigControl::TRigSnapshot;
    // The order is the contract here: entry i is the function that chip i switches, so the list
    // has to follow the order of Layout.Badges. Everything becomes an int so that decibel values,
    // modes and flags can be compared in one loop.
    const auto values = [](const TSnap& A) {
        return std::array<int, 12>{A.PreampDb,           A.AttenuatorDb,  int(A.AgcMode), A.NoiseBlanker,
                                   A.NoiseReduction,     A.AutoNotch,     A.CompressorOn, A.VoxOn,
                                   A.TunerOn,            A.BreakInOn,     A.SplitEnabled, A.DialLocked};
    };
    for (std::size_t i = 0; i < 12; ++i) {
        // Read again for each chip, because earlier chips stay switched while the next one is
        // clicked. The dial lock comes last in the list.
        const auto before = values(Snap());
        const int events = SnapshotEvents;
        Click(Layout.Badges[i].center());
        const auto after = values(Snap());
        for (std::size_t j = 0; j < 12; ++j) {
            if (j == i)
                EXPECT_NE(after[j], before[j]) << "chip " << i;
            else
                EXPECT_EQ(after[j], before[j]) << "chip " << i << " changed " << j;
        }
        EXPECT_GT(SnapshotEvents, events) << "chip " << i; // the offline change is shown at once
        // The service has to hold the same twelve values as the tab, so the two agree although no
        // rig confirmed the change.
        EXPECT_EQ(values(Controller->Service().GetLatestSnapshot()), after) << "chip " << i;
    }

    // Hit where drawn: a click three pixels under a badge, or left of the
    // first one's slot, switches nothing.
    const auto before = values(Snap());
    Click(QPointF(Layout.Badges[5].center().x(), Layout.Badges[5].bottom() + 3));
    // The height is that of the badge's middle, so the click misses sideways only.
    Click(QPointF(Layout.BadgeSlots[0].left() - 2, Layout.Badges[0].center().y()));
    EXPECT_EQ(values(Snap()), before);
}

TEST_F(GlassInput, ClicksSelectVfosCycleTheStepAndToggleTheChips)
{
    QComboBox* step = Combo("cmbRigTuneStep");
    step->setCurrentIndex(0);
    Click(Layout.StepPill.center());
    EXPECT_EQ(step->currentIndex(), 1);
    Click(Layout.StepPill.center());
    EXPECT_EQ(step->currentIndex(), 2);
    // A right click does not go one step back: from index 2 it lands on 0, the automatic step, for
    // which the snap is 0 Hz.
    Click(Layout.StepPill.center(), Qt::RightButton);
    EXPECT_EQ(step->currentIndex(), 0);
    EXPECT_EQ(Controller->Tuning().GetTuneSnapHz(), 0);

    // A is active: clicking its row changes nothing; B's row selects B.
    ASSERT_FALSE(Snap().IsVfoBActive());
    // The event count shows more than the state would: selecting the VFO that is already active
    // must not even raise a snapshot.
    const int events = SnapshotEvents;
    Click(Layout.VfoA.center());
    EXPECT_EQ(SnapshotEvents, events);
    Click(Layout.VfoB.center(), Qt::RightButton);
    EXPECT_FALSE(Snap().IsVfoBActive());
    Click(Layout.VfoB.center());
    EXPECT_TRUE(Snap().IsVfoBActive());
    Click(Layout.VfoA.center());
    EXPECT_FALSE(Snap().IsVfoBActive());

    // Chips: preamp cycles, split toggles like its button, all shown at once offline.
    Click(Layout.Badges[0].center());
    EXPECT_GT(Snap().PreampDb, 0);
    // Compared with its earlier value, so the check holds whichever way split stood before the
    // click.
    const bool split = Snap().SplitEnabled;
    Click(Layout.Badges[10].center());
    EXPECT_NE(Snap().SplitEnabled, split);
    Click(Layout.Badges[4].center());
    EXPECT_TRUE(Snap().NoiseReduction);

    // Dial lock: the wheel is refused with the orange banner.
    Click(Layout.Badges[11].center());
    ASSERT_TRUE(Snap().DialLocked);
    const auto before = Snap();
    // With the lock on, the wheel has to leave the frequency alone and say why, otherwise the
    // display would seem dead.
    Wheel(Layout.VfoA.center(), 120);
    EXPECT_EQ(Snap().FreqAHz, before.FreqAHz);
    EXPECT_TRUE(Controller->Glass().BuildGlassView().Banner.startsWith(QStringLiteral("DIAL LOCKED")));
}

TEST_F(GlassInput, TheAutomaticModeBadgeIsHitWhereItWasDrawn)
{
    // At 400 wide the class chip leaves it no room; at 640 it fits.
    Paint();
    // The rectangle is what the last paint recorded, so a Paint has to come before it is read. A
    // width of 4 or less stands for a badge that was not drawn.
    EXPECT_LE(Controller->Glass().VfoAutoModePillRect().width(), 4);
    // From here Layout no longer fits the display; the test goes on with the recorded rectangle
    // alone.
    Display()->setGeometry(0, 0, 640, 250);
    Paint();
    const QRectF badge = Controller->Glass().VfoAutoModePillRect();
    ASSERT_GT(badge.width(), 4);
    Move(badge.center());
    EXPECT_EQ(Controller->Glass().VfoHoverTarget(), vhtAutoModeBadge);
    // The left click has to flip this setting and the right click has to keep it, so both are
    // compared with the value from before.
    const bool follow = Controller->ModeLocks().FollowBandConventions();
    Click(badge.center(), Qt::RightButton);
    EXPECT_EQ(Controller->ModeLocks().FollowBandConventions(), follow);
    Click(badge.center());
    EXPECT_NE(Controller->ModeLocks().FollowBandConventions(), follow);
}

TEST_F(GlassInput, BannersLastTheirTimeOnTheClock)
{
    // The name is trimmed and gets a prefix. The banner lasts 2600 ms with an exclusive end: shown
    // at 2599, gone at 2600.
    Controller->NotifyMemorySavedOnVfo(QStringLiteral("  Net 1  "));
    EXPECT_EQ(Controller->Glass().BuildGlassView().Banner, QStringLiteral("MEM SAVED • Net 1"));
    Now += 2599;
    EXPECT_FALSE(Controller->Glass().BuildGlassView().Banner.isEmpty());
    Now += 1;
    EXPECT_TRUE(Controller->Glass().BuildGlassView().Banner.isEmpty());

    // This text is shown as passed in, apart from the trimmed ends, and stays for 4200 ms.
    Controller->NotifySelfSpotOnVfo(QStringLiteral(" QSO LOGGED • DL1ABC 20m FT8 "));
    EXPECT_EQ(Controller->Glass().BuildGlassView().Banner, QStringLiteral("QSO LOGGED • DL1ABC 20m FT8"));
    Now += 4199;
    EXPECT_FALSE(Controller->Glass().BuildGlassView().Banner.isEmpty());
    Now += 1;
    EXPECT_TRUE(Controller->Glass().BuildGlassView().Banner.isEmpty());

    int saves = 0;
    Controller->OnSaveVfoMemory = [&] { ++saves; };
    Controller->HandleSaveVfoMemoryClick();
    EXPECT_EQ(saves, 1);
}

TEST_F(GlassInput, ThePowerGaugeOpensANonModalPromptWhoseAnswerSetsThePower)
{
    QWidget* meters = Find<QWidget>("pnlRigMetersCard");
    // Looked up by name at each call, so it gives null once an answered dialog has been destroyed.
    const auto dialog = [&] { return Page->findChild<QInputDialog*>(QStringLiteral("dlgRigRfPower")); };
    // The first tile (S meter) and right clicks open nothing.
    QTest::mouseClick(meters, Qt::LeftButton, Qt::NoModifier, QPoint(60, 70));
    QTest::mouseClick(meters, Qt::RightButton, Qt::NoModifier, QPoint(220, 70));
    EXPECT_FALSE(dialog());

    // The unit may follow with or without a space and in either case, so "50 W" gives 50 and "20w"
    // gives 20. Text without a number, a zero and a cancelled entry leave the power as it was.
    const struct
    {
        const char* Entry;
        bool Accept;
        double Expected; // 0: unchanged
    } answers[] = {{"50 W", true, 50}, {"abc", true, 0}, {"0", true, 0}, {"35", false, 0}, {"20w", true, 20}};
    for (const auto& a : answers) {
        QTest::mouseClick(meters, Qt::LeftButton, Qt::NoModifier, QPoint(220, 70));
        // The prompt is not modal, so the click returns while it is open and the test can answer
        // it directly.
        QInputDialog* d = dialog();
        ASSERT_TRUE(d) << a.Entry;
        EXPECT_FALSE(d->isModal());
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Set Rig RF Output Power"));
        EXPECT_TRUE(d->labelText().startsWith(QStringLiteral("Enter RF Power setpoint in Watts (")));
        // The power carries over between the entries: after "50 W" the next three must leave 50 in
        // place, then "20w" sets 20.
        const double before = Snap().RfPowerSetWatts;
        d->setTextValue(QString::fromLatin1(a.Entry));
        if (a.Accept)
            d->accept();
        else
            d->reject();
        // The dialog goes away through the event loop. Waiting for that keeps the next pass from
        // finding the old one by its name.
        ASSERT_TRUE(Support::PumpUntil([&] { return !dialog(); }, 5s)) << a.Entry;
        EXPECT_DOUBLE_EQ(Snap().RfPowerSetWatts, a.Expected > 0 ? a.Expected : before) << a.Entry;
    }
}

TEST_F(GlassInput, TheFaceAndItsTransmitBorderAreTheSameInBothThemesAtTwoSizes)
{
    for (const QSize size : {QSize(400, 180), QSize(640, 250)}) {
        Display()->setGeometry(QRect(QPoint(0, 0), size));
        const TGlassLayout g = ComputeGlassLayout(QRectF(Display()->rect()));
        // One point just inside the left edge at half height, one on the top border: (5, 90) and
        // (200, 1) at 400 x 180.
        const QPoint face(5, size.height() / 2), border(size.width() / 2, 1);
        for (const bool transmitting : {false, true}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << (transmitting ? " TX" : " RX"));
            Model::RigControl::TRigSnapshot s = Snap();
            s.IsTransmitting = transmitting;
            Controller->ApplySnapshot(s);
            ASSERT_EQ(Snap().IsTransmitting, transmitting);
            Controller->Theme().ApplyTheme(false);
            const QImage light = Paint();
            Controller->Theme().ApplyTheme(true);
            const QImage dark = Paint();
            // An image of exactly the widget's size means one pixel per unit, so layout points can
            // be used as pixel positions.
            ASSERT_EQ(light.size(), size);
            for (const QPoint p : {face, border, QPoint(int(g.VfoA.center().x()), int(g.VfoA.top()) + 3),
                                   QPoint(int(g.Badges[3].center().x()), int(g.Badges[3].top()) + 2)})
                EXPECT_EQ(light.pixel(p), dark.pixel(p)) << p.x() << "," << p.y();

            // Dark glass in the light theme too, by the verdict's gradient.
            const bool allowed = Controller->CheckCurrentPrivileges().IsAllowed;
            // The gradient's end colours for an allowed and a refused frequency. A sampled pixel
            // may lie anywhere between them.
            const QRgb top = allowed ? 0xFF070F1E : 0xFF140B14, bottom = allowed ? 0xFF0D1A30 : 0xFF1B1020;
            const QRgb f = light.pixel(face);
            // Checked channel by channel with 2 levels of slack. For an allowed frequency red runs
            // from 7 to 13, so 5 to 15 passes. Using min and max keeps the check independent of
            // the gradient's direction.
            for (const auto& [value, a, b] : {std::tuple{qRed(f), qRed(top), qRed(bottom)},
                                              std::tuple{qGreen(f), qGreen(top), qGreen(bottom)},
                                              std::tuple{qBlue(f), qBlue(top), qBlue(bottom)}}) {
                EXPECT_GE(value, std::min(a, b) - 2);
                EXPECT_LE(value, std::max(a, b) + 2);
            }
            // Transmitting comes first and gives the red border whatever the verdict; only on
            // receive does the verdict choose between blue and orange.
            const QRgb expected = transmitting ? 0xFFEF4444 : allowed ? 0xFF3B82F6 : 0xFFF97316;
            // The light image is enough, as the same pixel was compared with the dark one above.
            const QRgb b = light.pixel(border);
            EXPECT_NEAR(qRed(b), qRed(expected), 14);
            EXPECT_NEAR(qGreen(b), qGreen(expected), 14);
            EXPECT_NEAR(qBlue(b), qBlue(expected), 14);
        }
    }
}

} // namespace
