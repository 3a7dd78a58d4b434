/*
 * Decides when a hover tooltip appears and disappears, and words a hint from a control's caption
 * or label. Each Step compares the control with the one remembered from the step before, and the
 * point with the rest anchor while no tooltip shows, or with the place it was shown while one
 * does. The answer is only a request to hide or show; the text and control to show are kept in the
 * machine's own fields. The text functions first reduce captions to what can be read on screen,
 * and the fallback hint is built from that.
 */
#include "Model.ControlHints.h"

#include "Model.Text.h"

#include <QLineF>

namespace Model::ControlHints {

namespace {

double Distance(QPointF A, QPointF B)
{
    return QLineF(A, B).length();
}

} // namespace

void THoverHintMachine::RestartRest(QPointF APt, std::uint64_t ANowMs)
{
    FHoverStartTickMs = ANowMs;
    FHoverAnchorClientPt = APt;
}

// HideTip repeats the old visibility, so a second call in a row asks for nothing. The hovered
// control and its rest start are left to the caller.
THoverDecision THoverHintMachine::Hide()
{
    THoverDecision d;
    d.HideTip = FIsHintVisible;
    FIsHintVisible = false;
    FActiveHintText.clear();
    FActiveControl = nullptr;
    return d;
}

// Clearing the hovered control makes a return to the same control count as new, with a full rest
// ahead of it.
THoverDecision THoverHintMachine::StepIdle()
{
    const THoverDecision d = Hide();
    FHoveredControl = nullptr;
    FHoverStartTickMs.reset();
    return d;
}

THoverDecision THoverHintMachine::Step(const void* AControl, const QString& AText, QPointF AClientPt,
                                       std::uint64_t ANowMs)
{
    if (!AControl || AText.isEmpty())
        return StepIdle();

    // A new control hides the old tooltip at once and starts its own rest, so a tooltip never
    // passes directly from one control to the next.
    if (AControl != FHoveredControl) {
        const THoverDecision d = Hide();
        FHoveredControl = AControl;
        RestartRest(AClientPt, ANowMs);
        return d;
    }

    THoverDecision d;
    if (!FIsHintVisible) {
        if (Distance(AClientPt, FHoverAnchorClientPt) > HintRestJitter) {
            RestartRest(AClientPt, ANowMs);
        } else if (FHoverStartTickMs && *FHoverStartTickMs < ANowMs && ANowMs - *FHoverStartTickMs > HintRestMs) {
            // The start must lie before the present time, because the unsigned difference would
            // wrap to a huge value if the clock stepped back. With a start of 1000, a step at 2500
            // is still too early and one at 2550 shows the tooltip.
            FIsHintVisible = true;
            FActiveHintText = AText;
            FActiveControl = AControl;
            FShownAtClientPt = AClientPt;
            d.ShowTip = true;
        }
        return d;
    }

    // Travel is measured from where the tooltip appeared, not from the last step, so slow drift
    // adds up. The rest restarts here on the same control, and the tooltip can come back after
    // another full wait.
    if (Distance(AClientPt, FShownAtClientPt) > HintShownTravel) {
        d = Hide();
        RestartRest(AClientPt, ANowMs);
    }
    return d;
}

// Controls are known only by address, so a later control at the same address would otherwise pass
// for this one and inherit its rest. Null returns early because it equals the unset pointers.
THoverDecision THoverHintMachine::ForgetControl(const void* AControl)
{
    THoverDecision d;
    if (!AControl)
        return d;
    if (AControl == FActiveControl)
        d = Hide();
    if (AControl == FHoveredControl) {
        FHoveredControl = nullptr;
        FHoverStartTickMs.reset();
    }
    return d;
}

// Tags go first and mnemonics second: "<b>&Save</b> && Exit" becomes "&Save && Exit", then "Save &
// Exit". A "<" that is never closed drops the rest of the text.
QString StripHintMarkup(const QString& AText)
{
    QString out;
    out.reserve(AText.size());
    bool inTag = false;
    for (const QChar c : AText) {
        if (inTag) {
            if (c == QLatin1Char('>'))
                inTag = false;
        } else if (c == QLatin1Char('<')) {
            inTag = true;
        } else {
            out.append(c);
        }
    }
    // Captions are Qt's: "&&" is one "&", a lone "&" marks the mnemonic and is not shown.
    QString shown;
    shown.reserve(out.size());
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i) != QLatin1Char('&'))
            shown.append(out.at(i));
        else if (i + 1 < out.size() && out.at(i + 1) == QLatin1Char('&'))
            shown.append(out.at(++i));
    }
    return Model::Text::TrimLow(shown);
}

// Trims again after the colons are gone, so "Poll rate :" gives "Poll rate".
QString LabelAsName(const QString& AText)
{
    QString t = StripHintMarkup(AText);
    while (t.endsWith(QLatin1Char(':')))
        t.chop(1);
    return Model::Text::TrimLow(t);
}

QString BuildFallbackHint(THintControlKind AKind, const QString& ACaption, const QString& APrompt, const QString& ALabel)
{
    const QString caption = StripHintMarkup(ACaption);
    const QString label = LabelAsName(ALabel);
    const QString shown = caption.isEmpty() ? label : caption;
    // A control the operator cannot name from the window gets no generated text.
    const auto named = [&](const char* AKindWord) {
        return shown.isEmpty() ? QString() : shown + QLatin1Char(' ') + QLatin1String(AKindWord) + QLatin1Char('.');
    };
    switch (AKind) {
    case THintControlKind::hckNone:
        return {};
    case THintControlKind::hckTab:
        return shown.isEmpty() ? QString() : QStringLiteral("Switch to the ") + shown + QStringLiteral(" tab.");
    case THintControlKind::hckToolButton:
    case THintControlKind::hckButton:
        // The wording tells the source apart: a caption "Send" gives "Action: Send.", while a
        // label "Send" without a caption gives "Send button."
        return !caption.isEmpty() ? QStringLiteral("Action: ") + caption + QLatin1Char('.') : named("button");
    case THintControlKind::hckCheckBox:
        return !caption.isEmpty() ? QStringLiteral("Toggle option: ") + caption + QLatin1Char('.') : named("check box");
    case THintControlKind::hckEdit: {
        const QString prompt = Model::Text::TrimLow(APrompt);
        return prompt.isEmpty() ? QStringLiteral("Enter or edit value.")
                                : QStringLiteral("Enter value (") + prompt + QStringLiteral(").");
    }
    case THintControlKind::hckMemo:
        return QStringLiteral("View or edit multi-line text content.");
    case THintControlKind::hckCombo:
        return QStringLiteral("Click to choose an option from the dropdown list.");
    case THintControlKind::hckGrid:
        return QStringLiteral("Interactive data grid. Click headers to sort or click rows to inspect.");
    case THintControlKind::hckList:
        return QStringLiteral("Select an item from the list.");
    case THintControlKind::hckSplitter:
        return QStringLiteral("Drag this splitter bar to resize adjacent panels.");
    case THintControlKind::hckRadioButton:
        return shown.isEmpty() ? QString() : QStringLiteral("Choose option: ") + shown + QLatin1Char('.');
    case THintControlKind::hckSlider:
        return named("slider");
    case THintControlKind::hckProgressBar:
        return named("level bar");
    }
    return {};
}

} // namespace Model::ControlHints
