// What the rig tab repaints for a snapshot: an idle radio sends the same state
// many times a second, and only a part whose drawing changed is painted again.
// Paint events are counted on the shown tab's display face, meters and chart
// cards, panadapter canvas, band-activity grid and VFO toggle buttons.
#include "RigTabTestSupport.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <map>

using namespace RigTabTest;
using Model::RigControl::rcsConnected;
using Model::RigControl::TRigSnapshot;

namespace {

class TPaintCounter : public QObject
{
public:
    std::map<QObject*, int> Counts;
    void Watch(QObject* AObject) { AObject->installEventFilter(this); }
    int operator[](QObject* AObject) const
    {
        const auto i = Counts.find(AObject);
        return i == Counts.end() ? 0 : i->second;
    }

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::Paint)
            ++Counts[AObject];
        return false;
    }
};

class RigTabRepaint : public TRigTabFixture
{
public:
    void SetUp() override
    {
        TRigTabFixture::SetUp();
        StartController();
        // Clear of the page's other controls, which all sit at its corner.
        Find<QWidget>("pnlRigGlassDisplay")->setGeometry(300, 100, 420, 180);
        Find<QWidget>("pnlRigMetersCard")->setGeometry(300, 290, 900, 150);
        Find<QWidget>("pnlRigChartCard")->setGeometry(300, 450, 600, 200);
        Find<QWidget>("pnlPanCanvas")->setGeometry(920, 450, 300, 200);
        Find<QWidget>("gridRigActivity")->setGeometry(300, 660, 600, 130);
        Find<QWidget>("btnRigSplit")->setGeometry(1000, 100, 80, 30);
        Find<QWidget>("btnRigSelectVfo")->setGeometry(1100, 100, 80, 30);
        Page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Page.get()));
        Parts = {{"face", Find<QWidget>("pnlRigGlassFace")},
                 {"meters", Find<QWidget>("pnlRigMetersCard")},
                 {"chart", Find<QWidget>("pnlRigChartCard")},
                 {"pan canvas", Find<QWidget>("pnlPanCanvas")},
                 {"activity grid", Find<QAbstractItemView>("gridRigActivity")->viewport()},
                 // Restyled for every snapshot, repainted only when their style changes.
                 {"split button", Find<QWidget>("btnRigSplit")},
                 {"VFO button", Find<QWidget>("btnRigSelectVfo")}};
        for (const auto& [name, w] : Parts) {
            ASSERT_TRUE(w) << name;
            Painted.Watch(w);
        }
        Snap = Controller->GetCurrentSnapshot();
        Snap.State = rcsConnected;
        Snap.SignalDbOverS9 = -24;
    }
    // Applies ASnap as the service would and lets every asked-for paint happen.
    void Apply(const TRigSnapshot& ASnap)
    {
        Controller->ApplySnapshot(ASnap);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // The same state until the smoothed needles and the chart's whole history
    // have settled on it.
    void Settle()
    {
        for (int i = 0; i < 200; ++i)
            Controller->ApplySnapshot(Snap);
        QCoreApplication::processEvents();
    }
    std::map<std::string, int> Counts() const
    {
        std::map<std::string, int> out;
        for (const auto& [name, w] : Parts)
            out[name] = Painted[w];
        return out;
    }

    std::vector<std::pair<std::string, QWidget*>> Parts;
    TPaintCounter Painted;
    TRigSnapshot Snap;
};

TEST_F(RigTabRepaint, TheSameStateAgainPaintsNothing)
{
    Settle();
    const auto before = Counts();
    for (int i = 0; i < 5; ++i) {
        // What an idle poll changes and nothing shows.
        Snap.UpdatedAtUTC = QDateTime::currentDateTimeUtc().addMSecs(i * 50);
        Apply(Snap);
    }
    EXPECT_EQ(Counts(), before);
}

TEST_F(RigTabRepaint, ANewEventCountPaintsTheLinkPillAloneAndAsTheWholeFaceWould)
{
    QWidget* face = Find<QWidget>("pnlRigGlassFace");
    QWidget* display = Find<QWidget>("pnlRigGlassDisplay");
    auto* patch = Find<QWidget>("pnlRigGlassLinkPatch");
    ASSERT_TRUE(patch);
    Painted.Watch(patch);
    Painted.Watch(display);
    Settle();
    ASSERT_TRUE(patch->isVisible()) << "placed over the link pill after the face's first paint";
    QScreen* screen = Page->screen();
    const auto shown = [&] {
        const QPoint at = face->mapTo(Page.get(), QPoint(0, 0));
        return screen->grabWindow(Page->winId(), at.x(), at.y(), face->width(), face->height()).toImage();
    };
    QImage previous = shown();
    ASSERT_FALSE(previous.isNull());
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        const int faceBefore = Painted[face], displayBefore = Painted[display], patchBefore = Painted[patch];
        Snap.EventNotificationCount += 17 * step;
        Snap.PollLatencyMs = 40 + step;
        Apply(Snap);
        EXPECT_GT(Painted[patch], patchBefore);
        EXPECT_EQ(Painted[face], faceBefore) << "the face is not painted for the link's numbers";
        EXPECT_EQ(Painted[display], displayBefore);
        const QImage afterPatch = shown();
        EXPECT_NE(afterPatch, previous) << "the new numbers show";
        face->repaint();
        EXPECT_EQ(afterPatch, shown()) << "the patch shows what a whole paint of the face shows";
        previous = afterPatch;
    }
}

TEST_F(RigTabRepaint, OnlyThePartsThatShowAChangeArePainted)
{
    struct TCase
    {
        const char* What;
        std::function<void(TRigSnapshot&)> Change;
        std::vector<std::string> Painted, NotPainted;
    };
    // A new frequency may move the band plan's automatic mode, which repaints
    // every card; it is not asked about them.
    const TCase cases[] = {
        {"a new S-meter reading", [](TRigSnapshot& S) { S.SignalDbOverS9 = 6; }, {"meters", "chart"},
         {"face", "pan canvas", "activity grid"}},
        {"a new frequency", [](TRigSnapshot& S) { S.FreqAHz = S.RxFreqHz = S.TxFreqHz = 14076000; }, {"face"},
         {"activity grid"}},
        {"a new mode", [](TRigSnapshot& S) { S.ModeA = QStringLiteral("CW"); }, {"face"},
         {"meters", "chart", "pan canvas", "activity grid", "split button", "VFO button"}},
        {"split on", [](TRigSnapshot& S) { S.SplitEnabled = true; }, {"split button"}, {"VFO button"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Settle();
        const auto before = Counts();
        c.Change(Snap);
        Apply(Snap);
        const auto after = Counts();
        for (const std::string& name : c.Painted)
            EXPECT_GT(after.at(name), before.at(name)) << name;
        for (const std::string& name : c.NotPainted)
            EXPECT_EQ(after.at(name), before.at(name)) << name;
    }
}

TEST_F(RigTabRepaint, APaintTheTabDidNotAskForIsCountedAsShown)
{
    // A repaint from elsewhere (hover, theme) shows the state of its time: the
    // same state after it needs none, a change after it still gets one.
    Settle();
    QWidget* meters = Find<QWidget>("pnlRigMetersCard");
    meters->repaint();
    const int shown = Painted[meters];
    Apply(Snap);
    EXPECT_EQ(Painted[meters], shown);
    Snap.SignalDbOverS9 = 10;
    Apply(Snap);
    EXPECT_GT(Painted[meters], shown);
}

} // namespace
