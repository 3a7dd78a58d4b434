/*
 * Tests the state machine that decides when a hover tooltip shows and hides, and the functions
 * that build a hint from a control's own texts. The machine has no timer: the caller passes in the
 * control, hint text, cursor position and time at each step, and the returned decision says
 * whether to show or hide now. That lets the tests script exact milliseconds without waiting.
 * Steps depend on those before them, so each scenario begins with a new machine. The text tests
 * need no such state and simply compare input with output.
 */
#include "Model.ControlHints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Model::ControlHints;

namespace {

// Two controls to hover; only their addresses matter to the machine.
int ControlA = 1;
int ControlB = 2;

// What a scripted step feeds to the machine. Only Over carries a control and a position that
// count; the other two both end in StepIdle().
enum class TEv
{
    Over,       // the cursor is over a control with a hint
    ButtonDown, // a mouse button is held
    NoWindow,   // the cursor left every window, or the window was deactivated
};

// One poll of the cursor with its expected outcome. ShowsNow and HidesNow are true only in the
// step where the change happens, while Visible describes the state that lasts, so a tooltip that
// stays up has Visible alone.
struct TStep
{
    std::uint64_t At;
    TEv Ev;
    const int* Control;
    double X, Y;
    bool ShowsNow; // this step asks the tooltip to show
    bool HidesNow; // this step asks the tooltip to hide
    bool Visible;  // visible after the step
};

struct TScenario
{
    const char* Name;
    std::vector<TStep> Steps;
};

// The pointers serve as identities: the machine hands them back as const void*, and the tests
// compare addresses.
const int* const A = &ControlA;
const int* const B = &ControlB;

} // namespace

TEST(HoverHintMachine, TimedEventsDriveRestShowAndHide)
{
    // The wait must exceed 1500 ms, so a rest begun at 1000 shows at 2501, not at 2500. Distance
    // is measured from where the rest began, not from the previous step: (13,10) to (10,14) is 5
    // units, yet (10,14) is exactly 4 from the start at (10,10), so the wait goes on. By contrast,
    // 3 right and 3 down is about 4.24 and restarts it. Once shown, the tolerance grows to 42
    // units. A hide by moving or changing control starts the next rest at that same step, such as
    // 2750, which shows again at 4251.
    const TScenario scenarios[] = {
        {"rest longer than 1500 ms shows, exactly 1500 does not",
         {{1000, TEv::Over, A, 10, 10, false, false, false},
          {2450, TEv::Over, A, 10, 10, false, false, false},
          {2500, TEv::Over, A, 10, 10, false, false, false},
          {2501, TEv::Over, A, 10, 10, true, false, true},
          {2550, TEv::Over, A, 10, 10, false, false, true}}},
        {"a clock that starts at 0 still counts the rest",
         {{0, TEv::Over, A, 0, 0, false, false, false}, {1501, TEv::Over, A, 0, 0, true, false, true}}},
        {"jitter of 3 keeps the rest, a move of 5 restarts it",
         {{1000, TEv::Over, A, 10, 10, false, false, false},
          {1500, TEv::Over, A, 13, 10, false, false, false},
          {2000, TEv::Over, A, 10, 14, false, false, false},
          {2501, TEv::Over, A, 10, 14, true, false, true}}},
        {"a move beyond 4 units restarts the wait from there",
         {{1000, TEv::Over, A, 10, 10, false, false, false},
          {2000, TEv::Over, A, 15, 10, false, false, false},
          {2600, TEv::Over, A, 15, 10, false, false, false},
          {3500, TEv::Over, A, 15, 10, false, false, false},
          {3501, TEv::Over, A, 15, 10, true, false, true}}},
        {"distances are straight lines: 3 right and 3 down is more than 4",
         {{1000, TEv::Over, A, 10, 10, false, false, false},
          {1500, TEv::Over, A, 13, 13, false, false, false},
          {2501, TEv::Over, A, 13, 13, false, false, false},
          {3001, TEv::Over, A, 13, 13, true, false, true}}},
        {"shown: moves up to 42 keep it, beyond hides and rests again",
         {{1000, TEv::Over, A, 100, 100, false, false, false},
          {2600, TEv::Over, A, 100, 100, true, false, true},
          {2650, TEv::Over, A, 142, 100, false, false, true},
          {2700, TEv::Over, A, 100, 58, false, false, true},
          {2750, TEv::Over, A, 143, 100, false, true, false},
          {4250, TEv::Over, A, 143, 100, false, false, false},
          {4251, TEv::Over, A, 143, 100, true, false, true}}},
        {"a button press hides at once and holding it keeps tooltips away",
         {{1000, TEv::Over, A, 10, 10, false, false, false},
          {2600, TEv::Over, A, 10, 10, true, false, true},
          {2650, TEv::ButtonDown, nullptr, 10, 10, false, true, false},
          {5000, TEv::ButtonDown, nullptr, 10, 10, false, false, false},
          {5050, TEv::Over, A, 10, 10, false, false, false},
          {6550, TEv::Over, A, 10, 10, false, false, false},
          {6551, TEv::Over, A, 10, 10, true, false, true}}},
        {"another control hides and starts resting on the new one",
         {{1000, TEv::Over, A, 10, 10, false, false, false},
          {2600, TEv::Over, A, 10, 10, true, false, true},
          {2650, TEv::Over, B, 12, 10, false, true, false},
          {4150, TEv::Over, B, 12, 10, false, false, false},
          {4151, TEv::Over, B, 12, 10, true, false, true}}},
        {"leaving the window or its deactivation hides and forgets the rest",
         {{1000, TEv::Over, A, 10, 10, false, false, false},
          {2600, TEv::Over, A, 10, 10, true, false, true},
          {2650, TEv::NoWindow, nullptr, 0, 0, false, true, false},
          {2700, TEv::Over, A, 10, 10, false, false, false},
          {4199, TEv::Over, A, 10, 10, false, false, false},
          {4201, TEv::Over, A, 10, 10, true, false, true}}},
    };
    for (const TScenario& s : scenarios) {
        // A new machine per scenario, since a rest or a visible tooltip left over from the last
        // one would change the first step.
        THoverHintMachine m;
        for (const TStep& st : s.Steps) {
            // A held button and a lost window take the same path: neither passes a position or a
            // time, so the next Over step has to start a full new rest.
            const THoverDecision d =
                st.Ev == TEv::Over ? m.Step(st.Control, QStringLiteral("hint"), {st.X, st.Y}, st.At) : m.StepIdle();
            // The trace lasts until the end of this loop pass and adds the scenario and its time
            // to a failure in the checks below.
            SCOPED_TRACE(std::string(s.Name) + " @" + std::to_string(st.At));
            EXPECT_EQ(d.ShowTip, st.ShowsNow);
            EXPECT_EQ(d.HideTip, st.HidesNow);
            EXPECT_EQ(m.IsHintVisible(), st.Visible);
            // The active control is the one whose tooltip is visible, so it is null while a
            // control is merely being rested on. The cast gives both branches the pointer type the
            // machine returns.
            EXPECT_EQ(m.ActiveControl(), st.Visible ? static_cast<const void*>(st.Control) : nullptr);
        }
    }
}

TEST(HoverHintMachine, ShownTextIsTheOneOfTheRestedControlAndHidingClearsIt)
{
    THoverHintMachine m;
    m.Step(A, QStringLiteral("first"), {1, 1}, 10);
    // 1590 ms after the first step, so this one shows the tooltip.
    m.Step(A, QStringLiteral("first"), {1, 1}, 1600);
    EXPECT_EQ(m.ActiveHintText(), QStringLiteral("first"));
    // A hidden tooltip keeps the hovered control: it shows again only after a new rest.
    EXPECT_TRUE(m.Hide().HideTip);
    EXPECT_EQ(m.ActiveHintText(), QString());
    EXPECT_EQ(m.HoveredControl(), static_cast<const void*>(A));
    // Nothing is visible any more, so a second Hide() does not ask for another hide.
    EXPECT_FALSE(m.Hide().HideTip);
    // An empty text is no hint at all.
    EXPECT_FALSE(m.Step(A, QString(), {1, 1}, 1700).ShowTip);
    // A control with an empty hint is dropped altogether, unlike after Hide(), which kept it as
    // the hovered one.
    EXPECT_EQ(m.HoveredControl(), nullptr);
}

TEST(HoverHintMachine, ForgettingTheActiveControlHidesItsTooltip)
{
    THoverHintMachine m;
    m.Step(A, QStringLiteral("a"), {1, 1}, 10);
    m.Step(A, QStringLiteral("a"), {1, 1}, 1511);
    ASSERT_TRUE(m.IsHintVisible());
    // Forgetting a control that is not the active one must leave the visible tooltip alone.
    EXPECT_FALSE(m.ForgetControl(B).HideTip);
    EXPECT_TRUE(m.IsHintVisible());
    EXPECT_TRUE(m.ForgetControl(A).HideTip);
    EXPECT_FALSE(m.IsHintVisible());
    EXPECT_EQ(m.HoveredControl(), nullptr);
    // The start of the rest goes too. It is an optional and not a zero, because 0 is a valid clock
    // value.
    EXPECT_FALSE(m.HoverStartTickMs().has_value());
}

TEST(ControlHintTexts, FallbackTextsAreMadeOfWhatTheOperatorReads)
{
    using K = THintControlKind;
    // The caption comes first, so "Stop" beats the label "Ignored"; the label is used when the
    // caption is empty, and its trailing colon is dropped ("Squelch:" gives "Squelch check box.").
    // For an edit field a blank prompt counts as none and gives the general sentence. Kinds such
    // as the grid have a fixed sentence, whereas a tab or button without any text, a progress bar
    // and hckNone give an empty hint.
    const struct
    {
        K Kind;
        const char* Caption;
        const char* Prompt;
        const char* Label; // accessible name or buddy label
        const char* Hint;
    } cases[] = {
        {K::hckTab, "Rig <b>Control</b>", "", "", "Switch to the Rig Control tab."},
        {K::hckTab, "", "", "Logbook", "Switch to the Logbook tab."},
        {K::hckTab, "", "", "", ""},
        {K::hckToolButton, " Save && Close ", "", "", "Action: Save & Close."},
        {K::hckButton, "<font color=\"#FF0000\">Stop</font>", "", "Ignored", "Action: Stop."},
        {K::hckButton, "", "", " Start &Modem ", "Start Modem button."},
        {K::hckButton, "", "", "", ""},
        {K::hckCheckBox, "Auto &refresh", "", "", "Toggle option: Auto refresh."},
        {K::hckCheckBox, "", "", "Squelch:", "Squelch check box."},
        {K::hckEdit, "", "  e.g. 14074 ", "", "Enter value (e.g. 14074)."},
        {K::hckEdit, "", "   ", "", "Enter or edit value."},
        {K::hckMemo, "", "", "", "View or edit multi-line text content."},
        {K::hckCombo, "", "", "", "Click to choose an option from the dropdown list."},
        {K::hckGrid, "", "", "", "Interactive data grid. Click headers to sort or click rows to inspect."},
        {K::hckList, "", "", "", "Select an item from the list."},
        {K::hckSplitter, "", "", "", "Drag this splitter bar to resize adjacent panels."},
        {K::hckRadioButton, "USB", "", "", "Choose option: USB."},
        {K::hckSlider, "", "", "RF gain:", "RF gain slider."},
        {K::hckProgressBar, "", "", "", ""},
        {K::hckNone, "Panel", "", "Card", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildFallbackHint(c.Kind, QString::fromUtf8(c.Caption), QString::fromUtf8(c.Prompt),
                                    QString::fromUtf8(c.Label)),
                  QString::fromUtf8(c.Hint))
            << c.Caption << "|" << c.Label;
}

TEST(ControlHintTexts, MarkupStripping)
{
    // Tags vanish and each && becomes one &, so four in a row leave two.
    EXPECT_EQ(StripHintMarkup(QStringLiteral("  <b>A</b> &&&& <i>B</i> ")), QStringLiteral("A && B"));
    // Reading from the left, a single & is dropped, && gives one &, and the next single one before
    // "Close" is dropped again, as is the one at the end.
    EXPECT_EQ(StripHintMarkup(QStringLiteral("&Save &&&Close&")), QStringLiteral("Save &Close"));
    // An unclosed tag swallows the rest, as in the window design's labels.
    EXPECT_EQ(StripHintMarkup(QStringLiteral("Keep <this")), QStringLiteral("Keep"));
}
