/*
 * Builds the real main window and checks where its layout puts the controls and what it remembers
 * between runs. The geometry tests resize the window or one card, then compare the widgets with
 * the plan of the last layout and with their parents and siblings. The state tests pass data
 * through the settings store: one run or the test itself writes values, the window is destroyed,
 * and a later window or a new store object reads them. For that, the data directory object has to
 * be created before the window and outlive it.
 */
#include "View.Main.h"

#include "Storage.BandActivity.h"
#include "Support.AppDataDir.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The holder owns the window, and the returned pointer is only a shorthand for it, valid until the
// holder is reset or leaves its scope.
TMainForm* NewForm(std::unique_ptr<TMainForm>& AHolder, const QStringList& AArgs = {"-nosplash"})
{
    TMainFormOptions options;
    options.Arguments = AArgs;
    AHolder = std::make_unique<TMainForm>(std::move(options));
    return AHolder.get();
}

// Every shown control of the tab lies inside its parent and overlaps no shown
// sibling.
std::string CheckShownControls(TMainForm& AForm, QWidget* APage)
{
    // Faults are collected instead of failing at the first one, so a single run names each bad
    // control at a given size. An empty string means the page passed.
    std::string faults;
    std::map<QWidget*, std::vector<QWidget*>> siblings;
    for (QWidget* w : APage->findChildren<QWidget*>()) {
        // Widgets the layout does not place are skipped, and so are hidden ones. Since a page that
        // is not current counts as hidden, the caller has to select its tab first, or nothing
        // would be checked.
        if (w->objectName().isEmpty() || !w->isVisible() || !AForm.Layout().FindLayoutControl(qPrintable(w->objectName())))
            continue;
        QWidget* parent = w->parentWidget();
        // Direct children of the page are exempt from the containment test, but still take part in
        // the overlap test.
        if (parent != APage && !parent->rect().contains(w->geometry()))
            faults += w->objectName().toStdString() + " outside " + parent->objectName().toStdString() + "; ";
        // geometry() is relative to the parent, so rectangles can be compared only among children
        // of the same parent.
        siblings[parent].push_back(w);
    }
    // Each pair is tested once. Touching edges are allowed: a control at x 0 with width 100 covers
    // the columns 0 to 99 and does not intersect one that starts at 100.
    for (const auto& [parent, list] : siblings)
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t j = i + 1; j < list.size(); ++j)
                if (list[i]->geometry().intersects(list[j]->geometry()))
                    faults +=
                        list[i]->objectName().toStdString() + " overlaps " + list[j]->objectName().toStdString() + "; ";
    return faults;
}

} // namespace

TEST(MainFormLayout, TheTabsHoldEveryControlTheLayoutPlacesByItsName)
{
    Support::TAppDataDir dd;
    std::unique_ptr<TMainForm> holder;
    TMainForm* form = NewForm(holder);
    for (const auto& c : form->Layout().LastLayout().Plan.Controls()) {
        if (std::string_view(c.Name) == "lblStationWarnText")
            continue; // the warning banner comes with its own part
        QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(c.Name));
        EXPECT_TRUE(w) << c.Name;
        // The search by name and the layout's own table have to lead to the same object, not
        // merely to two that share a name.
        EXPECT_EQ(w, form->Layout().FindLayoutControl(c.Name)) << c.Name;
    }
    EXPECT_TRUE(form->findChild<QLabel*>("lblRigStatusInfo"));
    EXPECT_TRUE(form->findChild<QLabel*>("lblRigLogStatusDetail"));
    EXPECT_EQ(form->findChild<QPushButton*>("btnBand70cm")->text(), QStringLiteral("70cm"));
}

TEST(MainFormLayout, ResizingAcrossEveryBreakpointKeepsControlsApartAndInsideTheirCards)
{
    Support::TAppDataDir dd;
    std::unique_ptr<TMainForm> holder;
    TMainForm* form = NewForm(holder);
    form->show();
    auto* tabs = form->findChild<QTabWidget*>("tabMainTools");
    ASSERT_TRUE(tabs);
    QWidget* rigPage = form->findChild<QWidget*>("tabRigControl");
    QWidget* logPage = form->findChild<QWidget*>("tabContactLog");

    // 1219/1220, 1299/1300 and 823/824 are neighbouring pixels on the two sides of a step. With
    // four heights for each of the eight widths, 32 window sizes are tried.
    const int widths[] = {1024, 1100, 1219, 1220, 1299, 1300, 1450, 1700};
    const int heights[] = {768, 823, 824, 1000};
    for (int w : widths)
        for (int h : heights) {
            form->resize(w, h);
            // Stops if the window did not take the size, for the checks below would then describe
            // another layout than the one named in their messages.
            ASSERT_EQ(form->size(), QSize(w, h));
            tabs->setCurrentIndex(0);
            const std::string rig = CheckShownControls(*form, rigPage);
            EXPECT_EQ(rig, "") << w << " x " << h;
            // The applied bounds are the plan's.
            const auto& layout = form->Layout().LastLayout();
            EXPECT_EQ(layout.LayoutWidth, w);
            EXPECT_EQ(form->Layout().FindLayoutControl("pnlRigKeypad")->geometry(), layout.Plan.Find("pnlRigKeypad")->Bounds);
            // A control that depends on the width: hidden at 1299, shown from 1300 on.
            EXPECT_EQ(form->Layout().FindLayoutControl("lblRigEngine")->isVisible(), w >= 1300) << w;
            // Read through the property system, so the control's widget class need not be known
            // here. The plan supplies the text to expect at this size.
            EXPECT_EQ(form->Layout().FindLayoutControl("btnRigSplit")->property("text").toString(),
                      QString::fromLatin1(layout.Plan.Find("btnRigSplit")->Text));
            // The bottom deck ends inside the page, its margin below it.
            const QRect bottom = form->Layout().FindLayoutControl("lytRigBottomDeck")->geometry();
            // QRect::bottom() is the last row inside the rectangle, so a page of height h ends at
            // h - 1.
            EXPECT_LE(bottom.bottom(), rigPage->height() - 1) << w << " x " << h;
            tabs->setCurrentIndex(1);
            EXPECT_EQ(CheckShownControls(*form, logPage), "") << w << " x " << h;
        }
}

TEST(MainFormLayout, TheWindowStateIsSavedAtExitAndRestoredAtTheNextStart)
{
    Support::TAppDataDir dd;
    QRect closedAt;
    {
        std::unique_ptr<TMainForm> holder;
        TMainForm* form = NewForm(holder);
        form->show();
        form->findChild<QTabWidget*>("tabMainTools")->setCurrentIndex(1);
        // A tab change is stored at once.
        EXPECT_EQ(form->SettingsStorage()->LoadSetting("ui_main_tab_v2"), "1");
        form->setGeometry(40, 30, 1100, 800);
        // Read back because the platform may place the window elsewhere than asked; the saved
        // position is compared with this and not with 40.
        closedAt = form->geometry();
        form->close();
    }
    {
        // Opened after the first window is destroyed, so it sees what that run left in the store.
        Storage::TBandActivityStorage settings;
        EXPECT_EQ(settings.LoadSetting("ui_win_left"), QString::number(closedAt.x()));
        EXPECT_EQ(settings.LoadSetting("ui_win_width"), "1100");
        EXPECT_EQ(settings.LoadSetting("ui_win_height"), "800");
        EXPECT_EQ(settings.LoadSetting("ui_win_maximized"), "0");
        EXPECT_EQ(settings.LoadSetting("rig_split_tl"), "0.3300");
        EXPECT_EQ(settings.LoadSetting("rig_split_tr"), "0.3050");
        // The second argument is what LoadSetting returns for a key that is not stored, which
        // makes an absent ratio visible.
        EXPECT_EQ(settings.LoadSetting("rig_pan_h_ratio", "(none)"), "(none)"); // no saved ratio
        EXPECT_EQ(settings.LoadSetting("theme_mode"), "system");
        settings.SaveSetting("rig_pan_h_ratio", "0.10");
        settings.SaveSetting("ui_win_maximized", "1");
    }
    {
        std::unique_ptr<TMainForm> holder;
        TMainForm* form = NewForm(holder);
        // Restored onto the (offscreen) display: clamped into its work area,
        // never below the minimum size.
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect want =
            Model::WindowState::PlaceWindowRect(closedAt.x(), closedAt.y(), 1100, 800, 1024, 768, {{work, work}}, 0);
        // Checked before show(), because the stored maximized flag takes effect there and changes
        // the geometry.
        EXPECT_EQ(form->geometry(), want);
        EXPECT_EQ(form->findChild<QTabWidget*>("tabMainTools")->currentIndex(), 1);
        EXPECT_FLOAT_EQ(form->UiState().RigPanHeightRatio(), 0.10f);
        form->show();
        EXPECT_TRUE(form->isMaximized());
        form->close();
    }
    // The loaded 0.10 is no saved proportion and is not written back; the
    // maximized window keeps its normal bounds.
    Storage::TBandActivityStorage settings;
    EXPECT_EQ(settings.LoadSetting("rig_pan_h_ratio"), "0.10");
    EXPECT_EQ(settings.LoadSetting("ui_win_maximized"), "1");
}

TEST(MainFormLayout, BadOrMissingSavedValuesGiveTheDefaults)
{
    // A tab index out of range goes to the nearest valid one, 7 to 1 and -3 to 0. A size that is
    // too small or cannot be read gives the design size instead.
    struct TCase
    {
        const char* Name;
        std::vector<std::pair<const char*, const char*>> Settings;
        int WantTab;
    } cases[] = {
        {"first run", {}, 0},
        {"too small", {{"ui_win_width", "800"}, {"ui_win_height", "600"}, {"ui_main_tab_v2", "7"}}, 1},
        {"unreadable", {{"ui_win_width", "wide"}, {"ui_win_height", "800"}, {"ui_main_tab_v2", "-3"}}, 0},
    };
    for (const TCase& c : cases) {
        // A new data directory for each case, so no setting carries over from the one before.
        Support::TAppDataDir dd;
        {
            Storage::TBandActivityStorage settings;
            for (const auto& [key, value] : c.Settings)
                settings.SaveSetting(key, value);
        }
        std::unique_ptr<TMainForm> holder;
        TMainForm* form = NewForm(holder);
        EXPECT_EQ(form->size(), QSize(TMainForm::KDesignClientWidth, TMainForm::KDesignClientHeight)) << c.Name;
        EXPECT_EQ(form->findChild<QTabWidget*>("tabMainTools")->currentIndex(), c.WantTab) << c.Name;
        form->show();
        EXPECT_FALSE(form->isMaximized()) << c.Name;
    }
}

TEST(MainFormLayout, ALogCardResizedOnItsOwnLaysOutTheDeckForItsNewWidth)
{
    Support::TAppDataDir dd;
    std::unique_ptr<TMainForm> holder;
    TMainForm* form = NewForm(holder);
    form->resize(1280, 900);
    form->show();
    QWidget* logCard = form->Layout().FindLayoutControl("pnlRigLogCard");
    ASSERT_TRUE(logCard);
    const QRect was = logCard->geometry();
    // As a splitter would: the card alone becomes 500 wide.
    logCard->setGeometry(was.x(), was.y(), 500, was.height());
    // The inner width is 500 - 16 = 484, and 484 x 0.29 = 140.36 gives 140. No events are
    // processed first: a visible widget gets its resize event inside setGeometry.
    EXPECT_EQ(form->Layout().FindLayoutControl("edtRigLogUtc")->width(), 140); // round(484 x 0.29)
    EXPECT_EQ(form->Layout().FindLayoutControl("btnRigLogSave")->width(), 72);
    // right() is the last column inside, so adding 1 gives the outer edge: 8 + 484 = 492, which
    // leaves 8 free on the right of the 500.
    EXPECT_EQ(form->Layout().FindLayoutControl("btnRigLogDelete")->geometry().right() + 1, 8 + 484);
    // The next whole-window layout puts the card back to its computed width.
    form->resize(1281, 900);
    // Asking for the current size would cause no resize event, so the window goes through 1281 and
    // back to have the layout run again at 1280.
    form->resize(1280, 900);
    EXPECT_EQ(logCard->geometry(), was);
    EXPECT_EQ(form->Layout().FindLayoutControl("btnRigLogDelete")->geometry().right() + 1, 8 + was.width() - 16);
}
