/*
 * Tests the themed combo box at two levels. The selection rules are first checked on plain vectors
 * of flags, then the same rules are driven through a real widget with mouse and key events, where
 * the checks, the face text, the hint and the change callback must agree. The remaining tests
 * cover single-select styling, face geometry and painted colours. Popup state and pixels are read
 * after the event queue has been run, because showing and hiding take effect through events.
 */
#include "Theme.Manager.h"
#include "View.ControlHints.h"

#include "Support.QtPrinters.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace Theme::Manager;

namespace {

// A band filter as the band-activity window builds it.
class BandFilter : public testing::Test
{
protected:
    // The items go in before multi-select is enabled, so item 0 is already "ALL" and the list
    // starts with everything checked. Showing the combo comes last, once it is styled and placed.
    void SetUp() override
    {
        FCombo.addItems({"ALL", "160m", "80m", "40m", "30m", "20m", "17m"});
        FCombo.resize(150, 30);
        ApplyModernComboStyle(&FCombo, true);
        // The comparison adds 1 only when the callback is handed this very combo, so a call with
        // another pointer would leave FChanges short.
        EnableMultiSelectCombo(
            &FCombo, [this](QComboBox* ACombo) { FChanges += ACombo == &FCombo; }, msbkBand);
        // The pointer is parked away from the combo's place at (300, 300), so that it is not drawn
        // or handled as hovered.
        QCursor::setPos(0, 0);
        FCombo.move(300, 300);
        FCombo.show();
        QCoreApplication::processEvents();
    }

    // Returns void because ASSERT_TRUE can only be used in a function without a return value.
    void Open()
    {
        FCombo.showPopup();
        QCoreApplication::processEvents();
        ASSERT_TRUE(FCombo.view()->isVisible());
    }

    // Needs an open list, since the row's rectangle comes from the laid-out view. visualRect()
    // answers in viewport coordinates, so the click goes to the viewport and not to the view
    // itself.
    void ClickRow(int ARow)
    {
        QAbstractItemView* view = FCombo.view();
        const QRect rect = view->visualRect(view->model()->index(ARow, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // An empty list together with AAll set stands for "everything checked" and for "nothing
    // checked" alike, so a test that must tell the two apart has to click a row and look again.
    QStringList Selection(bool& AAll) { return GetMultiSelectComboSelection(&FCombo, AAll); }
    int HookCount()
    {
        // Only direct children are searched, so a hook of the same name deeper down, for example
        // under the popup, is not counted.
        return int(FCombo.findChildren<QObject*>(QString::fromLatin1(kModernComboHookName), Qt::FindDirectChildrenOnly)
                       .size());
    }

    QComboBox FCombo;
    int FChanges = 0;
};

} // namespace

// Face is the text in the closed box and Hint the full list. ShowHint is expected only in the row
// where the face leaves names out, because elsewhere the hint would repeat what can be read
// already.
TEST(MultiSelectRules, DisplayTexts)
{
    const QStringList bands{"ALL", "160m", "80m", "40m", "20m", "17m", "15m"};
    const struct
    {
        // One flag per entry of bands, in the same order; index 0 is the "ALL" entry itself.
        std::vector<bool> Checked;
        const char* Face;
        const char* Hint;
        bool ShowHint;
    } cases[] = {
        {{true, true, true, true, true, true, true}, "ALL", "ALL", false},
        {{false, false, false, false, false, false, false}, "ALL", "ALL", false},
        {{false, false, false, false, true, false, false}, "20m", "20m", false},
        // Four checked, 19 characters in full: the first two and the rest counted.
        {{false, true, true, true, true, false, false}, "160m, 80m +2", "160m, 80m, 40m, 20m", true},
        // Three short names under 15 characters are shown whole.
        {{false, false, false, true, true, true, false}, "40m, 20m, 17m", "40m, 20m, 17m", false},
        // Two long ones are shown whole too (only more than two are shortened).
        {{false, true, true, false, false, false, false}, "160m, 80m", "160m, 80m", false},
    };
    for (const auto& c : cases) {
        const MultiSelect::TDisplay d = MultiSelect::Display(bands, c.Checked);
        EXPECT_EQ(d.Face, QString::fromLatin1(c.Face));
        EXPECT_EQ(d.Hint, QString::fromLatin1(c.Hint));
        // The face text is added to the message so that a failure tells which row of the table it
        // came from.
        EXPECT_EQ(d.ShowHint, c.ShowHint) << c.Face;
    }
    // A list with only "ALL" always reads ALL.
    EXPECT_EQ(MultiSelect::Display({"ALL"}, {false}).Face, QStringLiteral("ALL"));
}

// The band-activity filter's hover hint lists its selection, not the catalogue's text
// for the control, and Qt's own tooltip stays empty.
TEST(MultiSelectHint, TheHoverHintShowsTheSelection)
{
    QWidget form;
    form.resize(400, 120);
    // The form is the parent and deletes the combo, so there is no delete here.
    auto* combo = new QComboBox(&form);
    combo->setObjectName(QStringLiteral("cmbBaBand"));
    combo->addItems({"ALL", "160m", "80m", "40m", "30m", "20m", "17m"});
    combo->setGeometry(10, 10, 150, 30);
    ApplyModernComboStyle(combo, false);
    EnableMultiSelectCombo(combo, [](QComboBox*) {}, msbkBand);
    form.show();
    View::ControlHints::TControlHintManager hints;
    hints.RegisterForm(&form);
    QString text;
    // The point is in form coordinates: (50, 25) lies in the combo's rectangle, which starts at
    // (10, 10) and is 150 by 30. Everything is still checked at this stage, so the text is the
    // catalogue's.
    EXPECT_EQ(hints.ResolveHintControlAtClientPoint(&form, QPointF(50, 25), text), combo);
    const QString catalogue = text;
    EXPECT_FALSE(catalogue.isEmpty());
    // The selection changes after RegisterForm, so the next lookup proves that the hint is worked
    // out on each request and not stored at registration.
    SetMultiSelectComboSelection(combo, {"160m", "80m", "40m", "20m"}, false);
    hints.ResolveHintControlAtClientPoint(&form, QPointF(50, 25), text);
    EXPECT_EQ(text, QStringLiteral("160m, 80m, 40m, 20m"));
    EXPECT_TRUE(combo->toolTip().isEmpty());
}

// Entry 0 is "ALL" and has to follow the others: it is on exactly when every item is on. The
// vector is carried from one click to the next, so the steps depend on their order.
TEST(MultiSelectRules, Clicks)
{
    std::vector<bool> checked{true, true, true};
    MultiSelect::Click(checked, 2); // uncheck 40m
    EXPECT_EQ(checked, (std::vector<bool>{false, true, false}));
    MultiSelect::Click(checked, 2); // check it again: all items, so ALL too
    EXPECT_EQ(checked, (std::vector<bool>{true, true, true}));
    MultiSelect::Click(checked, 0); // "Clear"
    EXPECT_EQ(checked, (std::vector<bool>{false, false, false}));
    MultiSelect::Click(checked, 0); // "All"
    EXPECT_EQ(checked, (std::vector<bool>{true, true, true}));
    // Plain toggling would turn this into {false, false, false}. An item click never leaves the
    // list empty here; only a click on entry 0 does that.
    checked = {false, true, false};
    MultiSelect::Click(checked, 1); // unchecking the last one checks everything
    EXPECT_EQ(checked, (std::vector<bool>{true, true, true}));
    std::vector<bool> single{true};
    MultiSelect::Click(single, 0); // needs two items
    EXPECT_EQ(single, std::vector<bool>{true});
    MultiSelect::Click(checked, 7); // outside the list
    EXPECT_EQ(checked, (std::vector<bool>{true, true, true}));
}

// Goes from all, through none and a partial choice, back to all, checking after each stage that
// the getter, the face and the hint tell the same story.
TEST_F(BandFilter, ClicksKeepTheListOpenAndReportTheSelection)
{
    EXPECT_EQ(HookCount(), 1);
    bool all = false;
    EXPECT_TRUE(Selection(all).isEmpty());
    EXPECT_TRUE(all);
    EXPECT_EQ(MultiSelectComboFaceText(&FCombo), QStringLiteral("ALL"));

    Open();
    ClickRow(0); // "Clear"
    EXPECT_TRUE(FCombo.view()->isVisible());
    // Rows 1, 2, 3 and 5 are 160m, 80m, 40m and 20m; 30m and 17m stay unchecked.
    for (int row : {1, 2, 3, 5})
        ClickRow(row);
    EXPECT_TRUE(FCombo.view()->isVisible());
    // One report per click: the clear and the four rows. Nothing in SetUp may report a change, or
    // the count would be higher.
    EXPECT_EQ(FChanges, 5);
    EXPECT_EQ(Selection(all), (QStringList{"160m", "80m", "40m", "20m"}));
    EXPECT_FALSE(all);
    EXPECT_EQ(MultiSelectComboFaceText(&FCombo), QStringLiteral("160m, 80m +2"));
    EXPECT_EQ(View::ControlHints::ControlHint(&FCombo), QStringLiteral("160m, 80m, 40m, 20m"));
    EXPECT_TRUE(FCombo.toolTip().isEmpty());

    // Checking the rest makes it all again.
    ClickRow(4);
    // Rows 4 and 6 are the two bands left out above, so this click completes the list and "ALL"
    // comes on by itself.
    ClickRow(6);
    EXPECT_EQ(Selection(all), QStringList());
    EXPECT_TRUE(all);
    EXPECT_EQ(MultiSelectComboFaceText(&FCombo), QStringLiteral("ALL"));
    EXPECT_TRUE(View::ControlHints::ControlHint(&FCombo).isEmpty());
}

TEST_F(BandFilter, ClearThenCloseChecksEverythingAgain)
{
    Open();
    ClickRow(0);
    bool all = false;
    EXPECT_TRUE(Selection(all).isEmpty());
    EXPECT_TRUE(all); // nothing checked reads as all
    // The key goes to the list's view, since that is what is open while the popup shows.
    QTest::keyClick(FCombo.view(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(FCombo.view()->isVisible());
    // Everything is checked again: a single click now unchecks one band only.
    Open();
    ClickRow(1);
    // This tells a refilled list from an empty one: had the list stayed clear, clicking row 1
    // would have checked 160m and returned that band alone.
    EXPECT_EQ(Selection(all), (QStringList{"80m", "40m", "30m", "20m", "17m"}));
}

// A plain QComboBox changes its current item on Down and End even while closed. Here the current
// index has no meaning as a choice, so it must stay at 0, while Alt+Down still opens the list.
TEST_F(BandFilter, ClosedListIgnoresItemSteppingKeys)
{
    int changes = 0;
    // The signal is counted besides reading the index, so a step away and back would be noticed as
    // well.
    QObject::connect(&FCombo, &QComboBox::currentIndexChanged, [&changes] { ++changes; });
    QTest::keyClick(&FCombo, Qt::Key_Down);
    QTest::keyClick(&FCombo, Qt::Key_End);
    EXPECT_EQ(FCombo.currentIndex(), 0);
    EXPECT_EQ(changes, 0);
    QTest::keyClick(&FCombo, Qt::Key_Down, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(FCombo.view()->isVisible());
    FCombo.hidePopup();
}

TEST_F(BandFilter, SetSelectionMatchesTrimmedTextsInAnyCase)
{
    // Starts as the opposite of the expected value, so the check below proves that the getter
    // writes it.
    bool all = true;
    SetMultiSelectComboSelection(&FCombo, {" 20M ", "40m"}, false);
    // The result follows the order of the list, not of the request: 20m was asked for first but
    // comes after 40m.
    EXPECT_EQ(Selection(all), (QStringList{"40m", "20m"}));
    EXPECT_FALSE(all);
    SetMultiSelectComboSelection(&FCombo, {"6m", "2m"}, false); // nothing matches
    EXPECT_TRUE(Selection(all).isEmpty());
    EXPECT_TRUE(all);
    // With the last argument true the names are ignored, even though "20m" would match.
    SetMultiSelectComboSelection(&FCombo, {"20m"}, true); // select-all wins
    EXPECT_TRUE(Selection(all).isEmpty());
    EXPECT_TRUE(all);
    // Items added later start checked.
    SetMultiSelectComboSelection(&FCombo, {"20m"}, false);
    FCombo.addItem(QStringLiteral("15m"));
    EXPECT_EQ(Selection(all), (QStringList{"20m", "15m"}));
}

// SetUp has styled the combo once already, so this is the third styling in all. Each one must
// reuse the hook, because the check flags have to outlive a theme change.
TEST_F(BandFilter, RestyleKeepsOneHookAndTheChecks)
{
    SetMultiSelectComboSelection(&FCombo, {"80m"}, false);
    ApplyModernComboStyle(&FCombo, false);
    ApplyModernComboStyle(&FCombo, true);
    EXPECT_EQ(HookCount(), 1);
    bool all = true;
    EXPECT_EQ(Selection(all), QStringList{"80m"});
}

TEST(ThemeCombo, FirstItemAllInAnyCaseStaysAndAnotherIsReplaced)
{
    QComboBox keep;
    keep.addItems({"All", "CW", "SSB"});
    // The callback may be null when nobody needs to hear of changes.
    EnableMultiSelectCombo(&keep, nullptr, msbkActivity);
    EXPECT_EQ(keep.itemText(0), QStringLiteral("All"));
    EXPECT_FALSE(keep.isEditable());

    // Multi-select also turns editing off, since the face shows a summary and not text to type
    // over.
    QComboBox replaced;
    replaced.setEditable(true);
    replaced.addItems({"Any source", "POTA"});
    EnableMultiSelectCombo(&replaced, nullptr, msbkSource);
    EXPECT_EQ(replaced.itemText(0), QStringLiteral("ALL"));
    EXPECT_FALSE(replaced.isEditable());

    QComboBox empty;
    // An empty combo is given "ALL" as its only item, so index 0 exists from then on.
    EnableMultiSelectCombo(&empty, nullptr, msbkNone);
    EXPECT_EQ(empty.count(), 1);
    EXPECT_EQ(empty.itemText(0), QStringLiteral("ALL"));
    EnableMultiSelectCombo(nullptr, nullptr, msbkNone); // ignored
}

// The same getter serves combos without multi-select: the current item is the selection, and "All
// bands" in first place reads as all with an empty list. Adding items to an empty combo makes item
// 0 current, so no index needs to be set first.
TEST(ThemeCombo, PlainComboReportsItsSelectedItem)
{
    QComboBox combo;
    combo.addItems({"All bands", "20m", "40m"});
    ApplyModernComboStyle(&combo, false);
    bool all = false;
    EXPECT_TRUE(GetMultiSelectComboSelection(&combo, all).isEmpty());
    EXPECT_TRUE(all);
    combo.setCurrentIndex(2);
    EXPECT_EQ(GetMultiSelectComboSelection(&combo, all), QStringList{"40m"});
    EXPECT_FALSE(all);
    // The flag is false from the call before, so this shows that a null combo sets it to true.
    EXPECT_TRUE(GetMultiSelectComboSelection(nullptr, all).isEmpty());
    EXPECT_TRUE(all);
    EXPECT_TRUE(MultiSelectComboFaceText(&combo).isEmpty());
}

TEST(ThemeCombo, RestyleKeepsSelectionTypedTextAndOneHook)
{
    QComboBox combo;
    combo.addItems({"Technician", "General", "Amateur Extra"});
    combo.setCurrentIndex(1);
    ApplyModernComboStyle(&combo, false);
    ApplyModernComboStyle(&combo, true);
    EXPECT_EQ(combo.currentIndex(), 1);
    // This search covers all descendants, not just direct children, so a second hook at any depth
    // would fail the test.
    EXPECT_EQ(combo.findChildren<QObject*>(QString::fromLatin1(kModernComboHookName)).size(), 1);

    QComboBox editable;
    editable.setEditable(true);
    editable.addItems({"Icom", "Yaesu"});
    ApplyModernComboStyle(&editable, true);
    // "Kenwood" is not among the items and lives only in the line edit, so a restyle that reset
    // the index or the text would lose it.
    editable.lineEdit()->setText(QStringLiteral("Kenwood"));
    ApplyModernComboStyle(&editable, false);
    EXPECT_EQ(editable.currentText(), QStringLiteral("Kenwood"));
}

TEST(ThemeCombo, SingleSelectClickSelectsAndCloses)
{
    QComboBox combo;
    combo.addItems({"USB", "LSB", "CW"});
    combo.resize(120, 28);
    ApplyModernComboStyle(&combo, true);
    combo.show();
    combo.showPopup();
    QCoreApplication::processEvents();
    QAbstractItemView* view = combo.view();
    // The list may be wider than its box: at least 140 for a combo 120 wide.
    EXPECT_GE(view->minimumWidth(), 140);
    const QRect rect = view->visualRect(view->model()->index(2, 0));
    EXPECT_EQ(rect.height(), 28);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(combo.currentIndex(), 2);
    // Unlike the multi-select list, one click both chooses the row and closes the popup.
    EXPECT_FALSE(view->isVisible());
}

TEST(ThemeCombo, FaceGeometry)
{
    const TComboFaceGeometry narrow = ComboFaceGeometry(QRectF(0, 0, 80, 28));
    EXPECT_EQ(narrow.ChevronBox, 14);
    EXPECT_EQ(narrow.TextInset, 5);
    // Half of the 14 wide chevron box and a gap of 2 are taken from the right edge, so x is 71; y
    // is half the height.
    EXPECT_EQ(narrow.ChevronCentre, QPointF(80 - 7 - 2, 14));
    // Given by its corners, not by a size: from (5, 1) to (63, 27), which leaves 58 by 26 for the
    // text.
    EXPECT_EQ(narrow.TextRect, QRectF(QPointF(5, 1), QPointF(80 - 14 - 3, 27)));
    EXPECT_EQ(narrow.FontSize, 11.2);
    const TComboFaceGeometry wide = ComboFaceGeometry(QRectF(0, 0, 88, 32));
    EXPECT_EQ(wide.ChevronBox, 18);
    EXPECT_EQ(wide.TextInset, 8);
    EXPECT_EQ(wide.FontSize, 12);
    // The half-pixel inset centres a one pixel wide outline on whole pixels, so 88 by 32 becomes
    // 87 by 31.
    EXPECT_EQ(wide.Face, QRectF(0.5, 0.5, 87, 31));
}

TEST(ThemeCombo, FaceColoursAfterSwitchingMatchAFreshStyle)
{
    // Both combos need the same items, size and place, and neither may take focus, because the two
    // images are compared pixel by pixel.
    const auto make = [](QComboBox& ACombo) {
        ACombo.addItems({"USB", "LSB"});
        ACombo.setFocusPolicy(Qt::NoFocus);
        ACombo.resize(120, 28);
        ACombo.move(300, 300);
    };
    QCursor::setPos(0, 0);
    QComboBox fresh, switched;
    make(fresh);
    make(switched);
    ApplyModernComboStyle(&fresh, true);
    ApplyModernComboStyle(&switched, true);
    ApplyModernComboStyle(&switched, false);
    fresh.show();
    switched.show();
    QCoreApplication::processEvents();
    const QImage light = switched.grab().toImage();
    ApplyModernComboStyle(&switched, true);
    const QImage dark = switched.grab().toImage();
    // One combo was styled once and the other went dark, light and dark again; equal images mean
    // that the light theme left nothing behind.
    EXPECT_EQ(dark, fresh.grab().toImage());
    EXPECT_NE(dark, light);
    // Inside the face, right of the text and left of the chevron: the closed face fill.
    const QPoint inFace(90, 6);
    // The alpha byte is forced to opaque, so only red, green and blue decide the comparison.
    EXPECT_EQ(dark.pixel(inFace) | 0xFF000000u, GetThemePalette(true).SecondaryButtonFill);
    EXPECT_EQ(light.pixel(inFace) | 0xFF000000u, GetThemePalette(false).SecondaryButtonFill);

    // Disabling alone must change the fill; no new styling call follows.
    switched.setEnabled(false);
    EXPECT_EQ(switched.grab().toImage().pixel(inFace) | 0xFF000000u, GetThemePalette(true).DisabledFill);
}
