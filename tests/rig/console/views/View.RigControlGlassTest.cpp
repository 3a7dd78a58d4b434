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

using namespace RigTabTest;
using namespace Model::GlassVfo;

namespace {

class GlassInput : public TRigTabFixture
{
public:
    void SetUp() override
    {
        TRigTabFixture::SetUp();
        Page = MakeRigTabPage();
        Display()->setGeometry(0, 0, 400, 180);
        Find<QWidget>("pnlRigMetersCard")->setGeometry(0, 200, 900, 150);
        View::RigControl::TRigControlOptions options;
        options.Clock = [this] { return Now; };
        Controller = std::make_unique<TRigControlController>(View::RigControl::FindRigControlControls(Page.get()),
                                                             Settings.get(), Config.get(), std::move(options));
        Controller->BindControlEvents();
        Controller->OnSnapshotChanged = [this](const Model::RigControl::TRigSnapshot&) { ++SnapshotEvents; };
        ASSERT_TRUE(Support::PumpUntil([&] { return Combo("cmbRigModel")->count() > 1; }, 20s));
        Idle();
        Layout = ComputeGlassLayout(QRectF(Display()->rect()));
    }

    QWidget* Display() const { return Find<QWidget>("pnlRigGlassDisplay"); }
    QWidget* Face() const { return Find<QWidget>("pnlRigGlassFace"); }
    Model::RigControl::TRigSnapshot Snap() const { return Controller->GetCurrentSnapshot(); }

    void Move(QPointF APos)
    {
        QMouseEvent e(QEvent::MouseMove, APos, Display()->mapToGlobal(APos), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(Display(), &e);
    }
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

    std::uint64_t Now = 100000;
    int SnapshotEvents = 0;
    TGlassLayout Layout;
};

TEST_F(GlassInput, HoverFollowsThePointerButNotOverTheDisplaysButtons)
{
    ASSERT_TRUE(Face());
    EXPECT_EQ(Face()->geometry(), Display()->rect());
    Move(Layout.VfoB.center());
    EXPECT_EQ(Controller->VfoHoverTarget(), vhtVfoB);
    EXPECT_EQ(Display()->cursor().shape(), Qt::PointingHandCursor);
    Move(Layout.StepPill.center());
    EXPECT_EQ(Controller->VfoHoverTarget(), vhtStepBadge);
    Move(QPointF(3, 3));
    EXPECT_EQ(Controller->VfoHoverTarget(), vhtNone);
    EXPECT_EQ(Display()->cursor().shape(), Qt::ArrowCursor);

    // The display's own button over VFO A's row takes the pointer.
    QWidget* spot = Find<QWidget>("btnVfoSelfSpot");
    spot->setParent(Display());
    spot->setGeometry(int(Layout.VfoA.left()) + 100, int(Layout.VfoA.top()) + 5, 60, 20);
    spot->show();
    Move(Layout.VfoA.topLeft() + QPointF(110, 10));
    EXPECT_EQ(Controller->VfoHoverTarget(), vhtNone);
    Move(Layout.VfoA.topLeft() + QPointF(20, 10));
    EXPECT_EQ(Controller->VfoHoverTarget(), vhtVfoA);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Display(), &leave);
    EXPECT_EQ(Controller->VfoHoverTarget(), vhtNone);
}

TEST_F(GlassInput, TheWheelTunesTheVfoUnderThePointerByNotches)
{
    // USB in automatic step: 500 Hz a notch, ten times that with Shift.
    Combo("cmbRigTuneStep")->setCurrentIndex(0);
    // In the phone segment, where the band conventions keep USB.
    Find<QLineEdit>("edtRigFreqInput")->setText(QStringLiteral("14.250"));
    Controller->HandleQsyClick();
    ASSERT_EQ(Snap().FreqAHz, 14250000);
    ASSERT_EQ(Snap().ModeA, QStringLiteral("USB"));
    ASSERT_EQ(Snap().ModeB, QStringLiteral("USB"));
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
        const QPointF at = QByteArray(c.Where) == "A"   ? Layout.VfoA.center()
                           : QByteArray(c.Where) == "B" ? Layout.VfoB.center()
                                                        : QPointF(200, 15);
        const auto before = Snap();
        Wheel(at, c.Delta, c.Mods);
        EXPECT_EQ(Snap().FreqAHz - before.FreqAHz, c.DeltaA) << c.Where << " " << c.Delta;
        EXPECT_EQ(Snap().FreqBHz - before.FreqBHz, c.DeltaB) << c.Where << " " << c.Delta;
    }
    EXPECT_EQ(Controller->Service().GetLatestSnapshot().FreqBHz, Snap().FreqBHz); // offline state follows
}

TEST_F(GlassInput, ClicksSelectVfosCycleTheStepAndToggleTheChips)
{
    QComboBox* step = Combo("cmbRigTuneStep");
    step->setCurrentIndex(0);
    Click(Layout.StepPill.center());
    EXPECT_EQ(step->currentIndex(), 1);
    Click(Layout.StepPill.center());
    EXPECT_EQ(step->currentIndex(), 2);
    Click(Layout.StepPill.center(), Qt::RightButton);
    EXPECT_EQ(step->currentIndex(), 0);
    EXPECT_EQ(Controller->GetTuneSnapHz(), 0);

    // A is active: clicking its row changes nothing; B's row selects B.
    ASSERT_FALSE(Snap().IsVfoBActive());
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
    const bool split = Snap().SplitEnabled;
    Click(Layout.Badges[10].center());
    EXPECT_NE(Snap().SplitEnabled, split);
    Click(Layout.Badges[4].center());
    EXPECT_TRUE(Snap().NoiseReduction);

    // Dial lock: the wheel is refused with the orange banner.
    Click(Layout.Badges[11].center());
    ASSERT_TRUE(Snap().DialLocked);
    const auto before = Snap();
    Wheel(Layout.VfoA.center(), 120);
    EXPECT_EQ(Snap().FreqAHz, before.FreqAHz);
    EXPECT_TRUE(Controller->BuildGlassView().Banner.startsWith(QStringLiteral("DIAL LOCKED")));
}

TEST_F(GlassInput, TheAutomaticModeBadgeIsHitWhereItWasDrawn)
{
    // At 400 wide the class chip leaves it no room; at 640 it fits.
    Paint();
    EXPECT_LE(Controller->VfoAutoModePillRect().width(), 4);
    Display()->setGeometry(0, 0, 640, 250);
    Paint();
    const QRectF badge = Controller->VfoAutoModePillRect();
    ASSERT_GT(badge.width(), 4);
    Move(badge.center());
    EXPECT_EQ(Controller->VfoHoverTarget(), vhtAutoModeBadge);
    const bool follow = Controller->FollowBandConventions();
    Click(badge.center(), Qt::RightButton);
    EXPECT_EQ(Controller->FollowBandConventions(), follow);
    Click(badge.center());
    EXPECT_NE(Controller->FollowBandConventions(), follow);
}

TEST_F(GlassInput, BannersLastTheirTimeOnTheClock)
{
    Controller->NotifyMemorySavedOnVfo(QStringLiteral("  Net 1  "));
    EXPECT_EQ(Controller->BuildGlassView().Banner, QStringLiteral("MEM SAVED • Net 1"));
    Now += 2599;
    EXPECT_FALSE(Controller->BuildGlassView().Banner.isEmpty());
    Now += 1;
    EXPECT_TRUE(Controller->BuildGlassView().Banner.isEmpty());

    Controller->NotifySelfSpotOnVfo(QStringLiteral(" QSO LOGGED • DL1ABC 20m FT8 "));
    EXPECT_EQ(Controller->BuildGlassView().Banner, QStringLiteral("QSO LOGGED • DL1ABC 20m FT8"));
    Now += 4199;
    EXPECT_FALSE(Controller->BuildGlassView().Banner.isEmpty());
    Now += 1;
    EXPECT_TRUE(Controller->BuildGlassView().Banner.isEmpty());

    int saves = 0;
    Controller->OnSaveVfoMemory = [&] { ++saves; };
    Controller->HandleSaveVfoMemoryClick();
    EXPECT_EQ(saves, 1);
}

TEST_F(GlassInput, ThePowerGaugeOpensANonModalPromptWhoseAnswerSetsThePower)
{
    QWidget* meters = Find<QWidget>("pnlRigMetersCard");
    const auto dialog = [&] { return Page->findChild<QInputDialog*>(QStringLiteral("dlgRigRfPower")); };
    // The first tile (S meter) and right clicks open nothing.
    QTest::mouseClick(meters, Qt::LeftButton, Qt::NoModifier, QPoint(60, 70));
    QTest::mouseClick(meters, Qt::RightButton, Qt::NoModifier, QPoint(220, 70));
    EXPECT_FALSE(dialog());

    const struct
    {
        const char* Entry;
        bool Accept;
        double Expected; // 0: unchanged
    } answers[] = {{"50 W", true, 50}, {"abc", true, 0}, {"0", true, 0}, {"35", false, 0}, {"20w", true, 20}};
    for (const auto& a : answers) {
        QTest::mouseClick(meters, Qt::LeftButton, Qt::NoModifier, QPoint(220, 70));
        QInputDialog* d = dialog();
        ASSERT_TRUE(d) << a.Entry;
        EXPECT_FALSE(d->isModal());
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Set Rig RF Output Power"));
        EXPECT_TRUE(d->labelText().startsWith(QStringLiteral("Enter RF Power setpoint in Watts (")));
        const double before = Snap().RfPowerSetWatts;
        d->setTextValue(QString::fromLatin1(a.Entry));
        if (a.Accept)
            d->accept();
        else
            d->reject();
        ASSERT_TRUE(Support::PumpUntil([&] { return !dialog(); }, 5s)) << a.Entry;
        EXPECT_DOUBLE_EQ(Snap().RfPowerSetWatts, a.Expected > 0 ? a.Expected : before) << a.Entry;
    }
}

TEST_F(GlassInput, TheFaceIsTheSameInBothThemes)
{
    Controller->ApplyTheme(false);
    const QImage light = Paint();
    Controller->ApplyTheme(true);
    const QImage dark = Paint();
    ASSERT_EQ(light.size(), QSize(400, 180));
    for (const QPoint p : {QPoint(5, 90), QPoint(200, 1), QPoint(int(Layout.VfoA.center().x()), 60),
                           QPoint(int(Layout.Badges[3].center().x()), int(Layout.Badges[3].top()) + 2)})
        EXPECT_EQ(light.pixel(p), dark.pixel(p)) << p.x() << "," << p.y();
    const QRgb face = dark.pixel(5, 90);
    EXPECT_LT(qRed(face), 40); // dark glass in the light theme too
}

} // namespace
