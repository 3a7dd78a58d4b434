#pragma once
// The pure half of the hover hints: the rest-and-show state machine that the hint
// manager steps every poll, and the generated hint texts of controls the catalogue
// does not name. No widgets and no clock here: the manager passes the control under
// the cursor as an opaque key, its hint text, the point and the time.
#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>

namespace Model::ControlHints {

// Poll period of the manager's timer.
inline constexpr int HintPollIntervalMs = 50;
// The tooltip shows once the mouse has rested strictly longer than this.
inline constexpr std::uint64_t HintRestMs = 1500;
// A move farther than this (device-independent units) from where the rest began starts it again.
inline constexpr double HintRestJitter = 4.0;
// A move farther than this from where the tooltip was shown hides it.
inline constexpr double HintShownTravel = 42.0;
// The tooltip's top left, right of and below the cursor.
inline constexpr int HintTipOffsetX = 14;
inline constexpr int HintTipOffsetY = 20;
// Widest tooltip text before it wraps.
inline constexpr int HintTipMaxWidth = 420;

// What one step asks of the tooltip window. Hide comes first when both are set.
struct THoverDecision
{
    bool HideTip = false;
    bool ShowTip = false;
};

// Hover states: idle (no hovered control) -> resting (hovered control, rest start and
// anchor set) -> shown -> idle or resting. The control is only compared, never used.
class THoverHintMachine
{
public:
    // Nothing to hover this tick: a mouse button is down, the manager is off, the cursor
    // is over no window of ours, or no control with a hint text is under it.
    THoverDecision StepIdle();
    // The cursor is at AClientPt over AControl, whose trimmed hint text is AText (not empty).
    THoverDecision Step(const void* AControl, const QString& AText, QPointF AClientPt, std::uint64_t ANowMs);
    // Hides a visible tooltip and forgets its control; the hovered control and rest stay.
    THoverDecision Hide();
    // AControl is going away: forget it as the hovered control; hide the tooltip it owns.
    THoverDecision ForgetControl(const void* AControl);

    bool IsHintVisible() const { return FIsHintVisible; }
    const QString& ActiveHintText() const { return FActiveHintText; }
    const void* ActiveControl() const { return FActiveControl; }
    const void* HoveredControl() const { return FHoveredControl; }
    std::optional<std::uint64_t> HoverStartTickMs() const { return FHoverStartTickMs; }

private:
    void RestartRest(QPointF APt, std::uint64_t ANowMs);

    const void* FHoveredControl = nullptr;
    const void* FActiveControl = nullptr;
    // Unset while idle; an optional rather than 0, so a clock that starts at 0 works.
    std::optional<std::uint64_t> FHoverStartTickMs;
    QPointF FHoverAnchorClientPt;
    QPointF FShownAtClientPt;
    bool FIsHintVisible = false;
    QString FActiveHintText;
};

// Removes everything from "<" to the next ">", turns "&&" into "&", drops a lone
// mnemonic "&" and trims: the caption as the operator reads it.
QString StripHintMarkup(const QString& AText);

// The control kinds that get a generated hint, first match wins.
enum class THintControlKind
{
    hckNone,       // panels, cards, labels, painted widgets: no hint
    hckTab,        // a page of a tab widget; the caption is its tab text
    hckToolButton, // tool-bar button
    hckButton,     // push button or any other button
    hckCheckBox,
    hckEdit, // one-line edit or spin box; the prompt is its placeholder text
    hckMemo, // multi-line text
    hckCombo,
    hckGrid, // table or tree of rows
    hckList, // list of items
    hckSplitter,
    hckRadioButton,
    hckSlider,
    hckProgressBar,
};

// The generated hint of a control whose catalogue entry and own hint are both missing;
// empty when the control should get none. It is made only of what the operator can
// read: ACaption is the control's own text (through StripHintMarkup), ALabel what else
// names it (its accessible name or the text of the label that is its buddy), used
// when the caption is empty. A control's object name never appears in a hint: a
// control with neither gets none.
QString BuildFallbackHint(THintControlKind AKind, const QString& ACaption, const QString& APrompt,
                          const QString& ALabel);

// The name a label gives to the control it stands for: the text as read, without a
// trailing colon ("Poll rate:" names the "Poll rate" box).
QString LabelAsName(const QString& AText);

} // namespace Model::ControlHints
