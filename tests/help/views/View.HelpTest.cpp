// The help window driven by its controls: the first topic, search and category,
// related and shortcut topics, history, the spotlight, the comparison table,
// tracking of the active window with its stored flag, the modal case and Esc.
#include "Model.HelpWindow.h"
#include "Service.Help.h"
#include "Storage.BandActivity.h"
#include "Support.TempDataDir.h"
#include "View.Help.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using View::Help::THelpForm;

// Shared fixture: GoogleTest builds a new one for each test, so no test sees the history, filters
// or spotlight another left behind. The form starts hidden; tests that need real layout, focus or
// visibility call Show() first.
class HelpWindowTest : public ::testing::Test
{
protected:
    // Finds a control by object name and type together, so a renamed control, or one whose class
    // no longer casts to T, gives null. The object names are therefore a contract between the form
    // and these tests. The failure message carries the missing name.
    template <typename T>
    T* W(const char* AName)
    {
        T* w = FForm.findChild<T*>(QLatin1String(AName));
        EXPECT_TRUE(w) << AName;
        return w;
    }
    QString Current() const { return FForm.CurrentTopic().TopicId; }
    // Reads the topic ids stored under Qt::UserRole rather than the visible titles, so rewording a
    // title does not disturb the filter checks.
    QStringList ListedIds()
    {
        QStringList r;
        auto* list = W<QListWidget>("lbHlpTopics");
        for (int i = 0; i < list->count(); ++i)
            r << list->item(i)->data(Qt::UserRole).toString();
        return r;
    }
    // An empty string means that no row is current, which is what an empty list gives.
    QString SelectedListId()
    {
        auto* list = W<QListWidget>("lbHlpTopics");
        return list->currentItem() ? list->currentItem()->data(Qt::UserRole).toString() : QString();
    }
    void Show()
    {
        // Without an asking window the form opens modeless and the call returns at once. The
        // pending events are then run so that the layout is settled before a test looks at
        // geometry or visibility.
        FForm.OpenForContext(nullptr, nullptr, false);
        QApplication::processEvents();
    }

    // Members are built in this order and destroyed in reverse, so the temporary data directory
    // exists before the form is constructed and outlives it. Keep FData above FForm.
    Support::TTempDataDir FData;
    THelpForm FForm;
};

TEST_F(HelpWindowTest, CreatedHiddenOnTheWelcomeTopicWithItsFirstVisit)
{
    EXPECT_FALSE(FForm.isVisible());
    EXPECT_EQ(FForm.objectName(), "HelpForm");
    EXPECT_EQ(FForm.windowTitle(), "Quillhaven - Context Help & Operator Guide");
    EXPECT_EQ(Current(), "overview.welcome");
    // The constructor itself records the welcome topic, so a history starts with one entry and
    // never from nothing. That is why Back is disabled here and why later tests count from
    // "overview.welcome".
    EXPECT_EQ(FForm.HelpService()->History(), QStringList{"overview.welcome"});
    EXPECT_FALSE(W<QPushButton>("btnHlpBack")->isEnabled());
    EXPECT_FALSE(W<QPushButton>("btnHlpForward")->isEnabled());
    // The total of 33 topics is also expected wherever the filters are reset in the next test.
    // Adding or removing a topic means changing these numbers together.
    EXPECT_EQ(W<QLabel>("lblHlpTopicsHdr")->text(), "HELP TOPICS (33)");
    EXPECT_EQ(W<QComboBox>("cmbHlpCategory")->count(), 8);
    EXPECT_EQ(W<QLabel>("lblHlpContextPill")->toolTip(), "QUILLHAVEN > GETTING STARTED");
    EXPECT_EQ(W<QLabel>("lblHlpControlsHdr")->text(), "KEY CONTROLS IN THIS SCREEN (14)");
    EXPECT_EQ(W<QTableWidget>("gridHlpControls")->rowCount(), 14);
    // The form is still hidden, so isVisible() would be false for every child. isVisibleTo() asks
    // whether the panel would show once the form does, which is the state under test.
    EXPECT_FALSE(W<QWidget>("recHlpSpotlight")->isVisibleTo(&FForm));
    EXPECT_FALSE(W<QWidget>("pnlHlpComparisonBox")->isVisibleTo(&FForm));
    EXPECT_TRUE(W<QCheckBox>("chkHlpTrackActive")->isChecked());
    EXPECT_EQ(W<QLineEdit>("edtHlpSearch")->placeholderText(), "Search help topics, WSJT-X, SSTV, CAT, controls...");
    // A topic text with "<" shows as text, not markup.
    const QString article = W<QLabel>("lblHlpArticle")->text();
    EXPECT_TRUE(article.contains("OVERVIEW"));
    EXPECT_FALSE(article.contains("<b>Menu"));
}

TEST_F(HelpWindowTest, SearchAndCategoryFilterTheList)
{
    Show();
    auto* search = W<QLineEdit>("edtHlpSearch");
    // A search that misses the current topic selects and shows the first match.
    QTest::keyClicks(search, "rigctld");
    // Keys arrive one at a time, so the filter runs for "r", "ri" and so on up to "rigctld", and a
    // shorter prefix may already have changed the topic. For that reason the last history entry is
    // checked below, not the whole list.
    EXPECT_EQ(ListedIds().front(), "server.rigctld");
    EXPECT_EQ(Current(), "server.rigctld");
    EXPECT_EQ(SelectedListId(), "server.rigctld");
    EXPECT_EQ(FForm.HelpService()->History().last(), "server.rigctld");
    // No match: an empty list, the current topic stays.
    search->setText("xyzzyplugh");
    EXPECT_TRUE(ListedIds().isEmpty());
    EXPECT_EQ(W<QLabel>("lblHlpTopicsHdr")->text(), "HELP TOPICS (0)");
    EXPECT_EQ(Current(), "server.rigctld");
    // Clear resets both filters and keeps the topic selected.
    QTest::mouseClick(W<QPushButton>("btnHlpClearSearch"), Qt::LeftButton);
    // The full list is back, yet the selection must land on the row of the topic already shown,
    // not on the first row.
    EXPECT_EQ(ListedIds().size(), 33);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(SelectedListId(), "server.rigctld");
    // A category that lacks the current topic shows its first topic.
    W<QComboBox>("cmbHlpCategory")->setCurrentIndex(4);
    // Category 4 holds six topics and "server.rigctld" is not among them, so the form moves to the
    // first of the six. Were the current topic in the category, this case would not arise.
    EXPECT_EQ(ListedIds().size(), 6);
    EXPECT_EQ(Current(), "modes.cw_decoder");
    // Shortcuts shows a topic the filter hides: the filter goes back to all.
    QTest::mouseClick(W<QPushButton>("btnHlpShortcuts"), Qt::LeftButton);
    EXPECT_EQ(Current(), "overview.shortcuts");
    // Index 0 is the entry for all categories. Without this reset the shortcuts topic would be
    // shown with no row in the list to select.
    EXPECT_EQ(W<QComboBox>("cmbHlpCategory")->currentIndex(), 0);
    EXPECT_EQ(ListedIds().size(), 33);
    EXPECT_EQ(SelectedListId(), "overview.shortcuts");
    // A click in the list shows that topic.
    W<QListWidget>("lbHlpTopics")->setCurrentRow(5);
    // Row 5 means "log.contacts" only in the unfiltered list, so this step depends on the filter
    // reset just before it.
    EXPECT_EQ(Current(), "log.contacts");
}

TEST_F(HelpWindowTest, RelatedButtonsHistoryAndUnknownIds)
{
    Show();
    auto* rel1 = W<QPushButton>("btnHlpRel1");
    auto* rel3 = W<QPushButton>("btnHlpRel3");
    // The tooltip carries the full title with a single "&". On a button Qt reads "&" as the mark
    // of a mnemonic, so the caption must double it to show one.
    EXPECT_EQ(rel1->toolTip(), "Keyboard Shortcuts & Mouse Gestures");
    EXPECT_TRUE(rel1->text().startsWith("Keyboard Shortcuts &&")) << "one & on the button, elided to fit";
    // This topic has a single related link, so the second and third buttons must be hidden instead
    // of keeping the links of the welcome topic.
    FForm.DisplayTopicById("config.locations", true);
    EXPECT_TRUE(rel1->isVisibleTo(&FForm));
    EXPECT_FALSE(W<QPushButton>("btnHlpRel2")->isVisibleTo(&FForm)) << "one link, one button";
    EXPECT_FALSE(rel3->isVisibleTo(&FForm));
    QTest::mouseClick(rel1, Qt::LeftButton);
    EXPECT_EQ(Current(), "tool.selfspot");
    EXPECT_EQ(FForm.HelpService()->History(), (QStringList{"overview.welcome", "config.locations", "tool.selfspot"}));

    auto* back = W<QPushButton>("btnHlpBack");
    auto* next = W<QPushButton>("btnHlpForward");
    // The history holds welcome, locations, selfspot, with the position on the third. Two steps
    // back reach the first entry, where Back is disabled, and one step forward reaches the second.
    // Only the position moves, so the size stays 3.
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(Current(), "config.locations");
    EXPECT_TRUE(next->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(Current(), "overview.welcome");
    EXPECT_FALSE(back->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(Current(), "config.locations");
    EXPECT_EQ(FForm.HelpService()->History().size(), 3) << "Back and Next record nothing";
    FForm.DisplayTopicById("rig.vfo", true);
    EXPECT_FALSE(next->isEnabled()) << "a new visit drops the forward entries";
    // The visit was made from the second of three entries, so "tool.selfspot" ahead of it is cut
    // off and "rig.vfo" takes its place. The size is 3 again, but with a different last entry.
    EXPECT_EQ(FForm.HelpService()->History(), (QStringList{"overview.welcome", "config.locations", "rig.vfo"}));

    // An id that matches no topic falls back to the welcome topic instead of leaving the previous
    // one or an empty page.
    FForm.DisplayTopicById("no.such.topic", true);
    EXPECT_EQ(Current(), "overview.welcome");
}

TEST_F(HelpWindowTest, SpotlightSelectsItsControlRowAndDismisses)
{
    FForm.resize(1080, 720);
    Show();
    Model::Help::THelpContextResult ctx;
    ctx.TopicId = "rig.connection";
    ctx.ContextSignature = "TMainForm|main_0";
    ctx.BreadcrumbText = "RIG CONTROL > CAT CONNECTION";
    // The blanks around the name are deliberate input: the form must trim them, or the name would
    // match no row of the controls table.
    ctx.SpotlightControlName = " btnRigConnect ";
    ctx.SpotlightControlLabel = "Connect <b>& go</b>";
    ctx.SpotlightDescription = "Opens the link.";
    FForm.ApplyContextResult(ctx, true);
    EXPECT_EQ(FForm.SpotlightControlName(), "btnRigConnect");
    EXPECT_TRUE(W<QWidget>("recHlpSpotlight")->isVisible());
    // The control is named by its label: its object name is never shown.
    EXPECT_EQ(W<QLabel>("lblHlpSpotlightHdr")->text(), "SELECTED CONTROL SPOTLIGHT  |  Connect <b>& go</b>");
    // The same label is treated in two ways. The header and the footer show it literally as plain
    // text, while the body is markup, so there "<", ">" and "&" must be escaped or the label would
    // turn bold.
    EXPECT_TRUE(W<QLabel>("lblHlpSpotlightBody")->text().contains("Connect &lt;b&gt;&amp; go&lt;/b&gt;:"));
    EXPECT_EQ(W<QLabel>("lblHlpFooterStatus")->text(),
              "Context resolved: RIG CONTROL > CAT CONNECTION -> Control \"Connect <b>& go</b>\"");
    auto* grid = W<QTableWidget>("gridHlpControls");
    // An assertion that stops the test, because the next line takes the first selected item.
    // Column 1 of the table holds the object name that the spotlight is matched with.
    ASSERT_FALSE(grid->selectedItems().isEmpty());
    EXPECT_EQ(grid->item(grid->selectedItems().front()->row(), 1)->text(), "btnRigConnect");
    // A control nothing names: the description alone, and no name anywhere.
    ctx.SpotlightControlName = "memoCwTranscript";
    // With a name but no label the spotlight still opens, but the header loses its second part.
    // The checks below look for the raw object name in both the body and the footer, where it must
    // not leak.
    ctx.SpotlightControlLabel.clear();
    FForm.ApplyContextResult(ctx, true);
    EXPECT_EQ(W<QLabel>("lblHlpSpotlightHdr")->text(), "SELECTED CONTROL SPOTLIGHT");
    EXPECT_FALSE(W<QLabel>("lblHlpSpotlightBody")->text().contains("memoCwTranscript"));
    EXPECT_TRUE(W<QLabel>("lblHlpSpotlightBody")->text().contains("Opens the link."));
    EXPECT_FALSE(W<QLabel>("lblHlpFooterStatus")->text().contains("memoCwTranscript"));
    ctx.SpotlightControlName = " btnRigConnect ";
    ctx.SpotlightControlLabel = "Connect <b>& go</b>";
    FForm.ApplyContextResult(ctx, true);
    QTest::mouseClick(W<QPushButton>("btnHlpDismissSpotlight"), Qt::LeftButton);
    EXPECT_FALSE(W<QWidget>("recHlpSpotlight")->isVisible());
    EXPECT_TRUE(FForm.SpotlightControlName().isEmpty());
    // A topic picked in the list clears the spotlight too.
    FForm.ApplyContextResult(ctx, true);
    // The row must really change for the list to report a selection. The context has just selected
    // "rig.connection", so moving to row 0 counts as a pick by the user.
    W<QListWidget>("lbHlpTopics")->setCurrentRow(0);
    EXPECT_FALSE(W<QWidget>("recHlpSpotlight")->isVisible());
    // The label is still set here. The missing control name alone decides that there is no
    // spotlight, so the footer gives the breadcrumb and the F1 hint.
    ctx.SpotlightControlName.clear();
    FForm.ApplyContextResult(ctx, true);
    EXPECT_EQ(W<QLabel>("lblHlpFooterStatus")->text(),
              "Context resolved: RIG CONTROL > CAT CONNECTION  (Press F1 over any control for control-level spotlight)");
}

TEST_F(HelpWindowTest, ComparisonTableOnItsTwoTopicsOnly)
{
    FForm.resize(1080, 720);
    Show();
    auto* panel = W<QWidget>("pnlHlpComparisonBox");
    auto* grid = W<QTableWidget>("gridHlpComparison");
    for (const char* id : {"rig.panadapter", "rig.sdr_hardware_analysis"}) {
        FForm.DisplayTopicById(id, true);
        // Showing the panel changes the layout, so events are run before its position, column
        // widths and scroll range are read.
        QApplication::processEvents();
        EXPECT_TRUE(panel->isVisible()) << id;
        // Stops the test on a mismatch, since the loop below indexes eight columns.
        ASSERT_EQ(grid->columnCount(), 8);
        EXPECT_EQ(grid->rowCount(), 11);
        int total = 0;
        for (int c = 0; c < 8; ++c)
            total += grid->columnWidth(c);
        // The columns together need at least 1356 pixels, more than the 1080 the form is wide.
        // That forces the article area to scroll sideways, which the check of the scroll bar's
        // maximum confirms.
        EXPECT_GE(total, 1356);
        EXPECT_EQ(W<QLabel>("lblHlpComparisonHdr")->text(),
                  "DETAILED SDR HARDWARE ANALYSIS & COMPARISON TABLE (11 SUPPORTED BACKENDS)");
        auto* scroll = W<QScrollArea>("scrollHlpArticle");
        EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0) << "scrolls sideways at 1080";
        EXPECT_GT(panel->y(), W<QLabel>("lblHlpArticle")->geometry().bottom()) << "under the article";
        for (int r = 1; r < grid->rowCount(); ++r)
            EXPECT_GE(grid->rowHeight(r), 46);
    }
    FForm.DisplayTopicById("rig.vfo", true);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(HelpWindowTest, TrackingFollowsTheActiveWindowAndTab)
{
    // One store serves both this form and a second one created later, which shows that the
    // tracking flag travels through storage and not through the form.
    Storage::TBandActivityStorage store;
    FForm.AttachStorage(&store);
    QWidget main;
    main.setObjectName("MainForm");
    auto* tabs = new QTabWidget(&main);
    tabs->setObjectName("tabMainTools");
    // addTab() gives the page to the tab widget, which belongs to the main window on the stack, so
    // nothing here has to be deleted by hand.
    tabs->addTab(new QWidget, "Rig Control");
    tabs->addTab(new QWidget, "Contact Log");
    main.show();
    FForm.OnQueryActiveForm = [&] { return &main; };
    Show();
    EXPECT_TRUE(FForm.IsTracking());
    // Runs the timer's check directly, so the result can be tested without waiting.
    FForm.CheckTrackedContextNow();
    EXPECT_EQ(Current(), "rig.vfo");
    // The part before the bar is the class of the tracked window, a plain QWidget here, and not
    // its object name. The signature is what later checks compare to decide whether the screen has
    // changed.
    EXPECT_EQ(FForm.LastTrackedSignature(), "QWidget|main_0");
    const qsizetype visits = FForm.HelpService()->History().size();
    // A hand-picked topic stays while the screen is unchanged.
    FForm.DisplayTopicById("tool.memories", true);
    // The tab is the same as at the last check, so the signature is unchanged and the topic chosen
    // by hand must not be overwritten.
    FForm.CheckTrackedContextNow();
    EXPECT_EQ(Current(), "tool.memories");
    // The tab changes: the timer shows the new topic as a new visit.
    tabs->setCurrentIndex(1);
    // Polls while the event loop runs, for up to three seconds, so the form's own timer has to
    // bring the change. Two visits were added since the count was taken: "tool.memories" by hand
    // and "log.contacts" by tracking.
    QTRY_COMPARE_WITH_TIMEOUT(Current(), QStringLiteral("log.contacts"), 3000);
    EXPECT_EQ(FForm.HelpService()->History().size(), visits + 2);
    tabs->setCurrentIndex(0);
    FForm.CheckTrackedContextNow();
    EXPECT_EQ(Current(), "rig.vfo");

    // Unchecking stops the timer at once and stores "0"; the next window reads it.
    QTest::mouseClick(W<QCheckBox>("chkHlpTrackActive"), Qt::LeftButton);
    EXPECT_FALSE(FForm.IsTracking());
    EXPECT_EQ(store.LoadSetting(Model::HelpWindow::KTrackSettingKey), "0");
    // The second tab would lead to "log.contacts", so a topic that stays on "rig.vfo" proves that
    // even a direct check does nothing while the box is unchecked.
    tabs->setCurrentIndex(1);
    FForm.CheckTrackedContextNow();
    EXPECT_EQ(Current(), "rig.vfo") << "no tracking while unchecked";
    THelpForm next;
    next.AttachStorage(&store);
    EXPECT_FALSE(next.findChild<QCheckBox*>("chkHlpTrackActive")->isChecked());
    QTest::mouseClick(W<QCheckBox>("chkHlpTrackActive"), Qt::LeftButton);
    EXPECT_EQ(store.LoadSetting(Model::HelpWindow::KTrackSettingKey), "1");
    EXPECT_TRUE(FForm.IsTracking());

    // The help window itself, hidden and absent windows are ignored.
    FForm.OnQueryActiveForm = [&]() -> QWidget* { return &FForm; };
    FForm.CheckTrackedContextNow();
    FForm.OnQueryActiveForm = []() -> QWidget* { return nullptr; };
    FForm.CheckTrackedContextNow();
    main.hide();
    FForm.OnQueryActiveForm = [&] { return &main; };
    FForm.CheckTrackedContextNow();
    EXPECT_EQ(Current(), "rig.vfo") << "the tab changed while these were asked: nothing shown";
}

TEST_F(HelpWindowTest, AMissingTrackRowReadsOn)
{
    Storage::TBandActivityStorage store;
    // The box is cleared before the store is attached. Otherwise it would already be checked by
    // default and the test could not tell whether attaching had set it.
    W<QCheckBox>("chkHlpTrackActive")->setChecked(false);
    FForm.AttachStorage(&store);
    EXPECT_TRUE(W<QCheckBox>("chkHlpTrackActive")->isChecked());
    // LoadSetting returns the given default only when there is no row, so "none" shows that
    // reading the default did not store it.
    EXPECT_EQ(store.LoadSetting(Model::HelpWindow::KTrackSettingKey, "none"), "none") << "nothing written back";
}

TEST_F(HelpWindowTest, AModalAskerOpensTheHelpModallyWithoutTracking)
{
    Show();
    ASSERT_TRUE(FForm.isVisible());
    QDialog asker;
    asker.setObjectName("asker");
    asker.setModal(true);
    asker.show();
    // Both flags start with the value that fails, so the test also fails if the timer's code never
    // runs.
    bool sawModal = false, sawTracking = true;
    // Queued before the modal open, because that call does not return until the window closes. The
    // lambda runs inside its nested event loop, looks at the state and then sends Esc, which lets
    // the call return.
    QTimer::singleShot(50, &FForm, [&] {
        sawModal = FForm.IsShownModally() && FForm.isModal() && FForm.isVisible();
        sawTracking = FForm.IsTracking();
        FForm.CheckTrackedContextNow();
        QTest::keyClick(&FForm, Qt::Key_Escape);
    });
    FForm.OpenForContext(&asker, nullptr, false);
    EXPECT_TRUE(sawModal);
    EXPECT_FALSE(sawTracking);
    EXPECT_FALSE(FForm.isVisible()) << "Esc closes";
    EXPECT_FALSE(FForm.IsShownModally());
    // Modeless again afterwards, and Close hides it.
    Show();
    EXPECT_FALSE(FForm.isModal());
    EXPECT_TRUE(FForm.IsTracking());
    QTest::mouseClick(W<QPushButton>("btnHlpClose"), Qt::LeftButton);
    EXPECT_FALSE(FForm.isVisible());
    EXPECT_FALSE(FForm.IsTracking());
}

TEST_F(HelpWindowTest, ThemeChangeKeepsTheTopicWithoutAVisit)
{
    FForm.DisplayTopicById("tool.telemetry", true);
    const QStringList before = FForm.HelpService()->History();
    // The article's markup has colours written into it, so a theme change must build the text
    // again. Doing so must not count as a visit, or Back would lead to the same topic.
    FForm.ApplyTheme(false);
    EXPECT_FALSE(FForm.IsDark());
    EXPECT_EQ(Current(), "tool.telemetry");
    EXPECT_EQ(SelectedListId(), "tool.telemetry");
    EXPECT_EQ(FForm.HelpService()->History(), before);
    EXPECT_TRUE(W<QLabel>("lblHlpArticle")->text().contains("#2563eb", Qt::CaseInsensitive)) << "light marker";
}

} // namespace
