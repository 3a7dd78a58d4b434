/*
 * Checks how a control's hint is found, generated and shown, on real Qt widgets. In the fixture
 * tests SetUp builds a window, At turns a widget's local point into window coordinates, and
 * Resolve asks the shared Manager which control answers at that point and with what text. The
 * polling test replaces the clock and the pointer with its own and calls the ticks itself, so time
 * and mouse move only when the test says so. The last test does without the fixture and compares
 * the configuration window's hints with the hint catalogue.
 */
#include "View.ControlHints.h"

#include "Theme.Manager.h"
#include "View.Config.h"
#include "View.HintToolTip.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>

using namespace View::ControlHints;

namespace {

// With a null AHint, SetControlHint is not called at all, so the button starts without a design
// hint and registration has to find it one. AParent owns the button.
QPushButton* Button(QWidget* AParent, const char* AName, QRect AGeometry, const char* AHint = nullptr)
{
    auto* b = new QPushButton(AParent);
    b->setObjectName(QString::fromLatin1(AName));
    b->setGeometry(AGeometry);
    if (AHint)
        SetControlHint(b, QString::fromLatin1(AHint));
    return b;
}

// A small window: two tabs with a button at the same place on each, and a panel with
// a disabled, a hidden, two stacked and one clipped button, and a splitter.
class ControlHintsView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Form = std::make_unique<QWidget>();
        Form->setObjectName(QStringLiteral("frmTest"));
        Form->setGeometry(100, 100, 600, 320);

        Tabs = new QTabWidget(Form.get());
        Tabs->setGeometry(0, 0, 300, 200);
        PageOne = new QWidget;
        PageOne->setObjectName(QStringLiteral("tabPageOne"));
        PageTwo = new QWidget;
        PageTwo->setObjectName(QStringLiteral("tabPageTwo"));
        // addTab reparents the pages, so Form ends up owning them although they are created
        // without a parent.
        Tabs->addTab(PageOne, QStringLiteral("One"));
        // The doubled ampersand is Qt's escape for a literal one: the header reads "Tw&o", and the
        // texts derived from it must undo the escape too.
        Tabs->addTab(PageTwo, QStringLiteral("Tw&&o"));
        BtnOne = Button(PageOne, "btnOne", {10, 10, 80, 30}, "first page");
        // Both page buttons share one window position, so a single point shows whether the hit
        // test follows the selected tab.
        BtnTwo = Button(PageTwo, "btnTwo", {10, 10, 80, 30}, "second page");

        Panel = new QWidget(Form.get());
        Panel->setObjectName(QStringLiteral("pnlPlain"));
        Panel->setGeometry(0, 200, 300, 120);
        BtnDisabled = Button(Panel, "btnDisabled", {10, 10, 80, 30}, "disabled but explained");
        BtnDisabled->setEnabled(false);
        BtnHidden = Button(Panel, "btnHidden", {100, 10, 80, 30}, "hidden");
        BtnHidden->hide();
        BtnBack = Button(Panel, "btnBack", {190, 10, 80, 30}, "back");
        // Siblings stack in creation order, so btnFront covers btnBack completely until a test
        // raises the other one.
        BtnFront = Button(Panel, "btnFront", {190, 10, 80, 30}, "front");
        Clip = new QWidget(Panel);
        Clip->setGeometry(10, 60, 50, 30);
        // Clip is 50 pixels wide and the button starts at 30, so only its local x from 0 to 19 is
        // visible; the other 40 pixels are cut off.
        BtnClipped = Button(Clip, "btnClipped", {30, 0, 60, 30}, "clipped");

        Split = new QSplitter(Form.get());
        Split->setObjectName(QStringLiteral("splitterTest"));
        Split->setGeometry(320, 0, 260, 200);
        Split->addWidget(new QWidget);
        Split->addWidget(new QWidget);
        // The hint belongs to the splitter, but the pointer meets the handle, which is a child
        // widget of its own.
        SetControlHint(Split, QStringLiteral("drag me"));

        // Children count as visible only once their window is shown. Running the pending events
        // lets the layout settle before a test measures positions.
        Form->show();
        QCoreApplication::processEvents();
    }

    // AWidget must be a descendant of Form, because mapTo works only towards an ancestor.
    QPointF At(QWidget* AWidget, QPoint ALocal = {5, 5}) const { return QPointF(AWidget->mapTo(Form.get(), ALocal)); }

    // AText is overwritten on a miss as well, so a caller never keeps the text of an earlier hit.
    QWidget* Resolve(QPointF APt, QString* AText = nullptr)
    {
        QString text;
        QWidget* w = Manager.ResolveHintControlAtClientPoint(Form.get(), APt, text);
        if (AText)
            *AText = text;
        return w;
    }

    // Declared before Form and therefore destroyed after it: the manager is still alive when the
    // window and its controls go away.
    TControlHintManager Manager;
    // Owns the whole widget tree. The raw pointers below are borrowed and end with it.
    std::unique_ptr<QWidget> Form;
    QTabWidget* Tabs = nullptr;
    QWidget *PageOne = nullptr, *PageTwo = nullptr, *Panel = nullptr, *Clip = nullptr;
    QPushButton *BtnOne = nullptr, *BtnTwo = nullptr, *BtnDisabled = nullptr, *BtnHidden = nullptr;
    QPushButton *BtnBack = nullptr, *BtnFront = nullptr, *BtnClipped = nullptr;
    QSplitter* Split = nullptr;
};

} // namespace

TEST_F(ControlHintsView, HitTestFindsTheFrontControlWithAHintOnTheSelectedTabOnly)
{
    QString text;
    const QPointF overTabButton = At(BtnOne);
    EXPECT_EQ(Resolve(overTabButton, &text), BtnOne);
    EXPECT_EQ(text, QStringLiteral("first page"));
    Tabs->setCurrentIndex(1);
    EXPECT_EQ(Resolve(overTabButton), BtnTwo);
    Tabs->setCurrentIndex(0);
    EXPECT_EQ(Resolve(overTabButton), BtnOne);

    // The page's own area is no control; only its tab header carries its hint.
    EXPECT_EQ(Resolve(At(PageOne, {150, 100})), nullptr);
    // Until this call no page carries a hint. It generates the tab text that the header reports
    // next.
    Manager.PopulateComponentHints(Form.get());
    QTabBar* bar = Tabs->tabBar();
    EXPECT_EQ(Resolve(QPointF(bar->mapTo(Form.get(), bar->tabRect(1).center())), &text), PageTwo);
    EXPECT_EQ(text, QStringLiteral("Switch to the Tw&o tab."));
    EXPECT_EQ(Resolve(At(PageOne, {150, 100})), nullptr);

    EXPECT_EQ(Resolve(At(BtnDisabled)), BtnDisabled);
    // The point (105, 15) lies within the hidden button's rectangle, x 100 to 179 and y 10 to 39,
    // so a null result comes from its being hidden and not from a miss.
    EXPECT_EQ(Resolve(QPointF(Panel->mapTo(Form.get(), QPoint(105, 15)))), nullptr) << "hidden control";
    EXPECT_EQ(Resolve(At(BtnBack)), BtnFront);
    // Only the stacking order changes here; the same point must now give the other button.
    BtnBack->raise();
    EXPECT_EQ(Resolve(At(BtnBack)), BtnBack);

    EXPECT_EQ(Resolve(At(BtnClipped, {5, 5})), BtnClipped);
    // In Clip's coordinates this is x = 30 + 25 = 55, past its width of 50, while the point before
    // was 30 + 5 = 35 and inside.
    EXPECT_EQ(Resolve(At(BtnClipped, {25, 5})), nullptr) << "outside its parent's rectangle";

    // Handle 0 of a QSplitter stays hidden; index 1 is the bar between the two panes.
    const QWidget* handle = Split->handle(1);
    EXPECT_EQ(Resolve(QPointF(handle->mapTo(Form.get(), handle->rect().center())), &text), Split);
    EXPECT_EQ(text, QStringLiteral("drag me"));
    EXPECT_EQ(Resolve(At(Split->widget(0), {10, 10})), nullptr) << "a splitter's panes are not its bar";

    // The form measures 600 by 320, so each point misses a different edge. The value -0.5 matters
    // because cutting it to a whole pixel would give 0, which is inside.
    for (const QPointF p : {QPointF(-1, 10), QPointF(10, -0.5), QPointF(601, 10), QPointF(10, 321)})
        EXPECT_EQ(Resolve(p), nullptr) << p.x() << "," << p.y();
    // The variable still holds "drag me" at this point, so the next check proves that a null form
    // clears the text instead of leaving it untouched.
    EXPECT_EQ(Manager.ResolveHintControlAtClientPoint(nullptr, {1, 1}, text), nullptr);
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(ControlHintsView, RegistrationAssignsCatalogueTextsOverDesignHintsAndGeneratesTheRest)
{
    // The extra buttons are one pixel in size so that they stay clear of the points used for hit
    // tests.
    auto* menuExit = Button(Panel, "btnMenuExit", {0, 0, 1, 1}, "design hint");
    auto* upper = Button(Panel, "BTNMENUHELP", {0, 0, 1, 1});
    auto* own = Button(Panel, "btnOwn", {0, 0, 1, 1}, "kept from the design");
    auto* bare = Button(Panel, "btnBare", {0, 0, 1, 1});
    // The object name is empty, so the caption is the one source left for a hint.
    auto* captioned = Button(Panel, "", {0, 0, 1, 1});
    captioned->setText(QStringLiteral("&Save && Close"));
    // Captionless controls are named by what stands beside them, never by objectName.
    auto* iconOnly = Button(Panel, "btnIconOnly", {0, 0, 1, 1});
    iconOnly->setAccessibleName(QStringLiteral("Start Modem"));
    auto* buddied = new QCheckBox(Panel);
    buddied->setObjectName(QStringLiteral("chkBuddied"));
    auto* buddy = new QLabel(QStringLiteral("&Squelch:"), Panel);
    buddy->setObjectName(QStringLiteral("lblSquelch"));
    buddy->setBuddy(buddied);
    auto* rows = new QWidget(Panel);
    auto* formLayout = new QFormLayout(rows);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("trkRfGain"));
    // addRow with a string creates a QLabel and makes the slider its buddy, which is how the
    // slider gets a readable name without an accessible name.
    formLayout->addRow(QStringLiteral("RF gain:"), slider);
    auto* edit = new QLineEdit(Panel);
    edit->setPlaceholderText(QStringLiteral("e.g. 14074"));
    auto* spin = new QSpinBox(Panel);
    spin->setObjectName(QStringLiteral("spnPower"));
    spin->setGeometry(200, 60, 80, 30);
    // Widgets added to a window that is already showing stay hidden until show is called. The
    // slider is not in the list because it appears together with its parent, rows.
    for (QWidget* w :
         std::initializer_list<QWidget*>{menuExit, upper, own, bare, captioned, iconOnly, buddied, buddy, rows, edit, spin})
        w->show();

    Manager.RegisterForm(Form.get());
    // Registering the same window twice must leave one entry.
    Manager.RegisterForm(Form.get());
    EXPECT_EQ(Manager.RegisteredFormCount(), 1);

    const Model::HintCatalogue::THintMap catalogue = Model::HintCatalogue::BuildHintCatalogue();
    EXPECT_EQ(ControlHint(menuExit), catalogue.Find(QStringLiteral("btnMenuExit")));
    EXPECT_EQ(ControlHint(upper),
              QStringLiteral("Open the Context-Sensitive Help & Operator Guide window (Shortcut: F1)."));
    EXPECT_EQ(ControlHint(own), QStringLiteral("kept from the design"));
    EXPECT_EQ(ControlHint(bare), QString()) << "nothing names it but its objectName";
    // The single ampersand marks a shortcut key and is dropped, the double one becomes a literal:
    // "&Save && Close" turns into "Save & Close".
    EXPECT_EQ(ControlHint(captioned), QStringLiteral("Action: Save & Close."));
    EXPECT_EQ(ControlHint(iconOnly), QStringLiteral("Start Modem button."));
    // "&Squelch:" loses its shortcut mark and its colon, then the kind of control is appended.
    EXPECT_EQ(ControlHint(buddied), QStringLiteral("Squelch check box."));
    EXPECT_EQ(ControlHint(slider), QStringLiteral("RF gain slider."));
    EXPECT_EQ(ControlHint(buddy), QString()) << "a label is read where it stands";
    EXPECT_EQ(OperatorLabel(captioned), QStringLiteral("Save & Close"));
    EXPECT_EQ(OperatorLabel(buddied), QStringLiteral("Squelch"));
    EXPECT_EQ(OperatorLabel(PageTwo), QStringLiteral("Tw&o"));
    EXPECT_EQ(OperatorLabel(bare), QString());
    EXPECT_EQ(ControlHint(edit), QStringLiteral("Enter value (e.g. 14074)."));
    EXPECT_EQ(ControlHint(Panel), QString()) << "a plain panel gets no hint";
    EXPECT_EQ(ControlHint(Tabs), QString());
    // A composite control's own parts stay silent so they cannot cover its hint.
    EXPECT_EQ(ControlHint(spin), QStringLiteral("Enter or edit value."));
    for (const QWidget* part : spin->findChildren<QWidget*>())
        EXPECT_EQ(ControlHint(part), QString()) << part->metaObject()->className();
    EXPECT_EQ(Resolve(At(spin)), spin);

    // Code may change a hint later; the newer text is what shows. Registering again
    // puts the catalogue's text back.
    SetControlHint(menuExit, QStringLiteral("changed by code"));
    // Enlarged and moved to a free corner of Panel, so that the hit test can reach it.
    menuExit->setGeometry(280, 100, 10, 10);
    QString text;
    EXPECT_EQ(Resolve(At(menuExit, {1, 1}), &text), menuExit);
    EXPECT_EQ(text, QStringLiteral("changed by code"));
    Manager.RegisterForm(Form.get());
    EXPECT_EQ(ControlHint(menuExit), catalogue.Find(QStringLiteral("btnMenuExit")));

    // Deleting the window is enough to unregister it; no call to the manager is needed.
    Form.reset();
    EXPECT_EQ(Manager.RegisteredFormCount(), 0);
}

TEST_F(ControlHintsView, PollShowsTheTooltipBesideTheCursorAndHidesItOnPressOrOff)
{
    // The lambdas below read these variables by reference, so assigning to them changes what the
    // next tick sees.
    std::uint64_t now = 1000;
    TPointerState pointer{Form->mapToGlobal(At(BtnOne).toPoint()), false};
    bool readable = true;
    Manager.SetClock([&] { return now; });
    Manager.SetPointerSource([&]() -> std::optional<TPointerState> {
        if (!readable)
            return std::nullopt;
        return pointer;
    });
    ASSERT_EQ(Manager.FormAtScreenPoint(pointer.ScreenPt), Form.get());

    const auto tickAt = [&](std::uint64_t AMs) {
        now = AMs;
        Manager.HoverTimerTick();
    };
    // The tick at 1000 starts the wait. At 2500 exactly 1500 ms have passed, which is not yet
    // enough; the pairs of ticks further down show that 1501 ms is.
    tickAt(1000);
    tickAt(2500);
    EXPECT_FALSE(Manager.IsHintVisible());
    readable = false;
    tickAt(2501);
    EXPECT_FALSE(Manager.IsHintVisible()) << "a failed pointer read skips the tick";
    readable = true;
    // The failed read at 2501 did not restart the wait: it still counts from 1000, so 1502 ms have
    // now passed.
    tickAt(2502);
    ASSERT_TRUE(Manager.IsHintVisible());
    EXPECT_EQ(Manager.ActiveControl(), BtnOne);
    EXPECT_EQ(Manager.ActiveHintText(), QStringLiteral("first page"));
    // Kept for the rest of the test, which relies on this same window being hidden and shown
    // again.
    const QWidget* tip = Manager.ToolTipWindow();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->pos(), pointer.ScreenPt + QPoint(14, 20));
    EXPECT_EQ(static_cast<const THintToolTipWindow*>(tip)->Text(), QStringLiteral("first page"));

    pointer.ButtonDown = true;
    tickAt(2550);
    EXPECT_FALSE(Manager.IsHintVisible());
    EXPECT_FALSE(tip->isVisible());
    tickAt(5000);
    EXPECT_FALSE(Manager.IsHintVisible()) << "a held button keeps tooltips away";
    // The press threw the old wait away. A new one starts at 5050, and 6551 is 1501 ms later.
    pointer.ButtonDown = false;
    tickAt(5050);
    tickAt(6551);
    ASSERT_TRUE(Manager.IsHintVisible());

    // The hints-off setting acts at once and stops the poll; on again starts it.
    ASSERT_TRUE(Manager.IsPolling());
    // No tick runs between this call and the checks, so the setter itself has to hide the tooltip.
    Manager.SetEnabled(false);
    EXPECT_FALSE(Manager.IsHintVisible());
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(Manager.IsPolling());
    // These ticks are 2000 ms apart, long enough for a hint if hints were on.
    tickAt(9000);
    tickAt(11000);
    EXPECT_FALSE(Manager.IsHintVisible());
    Manager.SetEnabled(true);
    EXPECT_TRUE(Manager.IsPolling());
    tickAt(11050);
    tickAt(12551);
    ASSERT_TRUE(Manager.IsHintVisible());

    // The tooltip takes the palette's card colours, and a theme switch reaches it at once.
    const auto* themed = static_cast<const THintToolTipWindow*>(tip);
    // Whatever the theme was before, the second and third passes are real switches, one in each
    // direction, made while the tooltip is visible.
    for (const bool dark : {true, false, true}) {
        Manager.ApplyTheme(dark);
        const Theme::Manager::TThemePalette palette = Theme::Manager::GetThemePalette(dark);
        EXPECT_EQ(themed->FillColor(), Theme::Manager::ToQColor(palette.CardBackground)) << dark;
        EXPECT_EQ(themed->TextColor(), Theme::Manager::ToQColor(palette.PrimaryText)) << dark;
    }

    // A control that goes away takes its tooltip with it.
    delete BtnOne;
    BtnOne = nullptr;
    EXPECT_FALSE(Manager.IsHintVisible());
    EXPECT_EQ(Manager.ActiveControl(), nullptr);
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(ControlHintsView, DisabledOrHiddenWindowsAndOtherPlacesShowNoHint)
{
    const QPoint overButton = Form->mapToGlobal(At(BtnOne).toPoint());
    EXPECT_EQ(Manager.FormAtScreenPoint(overButton), Form.get());
    EXPECT_EQ(Manager.FormAtScreenPoint(QPoint(5000, 5000)), nullptr);
    Form->setEnabled(false);
    EXPECT_EQ(Manager.FormAtScreenPoint(overButton), nullptr);
    // Enabled again first, so that the null result below comes from hiding alone.
    Form->setEnabled(true);
    Form->hide();
    EXPECT_EQ(Manager.FormAtScreenPoint(overButton), nullptr);
}

TEST_F(ControlHintsView, QtsOwnTooltipNeverShowsOverAControlWithAHint)
{
    BtnFront->setToolTip(QStringLiteral("Qt's tooltip"));
    BtnDisabled->setEnabled(true);
    BtnDisabled->setToolTip(QStringLiteral("Qt's tooltip"));
    // An empty text counts as no hint, which leaves this button with only its Qt tooltip.
    SetControlHint(BtnDisabled, QString());

    // Sends the tooltip request directly, as Qt does after a hover, and returns whether Qt's
    // tooltip came up. The state is read before hideText clears it for the next call.
    const auto ask = [&](QWidget* AWidget) {
        const QPoint local(5, 5);
        QHelpEvent e(QEvent::ToolTip, local, AWidget->mapToGlobal(local));
        QApplication::sendEvent(AWidget, &e);
        const bool shown = QToolTip::isVisible();
        QToolTip::hideText();
        return shown;
    };
    // Qt hides its tooltip with a delay, so the case where it shows goes last.
    EXPECT_FALSE(ask(BtnFront));
    EXPECT_TRUE(ask(BtnDisabled)) << "without a hint Qt's tooltip is left alone";
}

// The configuration window is one of the catalogue's windows: registering it gives
// its named controls their catalogue texts, and its hint box switches hints at once.
TEST(ControlHintsWindows, ConfigurationWindowTakesItsTextsAndItsHintSwitchActsAtOnce)
{
    TConfigForm form;
    TControlHintManager manager;
    // This callback is the only link between the check box and the manager; the click checks at
    // the end depend on it.
    form.SetOnLiveHintSettingChanged([&manager](bool AOn) { manager.SetEnabled(AOn); });
    manager.RegisterForm(&form);

    const Model::HintCatalogue::THintMap catalogue = Model::HintCatalogue::BuildHintCatalogue();
    // Counts the compared controls, since the loop would also pass if no name matched.
    int found = 0;
    for (const Model::HintCatalogue::THintPair& p : Model::HintCatalogue::HintPairs()) {
        if (QString::fromUtf8(p.Window) != QStringLiteral("TConfigForm"))
            continue;
        const QString name = QString::fromUtf8(p.Name);
        if (const auto* control = form.findChild<QWidget*>(name)) {
            ++found;
            EXPECT_EQ(ControlHint(control), catalogue.Find(name)) << p.Name;
            EXPECT_TRUE(control->toolTip().isEmpty()) << p.Name << ": Qt would show its own tooltip";
        }
    }
    EXPECT_GT(found, 0);

    auto* showHints = form.findChild<QCheckBox*>(QStringLiteral("chkDefShowHints"));
    ASSERT_NE(showHints, nullptr);
    // Fixes the starting state, so the first click is a switch-off whatever the box held before.
    showHints->setChecked(true);
    showHints->click();
    EXPECT_FALSE(manager.Enabled());
    EXPECT_FALSE(manager.IsPolling());
    showHints->click();
    EXPECT_TRUE(manager.Enabled());
    EXPECT_TRUE(manager.IsPolling());
}
