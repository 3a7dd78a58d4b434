/*
 * Runs the panels of a Morse (CW) operating tab: the settings toolbar, the spectrum and quality
 * displays, the transcript with its compose bar, the macro bar, the saved conversations and a
 * quick-log form. Each part borrows its widgets from the shared TModesCwControls and reaches the
 * modem, the storage and its neighbours through its Links callbacks, so the parts do not call one
 * another directly. TCwSettingsPart owns the settings; the display, the transcript and the macros
 * read them through their Links. Links must be filled before the handlers connected by Wire run. A
 * console layout pass starts with the transcript, whose result the macro bar takes as its input.
 */
#include "View.ModesCW.Parts.h"

#include "Model.Numbers.h"
#include "Service.CWModem.h"
#include "Storage.CwConversations.h"
#include "View.ModesCW.Kit.h"
#include "View.ModesCW.h"
#include "View.ShapePanel.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextBlock>

#include <cstring>

namespace View::Modes {

using namespace CwKit;
using Model::ModesCW::TCwSettings;
using Model::ModesCW::TCwSignalTelemetry;
using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;
using Model::Theme::GetThemePalette;
using Theme::Manager::ToQColor;

// The history grid's cells: banded rows, the focused row in its own blue with
// the accent border, text left-aligned and cut with an ellipsis.
class THistoryCellDelegate : public QStyledItemDelegate
{
public:
    explicit THistoryCellDelegate(QObject* AParent) : QStyledItemDelegate(AParent) {}
    void SetDark(bool AIsDark) { FIsDark = AIsDark; }

    // Paints the whole cell itself and does not call the base class, so the fill, border, font and
    // text colour all have to be set here. Colours come from the row number and the theme, which
    // lets a row keep its banding after a sort moves other data into it.
    void paint(QPainter* AP, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(AOption.widget);
        // The test compares rows, not cells: with the current cell in column 3 of row 7, all cells
        // of row 7 count as focused.
        const bool focusedRow = view && view->currentIndex().isValid() && view->currentIndex().row() == AIndex.row();
        const TThemePalette P = GetThemePalette(FIsDark);
        Tab::THistoryCellColors c = Tab::HistoryCellColors(FIsDark, AIndex.row(), focusedRow);
        // A selected row that is not the current one changes only its fill; the border stays that
        // of the band.
        if (!focusedRow && (AOption.state & QStyle::State_Selected))
            c.Fill = P.SelectionFill;
        AP->save();
        AP->fillRect(AOption.rect, ToQColor(c.Fill));
        AP->setPen(ToQColor(c.Border));
        AP->setBrush(Qt::NoBrush);
        // A one pixel pen draws a rectangle one pixel wider and higher than its QRect, so the size
        // is cut by one to keep the right and bottom edges inside the cell.
        AP->drawRect(QRect(AOption.rect).adjusted(0, 0, -1, -1));
        // AOption is const and does not carry this cell's text yet; initStyleOption fills the copy
        // with the text and font from the model, including the bold font that Reload sets on the
        // call column.
        QStyleOptionViewItem o = AOption;
        initStyleOption(&o, AIndex);
        // An item's own foreground wins over the theme's text colour. The call column uses this
        // for its accent colour, so that colour is stored in the items and has to be rewritten
        // when the theme changes.
        const QVariant fg = AIndex.data(Qt::ForegroundRole);
        AP->setPen(fg.isValid() ? fg.value<QBrush>().color() : ToQColor(P.PrimaryText));
        AP->setFont(o.font);
        const QRect text = AOption.rect.adjusted(5, 0, -4, 0);
        AP->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(o.font).elidedText(o.text, Qt::ElideRight, text.width()));
        AP->restore();
    }

private:
    bool FIsDark = false;
};

// ---- settings

TCwSettingsPart::TCwSettingsPart(const TModesCwControls& C)
    : FRecToolbar(C.RecToolbar),
      FBtnDecodeToggle(C.BtnDecodeToggle), FLabels{C.LblInDev, C.LblPitch,  C.LblFilter, C.LblLevelMode, C.LblThresh,
                                                   C.LblGain,  C.LblTxMode, C.LblTxWpm,  C.LblVol},
      FCmbInDev(C.CmbInDev), FBtnRescanAudio(C.BtnRescanAudio), FCmbPitch(C.CmbPitch), FCmbFilter(C.CmbFilter),
      FChkAfc(C.ChkAfc), FBtnZeroBeat(C.BtnZeroBeat), FChkAutoWpm(C.ChkAutoWpm), FCmbRxWpm(C.CmbRxWpm),
      FCmbLevelMode(C.CmbLevelMode), FCmbThresh(C.CmbThresh), FCmbGain(C.CmbGain), FCmbTxMethod(C.CmbTxMethod),
      FCmbOutDev(C.CmbOutDev), FCmbSerialPort(C.CmbSerialPort), FCmbSerialLine(C.CmbSerialLine), FCmbTxWpm(C.CmbTxWpm),
      FBtnSyncWpm(C.BtnSyncWpm), FCmbToneVol(C.CmbToneVol), FCmbSendMode(C.CmbSendMode), FCmbWeight(C.CmbWeight),
      FCmbFarnsworth(C.CmbFarnsworth), FSettings(TCwSettings::CreateDefault())
{
}

// Fills the lists without selecting the saved values; that is the work of ApplyToControls.
// FUpdatingUI is up meanwhile, so a signal raised by the filling cannot make Commit read
// half-filled controls back into the settings. The flag is a plain bool that drops to false at the
// end, so this is not meant to run inside another guarded block.
void TCwSettingsPart::FillLists()
{
    FUpdatingUI = true;
    FillCombo(FCmbPitch, Tab::PitchItems());
    FillCombo(FCmbFilter, Tab::FilterItems());
    FillCombo(FCmbRxWpm, Tab::WpmItems());
    FillCombo(FCmbLevelMode, Tab::LevelModeItems());
    // The threshold combo has two possible lists, percentages for the manual mode and decibel
    // margins for the automatic one, so its items depend on the current level mode.
    FillCombo(FCmbThresh, Tab::ThresholdItems(FSettings.LevelMode == Model::ModesCW::clmManualThreshold));
    FillCombo(FCmbGain, Tab::GainItems());
    FillCombo(FCmbTxMethod, Tab::TxMethodItems());
    FillCombo(FCmbSerialLine, Tab::SerialLineItems());
    FillCombo(FCmbTxWpm, Tab::WpmItems());
    FillCombo(FCmbToneVol, Tab::ToneVolItems());
    FillCombo(FCmbSendMode, Tab::SendModeItems());
    FillCombo(FCmbWeight, Tab::WeightItems());
    FillCombo(FCmbFarnsworth, Tab::FarnsworthItems());
    FillDeviceLists();
    FUpdatingUI = false;
}

// Rebuilds the three lists that depend on the machine. Rescan and EnsureAudio call ApplyToControls
// afterwards, since the saved device may now stand at another index. The shared port must stay
// item 0: ApplyToControls and Commit recognise it by that index, not by its text.
void TCwSettingsPart::FillDeviceLists()
{
    QStringList in, out;
    for (const auto& d : Links.Modem().EnumerateAudioInputDevices())
        in << d.DisplayName;
    for (const auto& d : Links.Modem().EnumerateAudioOutputDevices())
        out << d.DisplayName;
    FillCombo(FCmbInDev, in);
    FillCombo(FCmbOutDev, out);
    // The rig's own port first, then the device paths the rig service sees; no
    // port names are guessed when it finds none.
    QStringList ports{QStringLiteral("CORRIX (Shared Port)")};
    if (Links.SerialPorts)
        for (const QString& p : Links.SerialPorts())
            if (!p.trimmed().isEmpty())
                ports << p.trimmed();
    FillCombo(FCmbSerialPort, ports);
}

// Swaps the threshold list to suit FSettings.LevelMode and selects the entry nearest to the value
// stored for that mode. Set LevelMode before the call. Both values are kept side by side, so going
// from manual to automatic and back does not lose the manual percentage.
void TCwSettingsPart::RefillThreshold()
{
    const bool manual = FSettings.LevelMode == Model::ModesCW::clmManualThreshold;
    FillCombo(FCmbThresh, Tab::ThresholdItems(manual));
    SelectIndex(FCmbThresh, manual ? Tab::NearestValueIndex(Tab::KManualThresholdValues, FSettings.ManualThresholdPct)
                                   : Tab::NearestValueIndex(Tab::KAutoMarginValues, FSettings.AutoMarginDb));
}

// Connects the controls with AContext as the receiver, so the connections end when that object is
// destroyed. The handlers also use this part through its pointer, so it has to live as long as
// AContext can still receive signals.
void TCwSettingsPart::Wire(QObject* AContext)
{
    // Takes a pointer to the callback, not a copy, and reads it at the click. A callback put into
    // Links after Wire is therefore still found, and an empty one is skipped.
    const auto click = [AContext](QPushButton* AB, const char* AWhat, const std::function<void()>* AFn) {
        if (AB)
            QObject::connect(AB, &QPushButton::clicked, AContext, [AWhat, AFn] {
                Contained(AWhat, [&] {
                    if (*AFn)
                        (*AFn)();
                });
            });
    };
    click(FBtnDecodeToggle, "decoder toggle", &Links.DecodeToggled);
    click(FBtnZeroBeat, "zero-beat", &Links.ZeroBeatClicked);
    click(FBtnSyncWpm, "=RX", &Links.SyncWpmClicked);
    if (FBtnRescanAudio)
        QObject::connect(FBtnRescanAudio, &QPushButton::clicked, AContext,
                         [this] { Contained("rescanning devices", [&] { Rescan(); }); });
    // The activated signal comes only from a choice by the user, not from setting an index in
    // code. The level mode combo is left out of this list because it has to swap the threshold
    // items before anything is committed.
    for (QComboBox* c :
         {FCmbInDev, FCmbOutDev, FCmbPitch, FCmbFilter, FCmbRxWpm, FCmbThresh, FCmbGain, FCmbTxMethod, FCmbSerialPort,
          FCmbSerialLine, FCmbTxWpm, FCmbToneVol, FCmbSendMode, FCmbWeight, FCmbFarnsworth})
        if (c)
            QObject::connect(c, &QComboBox::activated, AContext,
                             [this](int) { Contained("settings", [&] { Commit(); }); });
    // Unlike activated, toggled is also emitted when setChecked changes the state in code.
    // ApplyToControls does just that, so without the FUpdatingUI test in Commit, loading the
    // settings would write half-applied controls back over them.
    for (QCheckBox* c : {FChkAfc, FChkAutoWpm})
        if (c)
            QObject::connect(c, &QCheckBox::toggled, AContext,
                             [this](bool) { Contained("settings", [&] { Commit(); }); });
    if (FCmbLevelMode)
        QObject::connect(FCmbLevelMode, &QComboBox::activated, AContext,
                         [this](int AIndex) { Contained("level mode", [&] { ChooseLevelMode(AIndex); }); });
}

// Commit does not read the level mode combo, so the mode is stored here. The order matters:
// RefillThreshold needs the new mode, and Commit then reads the threshold index against the table
// of that mode. Committing before the refill would look up an index of the old list in the new
// table. Index 1 is manual, anything else automatic.
void TCwSettingsPart::ChooseLevelMode(int AIndex)
{
    if (FUpdatingUI)
        return;
    FSettings.LevelMode = AIndex == 1 ? Model::ModesCW::clmManualThreshold : Model::ModesCW::clmAutoThreshold;
    FUpdatingUI = true;
    RefillThreshold();
    FUpdatingUI = false;
    Commit();
}

void TCwSettingsPart::Rescan()
{
    // The first rescan may have to ask for audio access. EnsureAudio then fills the lists and
    // applies the settings itself, so there is nothing left to do here.
    if (!FAudioAsked && Links.NeedAudio) {
        EnsureAudio();
        return;
    }
    FUpdatingUI = true;
    FillDeviceLists();
    FUpdatingUI = false;
    ApplyToControls();
}

// Copies FSettings into the controls, the reverse of Commit. A stored number that is not in its
// list shows as the nearest entry, while FSettings keeps the exact number until a Commit reads the
// combo again.
void TCwSettingsPart::ApplyToControls()
{
    FUpdatingUI = true;
    // Drops the flag however the function is left, also by an exception; a flag left up would make
    // Commit ignore later changes by the user. It falls only at the closing brace, so
    // Links.Applied still runs under it and a Commit from there returns at once.
    struct TReset
    {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FUpdatingUI};
    const TCwSettings& S = FSettings;
    const auto items = [](QComboBox* C) {
        QStringList out;
        if (C)
            for (int i = 0; i < C->count(); ++i)
                out << C->itemText(i);
        return out;
    };
    SelectIndex(FCmbInDev, Tab::SelectItemByText(items(FCmbInDev), S.InputDeviceName));
    SelectIndex(FCmbOutDev, Tab::SelectItemByText(items(FCmbOutDev), S.OutputDeviceName));
    SelectIndex(FCmbPitch, Tab::NearestValueIndex(Tab::KPitchValues, S.TargetPitchHz));
    SelectIndex(FCmbFilter, Tab::NearestValueIndex(Tab::KFilterValues, S.FilterBandwidthHz));
    SelectIndex(FCmbRxWpm, Tab::NearestValueIndex(Tab::KWpmValues, S.ManualRxWpm));
    SelectIndex(FCmbGain, Tab::NearestValueIndex(Tab::KGainValues, S.InputGainDb));
    SelectIndex(FCmbTxWpm, Tab::NearestValueIndex(Tab::KWpmValues, S.TxWpm));
    SelectIndex(FCmbToneVol, Tab::NearestValueIndex(Tab::KToneVolValues, S.SidetoneVolumePct));
    SelectIndex(FCmbWeight, Tab::NearestValueIndex(Tab::KWeightValues, S.WeightPct));
    SelectIndex(FCmbFarnsworth, Tab::NearestValueIndex(Tab::KFarnsworthValues, S.FarnsworthWpm));
    if (FChkAfc)
        FChkAfc->setChecked(S.AfcEnabled);
    if (FChkAutoWpm)
        FChkAutoWpm->setChecked(S.AutoRxWpm);
    // The checkbox for this setting is not among this part's controls, so the value goes out
    // through SetAttachSnippet here and comes back through AttachSnippet in Commit.
    if (Links.SetAttachSnippet)
        Links.SetAttachSnippet(S.AppendSnippetToQsoNotes);
    // The manual receive speed can be chosen only while the automatic speed is off; Commit keeps
    // the same rule after a click on the checkbox.
    if (FCmbRxWpm)
        FCmbRxWpm->setEnabled(!S.AutoRxWpm);
    SelectIndex(FCmbLevelMode, S.LevelMode == Model::ModesCW::clmManualThreshold ? 1 : 0);
    RefillThreshold();
    // The enum value serves directly as the list index, so the items of the method combo have to
    // stand in the order of TCwTxMethod. Commit casts the index back in the same way.
    SelectIndex(FCmbTxMethod, int(S.TxMethod));
    SelectIndex(FCmbSendMode, S.SendMode == Model::ModesCW::csmLiveWord ? 1 : 0);
    const QString port = S.SerialPortName.trimmed();
    // An empty port name and the shared port's internal name, in any letter case, both mean item
    // 0. The text shown for that item is not the stored name, so a search by text would not do
    // here.
    if (port.isEmpty() || port.compare(QLatin1String(Model::ModesCW::KCatSharedPortName), Qt::CaseInsensitive) == 0)
        SelectIndex(FCmbSerialPort, 0);
    else
        SelectIndex(FCmbSerialPort, Tab::SelectItemByText(items(FCmbSerialPort), port));
    SelectIndex(FCmbSerialLine, Tab::SerialLineItemOf(S.SerialKeyLine, S.SerialPttLine));
    UpdateKeyMethodControls();
    if (Links.Applied)
        Links.Applied();
}

// Serial keying needs a port and a line, the other methods an output device, so one group is
// hidden whenever the other is shown. Layout makes the same choice and places only the visible
// group.
void TCwSettingsPart::UpdateKeyMethodControls()
{
    const bool serial = FSettings.TxMethod == Model::ModesCW::ctmSerialDtrRts;
    if (FCmbSerialPort)
        FCmbSerialPort->setVisible(serial);
    if (FCmbSerialLine)
        FCmbSerialLine->setVisible(serial);
    if (FCmbOutDev)
        FCmbOutDev->setVisible(!serial);
}

// Reads the controls into FSettings, hands the result to the modem, saves it and then tells the
// owner. It is the common end of the user's changes and does nothing while FUpdatingUI is up. A
// missing combo or checkbox generally leaves its setting as it was.
void TCwSettingsPart::Commit()
{
    if (FUpdatingUI)
        return;
    TCwSettings& S = FSettings;
    // Stores the default entry as an empty name, so the choice means the system's default and not
    // a device of that name. For example, "Default System Input" becomes an empty string and any
    // other text is kept as shown. With no combo or no selection the stored name stays.
    const auto device = [](const QComboBox* C, const char* ADefault, QString& AName) {
        if (!C || C->currentIndex() < 0)
            return;
        const QString t = C->currentText();
        AName = t.compare(QLatin1String(ADefault), Qt::CaseInsensitive) == 0 ? QString() : t;
    };
    device(FCmbInDev, "Default System Input", S.InputDeviceName);
    device(FCmbOutDev, "Default System Output", S.OutputDeviceName);
    SelectedValue(FCmbPitch, Tab::KPitchValues, S.TargetPitchHz);
    SelectedValue(FCmbFilter, Tab::KFilterValues, S.FilterBandwidthHz);
    SelectedValue(FCmbRxWpm, Tab::KWpmValues, S.ManualRxWpm);
    SelectedValue(FCmbGain, Tab::KGainValues, S.InputGainDb);
    // The bounds keep the cast within the four methods; an index of -1, meaning no selection,
    // leaves the method unchanged.
    if (FCmbTxMethod && FCmbTxMethod->currentIndex() >= 0 && FCmbTxMethod->currentIndex() < 4)
        S.TxMethod = Model::ModesCW::TCwTxMethod(FCmbTxMethod->currentIndex());
    SelectedValue(FCmbTxWpm, Tab::KWpmValues, S.TxWpm);
    SelectedValue(FCmbToneVol, Tab::KToneVolValues, S.SidetoneVolumePct);
    SelectedValue(FCmbWeight, Tab::KWeightValues, S.WeightPct);
    SelectedValue(FCmbFarnsworth, Tab::KFarnsworthValues, S.FarnsworthWpm);
    // The same combo feeds one of two settings. S.LevelMode decides which table the index belongs
    // to, so it must match the list that RefillThreshold last put in.
    if (S.LevelMode == Model::ModesCW::clmManualThreshold)
        SelectedValue(FCmbThresh, Tab::KManualThresholdValues, S.ManualThresholdPct);
    else
        SelectedValue(FCmbThresh, Tab::KAutoMarginValues, S.AutoMarginDb);
    if (FCmbSendMode)
        S.SendMode = FCmbSendMode->currentIndex() == 1 ? Model::ModesCW::csmLiveWord : Model::ModesCW::csmBufferedLine;
    if (FChkAfc)
        S.AfcEnabled = FChkAfc->isChecked();
    if (FChkAutoWpm) {
        S.AutoRxWpm = FChkAutoWpm->isChecked();
        if (FCmbRxWpm)
            FCmbRxWpm->setEnabled(!S.AutoRxWpm);
    }
    if (Links.AttachSnippet)
        S.AppendSnippetToQsoNotes = Links.AttachSnippet();
    // Item 0 is saved under the shared port's internal name, not its display text, which is what
    // ApplyToControls compares with when the settings are loaded again.
    if (FCmbSerialPort && FCmbSerialPort->currentIndex() >= 0)
        S.SerialPortName = FCmbSerialPort->currentIndex() == 0 ? QString::fromLatin1(Model::ModesCW::KCatSharedPortName)
                                                               : FCmbSerialPort->currentText().trimmed();
    Tab::SerialLinesOfItem(FCmbSerialLine ? FCmbSerialLine->currentIndex() : 0, S.SerialKeyLine, S.SerialPttLine);
    UpdateKeyMethodControls();
    Links.Modem().ApplySettings(S);
    Save();
    if (Links.Committed)
        Links.Committed();
}

// Asks for audio at most once in the life of this part, then lists the devices again, since more
// of them may be visible after the request, and selects the saved ones.
void TCwSettingsPart::EnsureAudio()
{
    if (FAudioAsked || !Links.NeedAudio)
        return;
    // Set before the call, so that a nested call arriving while NeedAudio runs returns at once and
    // does not ask a second time.
    FAudioAsked = true;
    Links.NeedAudio();
    FUpdatingUI = true;
    FillDeviceLists();
    FUpdatingUI = false;
    ApplyToControls();
}

void TCwSettingsPart::Save() const
{
    if (Links.Save)
        Links.Save(FSettings);
}

// Sets a pitch that did not come from the combo, such as one picked elsewhere on the tab. It goes
// to the modem and to Save directly and not through Commit, because Commit would read the pitch
// back from the combo and replace the exact value with the nearest list entry. The combo only
// shows that nearest entry.
void TCwSettingsPart::SetPitch(int AHz)
{
    FSettings.TargetPitchHz = AHz;
    FUpdatingUI = true;
    SelectIndex(FCmbPitch, Tab::NearestValueIndex(Tab::KPitchValues, FSettings.TargetPitchHz));
    FUpdatingUI = false;
    Links.Modem().ApplySettings(FSettings);
    Save();
}

// Setting a threshold by hand also switches the level mode to manual. The mode is stored first
// because RefillThreshold picks its list by it. As in SetPitch, Commit is avoided so that a
// percentage lying between two list entries survives.
void TCwSettingsPart::SetManualThreshold(int APct)
{
    FSettings.LevelMode = Model::ModesCW::clmManualThreshold;
    FSettings.ManualThresholdPct = APct;
    FUpdatingUI = true;
    SelectIndex(FCmbLevelMode, 1);
    RefillThreshold();
    FUpdatingUI = false;
    Links.Modem().ApplySettings(FSettings);
    Save();
}

// Unlike SetPitch, this ends in Commit, which takes the speed from the combo again. The speed that
// is finally kept is thus the list entry nearest to AWpm, and Links.Committed is told of the
// change.
void TCwSettingsPart::SetTxWpm(int AWpm)
{
    FSettings.TxWpm = AWpm;
    FUpdatingUI = true;
    SelectIndex(FCmbTxWpm, Tab::NearestValueIndex(Tab::KWpmValues, FSettings.TxWpm));
    FUpdatingUI = false;
    Commit();
}

void TCwSettingsPart::ShowDecoderActive(bool AActive, const TThemePalette& APalette)
{
    // FShownDecoderActive is an optional: while it is empty it equals neither true nor false, so
    // the first call and the first one after ApplyTheme do the styling. Later calls with the same
    // state cost only this comparison.
    if (!FBtnDecodeToggle || FShownDecoderActive == AActive)
        return;
    FBtnDecodeToggle->setText(AActive ? QStringLiteral("Stop Decoder") : QStringLiteral("Start Decoder"));
    StyleCwButton(FBtnDecodeToggle, APalette, AActive ? TButtonStyle::Danger : TButtonStyle::Primary);
    FShownDecoderActive = AActive;
}

// Places the toolbar from its current width. The send mode, weight and Farnsworth combos are not
// placed here although this part reads and styles them; they sit in the compose bar, which
// TCwTranscriptPart lays out.
void TCwSettingsPart::Layout()
{
    if (!FRecToolbar)
        return;
    const bool serial = FSettings.TxMethod == Model::ModesCW::ctmSerialDtrRts;
    const Tab::TToolbarLayout tl = Tab::ToolbarLayout(FRecToolbar->width(), serial);
    // The indexes into FLabels follow the order of the constructor's list: 0 input device, 1
    // pitch, 2 filter, 3 level mode, 4 threshold, 5 gain, 6 transmit mode, 7 transmit speed, 8
    // volume. A label added in the middle there shifts the numbers here.
    Place(FBtnDecodeToggle, tl.DecodeToggle);
    Place(FLabels[0], tl.LblInDev);
    Place(FCmbInDev, tl.InDev);
    Place(FBtnRescanAudio, tl.RescanAudio);
    Place(FLabels[1], tl.LblPitch);
    Place(FCmbPitch, tl.Pitch);
    Place(FLabels[2], tl.LblFilter);
    Place(FCmbFilter, tl.Filter);
    Place(FChkAfc, tl.Afc);
    Place(FBtnZeroBeat, tl.ZeroBeat);
    Place(FChkAutoWpm, tl.AutoWpm);
    Place(FCmbRxWpm, tl.RxWpm);
    Place(FLabels[3], tl.LblLevelMode);
    Place(FCmbLevelMode, tl.LevelMode);
    Place(FLabels[4], tl.LblThresh);
    Place(FCmbThresh, tl.Thresh);
    Place(FLabels[5], tl.LblGain);
    Place(FCmbGain, tl.Gain);
    Place(FLabels[6], tl.LblTxMode);
    Place(FCmbTxMethod, tl.TxMethod);
    if (serial) {
        Place(FCmbSerialPort, tl.SerialPort);
        Place(FCmbSerialLine, tl.SerialLine);
    } else {
        Place(FCmbOutDev, tl.OutDev);
    }
    Place(FLabels[7], tl.LblTxWpm);
    Place(FCmbTxWpm, tl.TxWpm);
    Place(FBtnSyncWpm, tl.SyncWpm);
    Place(FLabels[8], tl.LblVol);
    Place(FCmbToneVol, tl.ToneVol);
}

void TCwSettingsPart::ApplyTheme(const TThemePalette& P, bool AIsDark, bool ADecoderActive)
{
    for (QComboBox* c :
         {FCmbInDev, FCmbOutDev, FCmbPitch, FCmbFilter, FCmbRxWpm, FCmbLevelMode, FCmbThresh, FCmbGain, FCmbTxMethod,
          FCmbSerialPort, FCmbSerialLine, FCmbTxWpm, FCmbToneVol, FCmbSendMode, FCmbWeight, FCmbFarnsworth})
        if (c)
            Theme::Manager::ApplyModernComboStyle(c, AIsDark);
    for (QLabel* l : FLabels)
        StyleCwLabel(l, P.SecondaryText, 10.5, true);
    for (QCheckBox* c : {FChkAfc, FChkAutoWpm})
        StyleCwLabel(c, P.PrimaryText, 10.8, false);
    // Styled for the new palette now; telemetry restyles it only on a change.
    FShownDecoderActive.reset();
    ShowDecoderActive(ADecoderActive, P);
    for (QPushButton* b : {FBtnRescanAudio, FBtnZeroBeat, FBtnSyncWpm})
        StyleCwButton(b, P, TButtonStyle::Secondary);
}

// ---- the tuning deck

TCwDisplayPart::TCwDisplayPart(const TModesCwControls& C) : FSpectrum(C.PnlSpectrumCanvas), FQuality(C.PnlQualityCard)
{
    // Starts the trace at -90 in all bins, so the first paint before any data has arrived shows a
    // low flat line.
    FLatestSpecBins.fill(-90.0f);
    FColorLut = Tab::BuildWaterfallPalette();
    // One pixel column per bin and 180 rows of history. The 32-bit format matters: TakeRow writes
    // QRgb values straight into the image memory.
    FWaterfall = QImage(256, 180, QImage::Format_ARGB32);
    FWaterfall.fill(QColor(0x05, 0x0B, 0x16));
}

// Hooks the paint and mouse callbacks of the two canvases. Nothing is painted here: a repaint
// calls back into PaintSpectrum or PaintQualityCard, which fetch the settings and telemetry at
// that moment.
void TCwDisplayPart::Wire()
{
    if (FSpectrum) {
        FSpectrum->OnPaint = [this](QPainter& AP, const QRectF& AR) { PaintSpectrum(AP, AR); };
        FSpectrum->OnMouseDown = [this](QMouseEvent* AE) {
            if (AE->button() == Qt::LeftButton && Links.SpectrumClicked)
                Links.SpectrumClicked(AE->position().x(), FSpectrum->width(),
                                      AE->modifiers().testFlag(Qt::ShiftModifier));
        };
    }
    if (!FQuality)
        return;
    TCwPaintPanel* card = FQuality;
    card->OnPaint = [this](QPainter& AP, const QRectF& AR) { PaintQualityCard(AP, AR); };
    card->OnMouseDown = [this, card](QMouseEvent* AE) {
        // A drag can begin only on the level bar. Once begun, it follows the x position alone, so
        // the pointer may leave the bar vertically without losing the threshold.
        if (AE->button() == Qt::LeftButton && Tab::IsOnLevelBar(AE->position().y())) {
            FDraggingLevelBar = true;
            Links.ThresholdDragged(AE->position().x(), card->width());
        }
    };
    card->OnMouseMove = [this, card](QMouseEvent* AE) {
        if (FDraggingLevelBar && AE->buttons().testFlag(Qt::LeftButton))
            Links.ThresholdDragged(AE->position().x(), card->width());
    };
    card->OnMouseUp = [this](QMouseEvent* AE) {
        // Ends the drag when the left button is released, and also when no button is held any more
        // or the pointer is left of or above the card. Releasing another button inside the card
        // while the left one stays down keeps the drag going.
        if (AE->button() == Qt::LeftButton || AE->buttons() == Qt::NoButton || AE->position().x() < 0 ||
            AE->position().y() < 0)
            FDraggingLevelBar = false;
    };
}

// Takes one line of spectrum data into the trace and the waterfall and returns true when the
// caller should repaint. The data is stored even when the answer is false, so limiting the
// repaints loses no waterfall rows.
bool TCwDisplayPart::TakeRow(const std::vector<float>& ABins)
{
    if (ABins.size() == 256)
        std::copy(ABins.begin(), ABins.end(), FLatestSpecBins.begin());
    if (!FWaterfall.isNull() && ABins.size() >= 256) {
        const int stride = int(FWaterfall.bytesPerLine());
        uchar* bits = FWaterfall.bits();
        // Moves the picture down by one row, which drops the oldest row at the bottom and frees
        // row 0 for the newest. Source and destination overlap, hence memmove and not memcpy. With
        // 256 pixels of 4 bytes a row has 1024 bytes, so 179 rows or 183296 bytes are moved.
        std::memmove(bits + stride, bits, std::size_t(stride) * std::size_t(FWaterfall.height() - 1));
        auto* row = reinterpret_cast<QRgb*>(bits);
        for (int i = 0; i < 256; ++i)
            row[i] = FColorLut[std::size_t(Tab::WaterfallIndex(ABins[std::size_t(i)]))];
    }
    const std::int64_t now = NowMs();
    // Allows a repaint only when more than 32 ms have passed since the last one, about 30 a second
    // at most. After a repaint at 1000 ms, a row at 1032 is only stored and one at 1033 is
    // painted.
    if (now - FLastRepaintMs <= 32)
        return false;
    FLastRepaintMs = now;
    return true;
}

void TCwDisplayPart::Repaint()
{
    if (FSpectrum)
        FSpectrum->update();
    RepaintQuality();
}

void TCwDisplayPart::RepaintQuality()
{
    if (FQuality)
        FQuality->update();
}

void TCwDisplayPart::Layout(int AInner)
{
    // The quality card gets its fixed width but never more than half of a narrow deck. The 18
    // taken from the spectrum's width are three gaps of 6: at the left edge, between the two
    // canvases and at the right edge.
    const int qw = std::min(KQualityWidth, AInner / 2);
    Place(FSpectrum, 6, 6, AInner - qw - 18, KDeckHeight - 12);
    Place(FQuality, AInner - qw - 6, 6, qw, KDeckHeight - 12);
}

// Draws from back to front: frame, grid, waterfall, passband, trace, then the pitch markers and
// the caption. Trace, waterfall and markers share a frequency axis from 200 to 1500 Hz, with
// SpectrumX turning a frequency into a pixel, so a tone in the trace stands above its own streak.
void TCwDisplayPart::PaintSpectrum(QPainter& AP, const QRectF& R)
{
    const TCwSettings& S = Links.Settings();
    const TCwSignalTelemetry& T = Links.Telemetry();
    const Tab::TSpectrumGeometry g = Tab::SpectrumGeometry(R);
    if (!g.Drawn)
        return;
    AP.fillRect(R, QColor(0x06, 0x0C, 0x18));
    AP.setPen(QPen(QColor(0x1E, 0x3A, 0x5F), 1));
    AP.drawRect(R.adjusted(0.5, 0.5, -0.5, -0.5));
    const QColor grid(0x17, 0x25, 0x3B);
    AP.setFont(UiFont(8));
    // Four lines cut the height into five equal steps labelled -20 to -80; the first, k = 1, lies
    // one fifth down. The 34 pixels at the left are kept free for these labels.
    for (int k = 1; k <= 4; ++k) {
        const double y = g.SpecTop + k / 5.0 * g.SpecHeight;
        AP.setPen(grid);
        AP.drawLine(QPointF(R.left() + 34, y), QPointF(R.right() - 8, y));
        AP.setPen(QColor(0x94, 0xA3, 0xB8));
        AP.drawText(QRectF(R.left() + 2, y - 7, 30, 14), Qt::AlignRight | Qt::AlignVCenter,
                    QStringLiteral("-") + FormatInt(k * 20));
    }
    for (int f = 200; f <= 1500; f += 100) {
        const double x = Tab::SpectrumX(R, f);
        AP.setPen(grid);
        AP.drawLine(QPointF(x, g.SpecTop), QPointF(x, g.SpecBottom));
        // Lines come every 100 Hz but labels only every 200, from 200 to 1400. The right end,
        // 1500, is not a multiple of 200 and gets its label through the second case, while 1300
        // has a line and no label.
        if (f <= 1400 ? f % 200 == 0 : f == 1500) {
            const Tab::TAxisLabel l = Tab::SpectrumAxisLabel(R, g.SpecBottom, f);
            AP.setPen(QColor(0x94, 0xA3, 0xB8));
            AP.drawText(l.Rect, (l.AlignRight ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter, FormatInt(f));
        }
    }
    // The 42 taken from the width are the 34 pixels of the label column and 8 at the right, the
    // same bounds as the horizontal grid lines. The image is stretched to fit, so its 180 rows
    // fill whatever height there is.
    AP.drawImage(QRectF(R.left() + 34, g.WaterTop, R.width() - 42, g.WaterHeight), FWaterfall);
    // The passband is centred on the effective pitch from the telemetry, while the amber line
    // below marks the target pitch from the settings, so the two need not coincide. An effective
    // pitch of 600 with a 200 Hz filter gives edges at 500 and 700.
    const double x1 = Tab::SpectrumX(R, T.EffectivePitchHz - S.FilterBandwidthHz / 2.0);
    const double x2 = Tab::SpectrumX(R, T.EffectivePitchHz + S.FilterBandwidthHz / 2.0);
    const QColor passFill(0x38, 0xBD, 0xF8, 0x38), passLine(0x38, 0xBD, 0xF8, 0x88);
    AP.fillRect(QRectF(x1, g.SpecTop, x2 - x1, g.SpecHeight), passFill);
    AP.setPen(passLine);
    AP.drawRect(QRectF(x1, g.SpecTop, x2 - x1, g.SpecHeight));
    AP.drawLine(QPointF(x1, g.WaterTop), QPointF(x1, g.WaterTop + g.WaterHeight));
    AP.drawLine(QPointF(x2, g.WaterTop), QPointF(x2, g.WaterTop + g.WaterHeight));
    QPolygonF trace;
    // Spreads the 256 bins over the axis so that both ends are hit exactly: bin 0 is 200 Hz, bin
    // 51 is 200 + 0.2 * 1300 = 460 Hz and bin 255 is 1500 Hz.
    for (int i = 0; i < 256; ++i)
        trace << QPointF(Tab::SpectrumX(R, 200 + i / 255.0 * 1300), Tab::TraceY(g, FLatestSpecBins[std::size_t(i)]));
    // The filled area needs two extra corners on the base line. They go into a copy, so the
    // outline drawn afterwards from the trace has no edges down the sides or along the bottom.
    QPolygonF area = trace;
    area.prepend(QPointF(Tab::SpectrumX(R, 200), g.SpecBottom));
    area.append(QPointF(Tab::SpectrumX(R, 1500), g.SpecBottom));
    AP.setPen(Qt::NoPen);
    AP.setBrush(QColor(0x0E, 0xA5, 0xE9, 0x28));
    AP.drawPolygon(area);
    AP.setBrush(Qt::NoBrush);
    AP.setPen(QPen(QColor(0x38, 0xBD, 0xF8), 1.5));
    AP.drawPolyline(trace);
    const double xt = Tab::SpectrumX(R, S.TargetPitchHz);
    AP.setPen(QPen(QColor(0xFB, 0xBF, 0x24), 1.6));
    AP.drawLine(QPointF(xt, g.SpecTop), QPointF(xt, g.WaterTop + g.WaterHeight));
    // The detected pitch is marked only while the decoder runs and the signal stands at least 5.5
    // dB above the noise; below that the marker is left out.
    if (T.DecoderActive && T.SnrDb >= 5.5f) {
        const double xd = Tab::SpectrumX(R, T.DetectedPitchHz);
        AP.setPen(QPen(QColor(0x34, 0xD3, 0x99), 1.4));
        AP.drawLine(QPointF(xd, g.SpecTop), QPointF(xd, g.SpecBottom));
        AP.setPen(Qt::NoPen);
        AP.setBrush(QColor(0x34, 0xD3, 0x99));
        AP.drawEllipse(QRectF(xd - 3.5, g.SpecTop + 2, 7, 7));
        AP.setBrush(Qt::NoBrush);
    }
    AP.setFont(UiFont(8.5));
    AP.setPen(QColor(0xE2, 0xE8, 0xF0));
    AP.drawText(QRectF(R.left() + 40, g.SpecTop + 2, R.width() - 52, 14), Qt::AlignRight | Qt::AlignVCenter,
                QStringLiteral("Target %1 Hz  |  BW %2 Hz  |  Click spectrum to set Pitch (Shift+Click = Zero-Beat)")
                    .arg(FormatInt(S.TargetPitchHz), FormatInt(S.FilterBandwidthHz)));
}

namespace {

QColor GradeColor(Model::ModesCW::TCwSignalQualityGrade AGrade)
{
    switch (AGrade) {
    case Model::ModesCW::csqWeakNoisy:
        return QColor(0xEF, 0x44, 0x44);
    case Model::ModesCW::csqFair:
        return QColor(0xF5, 0x9E, 0x0B);
    case Model::ModesCW::csqGood:
        return QColor(0x0E, 0xA5, 0xE9);
    case Model::ModesCW::csqExcellent:
        return QColor(0x10, 0xB9, 0x81);
    default:
        return QColor(0x64, 0x74, 0x8B);
    }
}

} // namespace

// Paints the card from top to bottom with y as the running position: title and key lamp, score
// bar, level bar, then the tuning section in PaintQualityOffset. Colours are looked up at each
// paint from FIsDark, so a theme change needs only a repaint.
void TCwDisplayPart::PaintQualityCard(QPainter& AP, const QRectF& R)
{
    const TCwSettings& S = Links.Settings();
    const TThemePalette P = GetThemePalette(FIsDark);
    const TCwSignalTelemetry& t = Links.Telemetry();
    const double x0 = R.left() + 12, w = std::max(80.0, R.width() - 24);
    const QColor track = FIsDark ? QColor(0x0B, 0x13, 0x24) : QColor(0xE2, 0xE8, 0xF0);
    const QColor grade = GradeColor(t.QualityGrade);
    AP.setPen(QPen(ToQColor(P.CardBorder), 1));
    AP.setBrush(ToQColor(P.CardBackground));
    AP.drawRoundedRect(R.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    double y = R.top() + 8;
    AP.setFont(UiFont(9.5, true));
    AP.setPen(ToQColor(P.AccentText));
    AP.drawText(QRectF(x0, y, w - 76, 18), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("SIGNAL QUALITY: %1 (%2%)").arg(t.QualityLabel(), FormatInt(t.QualityScorePct)));
    const QRectF pill(R.right() - 80, y + 1, 68, 16);
    if (t.KeyDown) {
        AP.setPen(QColor(0x67, 0xE8, 0xF9));
        AP.setBrush(QColor(0x22, 0xD3, 0xEE));
    } else {
        AP.setPen(ToQColor(P.CardBorder));
        AP.setBrush(FIsDark ? QColor(0x1E, 0x29, 0x3B) : QColor(0xCB, 0xD5, 0xE1));
    }
    AP.drawRoundedRect(pill, 8, 8);
    AP.setFont(UiFont(8));
    AP.setPen(t.KeyDown ? QColor(0x04, 0x13, 0x1D) : ToQColor(P.MutedText));
    AP.drawText(pill, Qt::AlignCenter, t.KeyDown ? QStringLiteral("KEY ON") : QStringLiteral("KEY"));
    y += 21;
    AP.setPen(Qt::NoPen);
    AP.setBrush(track);
    AP.drawRoundedRect(QRectF(x0, y, w, 10), 4, 4);
    // The score is limited to the range 0 to 1 so that the bar stays inside its track; 73 percent
    // fills 0.73 of the width. Slivers of one percent or less are not drawn.
    const double q = ClampLo(t.QualityScorePct / 100.0, 0.0, 1.0);
    if (q > 0.01) {
        AP.setBrush(grade);
        AP.drawRoundedRect(QRectF(x0, y, w * q, 10), 4, 4);
    }
    y += 16;
    AP.setFont(UiFont(8.5));
    AP.setPen(ToQColor(P.SecondaryText));
    AP.drawText(
        QRectF(x0, y, w, 15), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Level / Thr (%1 %2 dB)  -  Click bar to set Manual")
            .arg(S.LevelMode == Model::ModesCW::clmManualThreshold ? QStringLiteral("MAN") : QStringLiteral("AUTO"),
                 FormatFixed(t.EffectiveThresholdDbFs, 0)));
    y += 16;
    AP.setPen(QPen(ToQColor(P.CardBorder), 1));
    AP.setBrush(track);
    AP.drawRoundedRect(QRectF(x0, y, w, 16), 4, 4);
    // Maps -85 to 0 dB onto the width of the bar and limits the rest: -17 dB gives 68 / 85 = 0.8,
    // while anything at or below -85 gives 0. Noise, peak and threshold use the same scale, so
    // they can be compared by eye.
    const auto frac = [](float ADb) { return ClampLo((double(ADb) + 85) / 85, 0.0, 1.0); };
    const double noise = frac(t.NoiseFloorDbFs), peak = frac(t.SignalPeakDbFs), thr = frac(t.EffectiveThresholdDbFs);
    AP.setPen(Qt::NoPen);
    if (noise > 0.01) {
        AP.setBrush(QColor(0x47, 0x55, 0x69));
        AP.drawRoundedRect(QRectF(x0, y + 2, w * noise, 12), 3, 3);
    }
    // The signal part starts where the noise part ends, so its length is the distance between the
    // two. With a peak at or below the noise floor there is nothing to add.
    if (peak > noise)
        AP.fillRect(QRectF(x0 + w * noise, y + 2, w * (peak - noise), 12), QColor(0x0E, 0xA5, 0xE9));
    AP.setPen(QPen(QColor(0xFB, 0xBF, 0x24), 2));
    AP.drawLine(QPointF(x0 + w * thr, y - 2), QPointF(x0 + w * thr, y + 18));
    // Only the left edge, top and width of this rectangle are used; its height is zero because
    // PaintQualityOffset sizes its own rows.
    PaintQualityOffset(AP, R, QRectF(x0, y + 21, w, 0), track);
}

// Continues the card below the level bar. The first text line is drawn in the font
// PaintQualityCard last set on the painter, so the two belong together and in this order.
void TCwDisplayPart::PaintQualityOffset(QPainter& AP, const QRectF& R, const QRectF& AAt, const QColor& ATrack)
{
    const TThemePalette P = GetThemePalette(FIsDark);
    const TCwSignalTelemetry& t = Links.Telemetry();
    const QColor& track = ATrack;
    const double x0 = AAt.left(), w = AAt.width();
    double y = AAt.top();
    AP.setPen(ToQColor(P.SecondaryText));
    AP.drawText(QRectF(x0, y, w, 15), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Tuning Offset: ") + t.PitchOffsetText());
    y += 16;
    AP.setPen(QPen(ToQColor(P.CardBorder), 1));
    AP.setBrush(track);
    AP.drawRoundedRect(QRectF(x0, y, w, 12), 4, 4);
    AP.setPen(ToQColor(P.MutedText));
    AP.drawLine(QPointF(x0 + w / 2, y), QPointF(x0 + w / 2, y + 12));
    // The dot appears only when there is a signal to measure. It is green up to 8 Hz off in either
    // direction and amber beyond, so -8 is still green and 9 is amber. The line in the middle of
    // the track is an offset of zero.
    if (t.DecoderActive && t.QualityGrade != Model::ModesCW::csqNoSignal) {
        const double x = Tab::OffsetDotX(x0, w, t.PitchOffsetHz);
        AP.setPen(Qt::NoPen);
        AP.setBrush(std::abs(t.PitchOffsetHz) <= 8 ? QColor(0x10, 0xB9, 0x81) : QColor(0xFB, 0xBF, 0x24));
        AP.drawEllipse(QRectF(x - 5, y + 1, 10, 10));
    }
    y += 16;
    AP.setFont(UiFont(8.8, true));
    AP.setPen(ToQColor(P.PrimaryText));
    // The last line takes the height that is left; on a card too low for it the height stops at
    // zero and does not turn negative.
    AP.drawText(
        QRectF(x0, y, w, std::max(0.0, R.bottom() - 3 - y)), Qt::AlignCenter,
        QStringLiteral("SNR %1 dB   |   RX %2 WPM   |   Stab %3%")
            .arg(FormatFixed(t.SnrDb, 1), FormatFixed(t.EstimatedRxWpm, 1), FormatFixed(t.TimingStabilityPct, 0)));
}

// ---- the transcript and the compose bar

TCwTranscriptPart::TCwTranscriptPart(const TModesCwControls& C)
    : FConsoleCard(C.PnlConsoleCard), FRecHeader(C.RecTranscriptHdr), FLblTitle(C.LblTranscriptTitle),
      FBtnCaptureToLog(C.BtnCaptureToLog), FBtnSaveConv(C.BtnSaveConv), FBtnNewSession(C.BtnNewSession),
      FMemo(C.MemoTranscript), FRecComposeBar(C.RecComposeBar), FLblComposeTitle(C.LblComposeTitle),
      FLblTxQueueStatus(C.LblTxQueueStatus), FEdtCompose(C.EdtCompose), FBtnSendLine(C.BtnSendLine),
      FBtnAbortTx(C.BtnAbortTx), FCmbSendMode(C.CmbSendMode), FCmbWeight(C.CmbWeight), FCmbFarnsworth(C.CmbFarnsworth),
      FSessionStartedUtc(QDateTime::currentDateTimeUtc())
{
}

void TCwTranscriptPart::Wire(QObject* AContext)
{
    // Copies the function into the connection, unlike the helper in TCwSettingsPart, because the
    // callers pass temporary lambdas. These capture only this, so the Links callbacks are still
    // looked up at the click.
    const auto click = [AContext](QPushButton* AB, const char* AWhat, const std::function<void()>& AFn) {
        if (AB)
            QObject::connect(AB, &QPushButton::clicked, AContext, [AWhat, AFn] { Contained(AWhat, AFn); });
    };
    click(FBtnCaptureToLog, "capture", [this] { Links.CaptureClicked(); });
    click(FBtnSaveConv, "saving the conversation", [this] { Links.SaveClicked(); });
    click(FBtnNewSession, "new transcript", [this] { Links.NewSessionClicked(); });
    click(FBtnSendLine, "send line", [this] { SendLine(); });
    click(FBtnAbortTx, "abort", [this] { AbortTx(); });
    if (!FEdtCompose)
        return;
    FEdtCompose->installEventFilter(new TKeyFilter(AContext, [this](int AKey) {
        if (AKey == Qt::Key_Return || AKey == Qt::Key_Enter) {
            SendLine();
            return true;
        }
        if (AKey == Qt::Key_Escape) {
            AbortTx();
            return true;
        }
        return false;
    }));
    // The textEdited signal is emitted for typing but not for setText, so text put in by
    // AddToCompose is not sent word by word on its own.
    QObject::connect(FEdtCompose, &QLineEdit::textEdited, AContext,
                     [this](const QString& AText) { Contained("live word", [&] { ComposeTextChanged(AText); }); });
}

// Adds received or sent text to the memo. The line rules live in Tab::AppendTranscript, which
// works on a list of lines; this method builds that list from the memo, lets it be changed and
// writes back only what can have changed. The two open-line flags travel with it, since the text
// alone does not show whether a line is still being continued.
void TCwTranscriptPart::Append(const QString& AText, bool ATransmit)
{
    QPlainTextEdit* memo = FMemo;
    if (!memo || AText.isEmpty())
        return;
    Tab::TTranscript t;
    const QString all = memo->toPlainText();
    // Splitting an empty text would give one empty line. The list is left empty for an untouched
    // memo, whose document still has a single block, so that it counts as having no lines.
    if (!all.isEmpty() || memo->document()->blockCount() > 1)
        t.Lines = all.split(QLatin1Char('\n'));
    t.RxLineOpen = FRxLineOpen;
    t.TxLineOpen = FTxLineOpen;
    const int before = int(t.Lines.size());
    if (Tab::AppendTranscript(t, AText, ATransmit))
        FSessionStartedUtc = QDateTime::currentDateTimeUtc();
    FRxLineOpen = t.RxLineOpen;
    FTxLineOpen = t.TxLineOpen;
    // Only the last line changes or lines are added: edit the tail, not the whole memo.
    QTextCursor c(memo->document());
    // Selects the last old line back to its start and inserts its new text over it. With the lines
    // A and B becoming A, BC and D, before is 2: B is replaced by BC here, and the loop below adds
    // a block holding D.
    if (before > 0) {
        c.movePosition(QTextCursor::End);
        c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        c.insertText(t.Lines.at(before - 1));
    } else if (!t.Lines.isEmpty()) {
        c.movePosition(QTextCursor::End);
    }
    for (int i = std::max(before, 0); i < t.Lines.size(); ++i) {
        // An empty memo already has one block, which the very first line uses; a new block there
        // would leave a blank line at the top.
        if (i > 0 || before > 0)
            c.insertBlock();
        c.insertText(t.Lines.at(i));
    }
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

// Sends the whole compose line: it is cleared, added to the transcript and then handed over for
// sending. Blank input is ignored.
void TCwTranscriptPart::SendLine()
{
    const QString text = Trimmed(FEdtCompose);
    if (text.isEmpty())
        return;
    FClearing = true;
    FEdtCompose->clear();
    FClearing = false;
    Append(text, true);
    // Closes the line after Append, which sets the flag from its own result. Closing it before
    // would be overwritten, and the next transmission would carry on the same transcript line.
    FTxLineOpen = false;
    Links.Send(text);
    FEdtCompose->setFocus();
}

// In live-word mode, sends what has been typed as soon as a space follows it. Typing "CQ" and a
// space clears the field, adds "CQ " to the transcript and sends "CQ". The transmit line is not
// closed here as SendLine does, so words that follow can go on the same line.
void TCwTranscriptPart::ComposeTextChanged(const QString& AText)
{
    if (FClearing || Links.Settings().SendMode != Model::ModesCW::csmLiveWord)
        return;
    // A word needs at least one character and the space after it, so two characters are the
    // minimum; the later check drops input made of blanks alone.
    if (AText.size() < 2 || !AText.back().isSpace())
        return;
    const QString word = AText.trimmed();
    if (word.isEmpty())
        return;
    FClearing = true;
    FEdtCompose->clear();
    FClearing = false;
    Append(word + QLatin1Char(' '), true);
    Links.Send(word);
}

void TCwTranscriptPart::AbortTx()
{
    FTxLineOpen = false;
    Links.Abort();
}

// Starts the transcript over with the given text, or empty, and its start time. Both line flags
// are closed first, so text arriving later does not count as a continuation of the previous
// session's last line. This also happens when there is no memo.
void TCwTranscriptPart::Restart(const QString& AText, const QDateTime& AStartedUtc)
{
    FSessionStartedUtc = AStartedUtc;
    FRxLineOpen = FTxLineOpen = false;
    if (!FMemo)
        return;
    if (AText.isEmpty())
        FMemo->clear();
    else
        FMemo->setPlainText(AText);
}

void TCwTranscriptPart::UpdateHeader()
{
    const TCwRigView& rig = Links.Rig();
    if (FLblTitle) {
        // Fitted again only when the title or the room for it changed: telemetry
        // arrives every keyer round, mostly with the same title.
        const QString text = Tab::TranscriptTitle(rig.FreqKHz, rig.Band, rig.Mode, Links.ActiveConversationId());
        if (text != FLblTitle->text() || FLblTitle->width() != FTitleFittedWidth) {
            FLblTitle->setText(text);
            FitLabelFont(FLblTitle, 11.2, 9.2);
            FTitleFittedWidth = FLblTitle->width();
        }
    }
    if (FLblTxQueueStatus)
        FLblTxQueueStatus->setText(Tab::TxQueueStatus(Links.Telemetry(), Links.Settings().TxWpm));
}

// Joins the text to the present line with exactly one space: "CQ CQ" with two trailing blanks plus
// "DE" gives "CQ CQ DE". In an empty or blank field the text stands alone.
void TCwTranscriptPart::AddToCompose(const QString& AText)
{
    if (!FEdtCompose)
        return;
    QString compose = FEdtCompose->text();
    while (!compose.isEmpty() && compose.back().isSpace())
        compose.chop(1);
    FEdtCompose->setText(compose.trimmed().isEmpty() ? AText : compose + QLatin1Char(' ') + AText);
    FEdtCompose->setFocus();
}

QString TCwTranscriptPart::Text() const
{
    return FMemo ? FMemo->toPlainText() : QString();
}

// Returns the selected text, or the whole transcript when nothing or only blanks are selected.
QString TCwTranscriptPart::CaptureText() const
{
    if (!FMemo)
        return QString();
    QString text = FMemo->textCursor().selectedText();
    // QTextCursor separates selected lines with the Unicode paragraph separator, not a newline, so
    // it is replaced to give the same line format as toPlainText.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text.trimmed().isEmpty() ? FMemo->toPlainText() : text;
}

// Builds the card from both ends: the header at the top, the compose bar at the bottom, the macro
// bar above that and, when shown, the macro editor above the macro bar. The memo gets the rest.
// Needs a console card. The horizontal layout is returned so that TCwMacroPart::Layout can place
// its controls by the same figures.
Tab::TConsoleCardLayout TCwTranscriptPart::Layout()
{
    const int cw = FConsoleCard->width(), ch = FConsoleCard->height();
    const Tab::TConsoleCardLayout cl = Tab::ConsoleCardLayout(cw);
    // Bars span the card's own width, their controls the layout's (at least 520).
    const int barW = cw - 2;
    int cy = 1;
    Place(FRecHeader, 1, cy, barW, KHdrHeight);
    Place(FBtnNewSession, cl.NewSession.X, 2, cl.NewSession.W, cl.NewSession.H);
    Place(FBtnSaveConv, cl.SaveConv.X, 2, cl.SaveConv.W, cl.SaveConv.H);
    Place(FBtnCaptureToLog, cl.CaptureToLog.X, 2, cl.CaptureToLog.W, cl.CaptureToLog.H);
    Place(FLblTitle, cl.TranscriptTitle.X, 4, cl.TranscriptTitle.W, cl.TranscriptTitle.H);
    FitLabelFont(FLblTitle, 11.2, 9.2);
    cy += KHdrHeight;
    const int composeTop = ch - 1 - KComposeHeight;
    // Keeps one bar height free above the compose bar, two while the macro editor is shown. The
    // memo ends 6 pixels above this line, which is why opening the editor calls for a new layout.
    const int editorTop = composeTop - KBarHeight - (Links.MacroEditorShown() ? KBarHeight : 0);
    Place(FMemo, 8, cy + 6, cw - 16, editorTop - cy - 12);
    Place(FRecComposeBar, 1, composeTop, barW, KComposeHeight);
    if (FLblComposeTitle)
        FLblComposeTitle->setText(Tab::ComposeTitle(cw));
    Place(FLblComposeTitle, cl.ComposeTitle);
    Place(FCmbSendMode, cl.SendMode);
    Place(FCmbWeight, cl.Weight);
    Place(FCmbFarnsworth, cl.Farnsworth);
    Place(FLblTxQueueStatus, cl.TxQueueStatus);
    Place(FEdtCompose, cl.Compose);
    Place(FBtnSendLine, cl.SendLine);
    Place(FBtnAbortTx, cl.AbortTx);
    return cl;
}

void TCwTranscriptPart::ApplyTheme(const TThemePalette& P, bool AIsDark)
{
    if (FEdtCompose)
        Theme::Manager::ApplyModernEditStyle(FEdtCompose, AIsDark, 11.5, false);
    if (FMemo) {
        Theme::Manager::ApplyModernMemoStyle(FMemo, AIsDark, 13);
        // The system's fixed-width font is set after the memo style, so that columns in the
        // decoded text line up, and it takes its point size from UiFont to match.
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(UiFont(13).pointSizeF());
        FMemo->setFont(mono);
    }
    StyleCwLabel(FLblTitle, P.AccentText, 11.2, true);
    // Styling gives the title its full size again, so it has to be fitted to its width afterwards.
    FitLabelFont(FLblTitle, 11.2, 9.2);
    for (QLabel* l : {FLblComposeTitle, FLblTxQueueStatus})
        StyleCwLabel(l, P.AccentText, 10.8, true);
    for (QPushButton* b : {FBtnSaveConv, FBtnSendLine})
        StyleCwButton(b, P, TButtonStyle::Primary);
    StyleCwButton(FBtnAbortTx, P, TButtonStyle::Danger);
    for (QPushButton* b : {FBtnCaptureToLog, FBtnNewSession})
        StyleCwButton(b, P, TButtonStyle::Secondary);
}

bool TCwTranscriptPart::IsTextInputFocused() const
{
    return (FEdtCompose && FEdtCompose->hasFocus()) || (FMemo && FMemo->hasFocus());
}

// ---- the macros

TCwMacroPart::TCwMacroPart(const TModesCwControls& C)
    : FRecEditor(C.RecMacroEditor), FCmbSlot(C.CmbMacroSlot), FEdtTitle(C.EdtMacroTitle), FEdtBody(C.EdtMacroBody),
      FBtnSaveSlot(C.BtnMacroSaveSlot), FBtnResetDefaults(C.BtnMacroResetDefaults), FRecBar(C.RecMacroBar),
      FBtnMacro(C.BtnMacro), FChkSendNow(C.ChkMacroSendNow), FBtnEdit(C.BtnEditMacros)
{
}

void TCwMacroPart::FillSlots()
{
    FillCombo(FCmbSlot, Tab::MacroSlotItems());
    SelectIndex(FCmbSlot, 0);
}

// Falls back to slot 0 without a combo or a selection, so the result can be used as an index as it
// stands.
int TCwMacroPart::CurrentSlot() const
{
    return FCmbSlot && FCmbSlot->currentIndex() >= 0 ? FCmbSlot->currentIndex() : 0;
}

void TCwMacroPart::Wire(QObject* AContext)
{
    const auto click = [AContext](QPushButton* AB, const char* AWhat, const std::function<void()>& AFn) {
        if (AB)
            QObject::connect(AB, &QPushButton::clicked, AContext, [AWhat, AFn] { Contained(AWhat, AFn); });
    };
    // Each button carries its slot number in the property "tag", which is read at the click; a
    // button without it would give 0. A null button is harmless, as the helper connects only
    // existing ones.
    for (QPushButton* b : FBtnMacro)
        click(b, "macro", [this, b] { Click(b->property("tag").toInt()); });
    click(FBtnEdit, "macro editor", [this] { ToggleEditor(); });
    click(FBtnSaveSlot, "saving the macro", [this] { SaveSlot(); });
    click(FBtnResetDefaults, "macro defaults", [this] { ResetDefaults(); });
    if (FCmbSlot)
        QObject::connect(FCmbSlot, &QComboBox::activated, AContext, [this](int AIndex) {
            Contained("macro slot", [&] {
                if (AIndex >= 0)
                    ShowInEditor(AIndex);
            });
        });
}

void TCwMacroPart::ToggleEditor()
{
    if (!FRecEditor)
        return;
    // Asks isHidden and not isVisible, because a widget also counts as invisible while a parent is
    // hidden; the editor's own state is what should flip here.
    const bool show = FRecEditor->isHidden();
    FRecEditor->setVisible(show);
    if (show)
        ShowInEditor(CurrentSlot());
    // The memo gives up or regains the editor's height, so the card must be laid out again after
    // the visibility has changed.
    Links.Relayout();
}

bool TCwMacroPart::EditorShown() const
{
    return FRecEditor && !FRecEditor->isHidden();
}

// Expands the slot's template with the current contact data, then either sends it at once or puts
// it into the compose line, depending on the checkbox. The slot is limited to 0 to 7, and a macro
// that expands to nothing is ignored.
void TCwMacroPart::Click(int ASlot)
{
    const int slot = ClampLo(ASlot, 0, 7);
    const QString text =
        Model::ModesCW::ExpandCwMacro(Links.Settings().Macros[std::size_t(slot)].TemplateText, Links.Context());
    if (text.isEmpty())
        return;
    if (FChkSendNow && FChkSendNow->isChecked())
        Links.SendNow(text);
    else
        Links.ToCompose(text);
}

void TCwMacroPart::ShowInEditor(int ASlot)
{
    const auto& m = Links.Settings().Macros[std::size_t(ClampLo(ASlot, 0, 7))];
    SetText(FEdtTitle, m.Title);
    SetText(FEdtBody, m.TemplateText);
}

// Writes the editor's fields into the settings in place, then refreshes the button captions and
// saves. A blank title keeps the old one, so the button does not lose its name, while a blank body
// is stored as it is. With no selection the index -1 is raised to slot 0.
void TCwMacroPart::SaveSlot()
{
    auto& m = Links.Settings().Macros[std::size_t(ClampLo(FCmbSlot ? FCmbSlot->currentIndex() : 0, 0, 7))];
    if (!Trimmed(FEdtTitle).isEmpty())
        m.Title = Trimmed(FEdtTitle);
    m.TemplateText = Trimmed(FEdtBody);
    RefreshCaptions();
    Links.Save();
}

// Replaces all eight macros, not only the one being edited, and leaves the other settings alone.
// The editor is filled again, as it would otherwise still show the old text and a later save would
// bring it back.
void TCwMacroPart::ResetDefaults()
{
    Links.Settings().Macros = TCwSettings::CreateDefault().Macros;
    RefreshCaptions();
    ShowInEditor(CurrentSlot());
    Links.Save();
}

void TCwMacroPart::RefreshCaptions()
{
    const TCwSettings& s = Links.Settings();
    for (int i = 0; i < 8; ++i)
        if (QPushButton* b = FBtnMacro[std::size_t(i)])
            b->setText(QStringLiteral("M%1 %2").arg(i + 1).arg(s.Macros[std::size_t(i)].Title));
}

// Uses the horizontal figures computed by TCwTranscriptPart::Layout; the caller supplies the
// vertical positions of the two bars. A hidden editor is skipped, so it has to be laid out after
// it is shown, which ToggleEditor asks for.
void TCwMacroPart::Layout(const Tab::TConsoleCardLayout& cl, int ABarWidth, int AEditorTop, int AMacroBarTop)
{
    if (EditorShown()) {
        Place(FRecEditor, 1, AEditorTop, ABarWidth, KBarHeight);
        Place(FCmbSlot, cl.MacroSlot.X, 5, cl.MacroSlot.W, cl.MacroSlot.H);
        Place(FEdtTitle, cl.MacroTitle.X, 5, cl.MacroTitle.W, cl.MacroTitle.H);
        Place(FEdtBody, cl.MacroBody.X, 5, cl.MacroBody.W, cl.MacroBody.H);
        Place(FBtnSaveSlot, cl.MacroSaveSlot.X, 5, cl.MacroSaveSlot.W, cl.MacroSaveSlot.H);
        Place(FBtnResetDefaults, cl.MacroResetDefaults.X, 5, cl.MacroResetDefaults.W, cl.MacroResetDefaults.H);
    }
    Place(FRecBar, 1, AMacroBarTop, ABarWidth, KBarHeight);
    Place(FBtnEdit, cl.EditMacros.X, 5, cl.EditMacros.W, cl.EditMacros.H);
    Place(FChkSendNow, cl.MacroSendNow.X, 8, cl.MacroSendNow.W, cl.MacroSendNow.H);
    for (int i = 0; i < 8; ++i)
        Place(FBtnMacro[std::size_t(i)], cl.Macros[std::size_t(i)].X, 5, cl.Macros[std::size_t(i)].W,
              cl.Macros[std::size_t(i)].H);
}

void TCwMacroPart::ApplyTheme(const TThemePalette& P, bool AIsDark)
{
    if (FCmbSlot)
        Theme::Manager::ApplyModernComboStyle(FCmbSlot, AIsDark);
    for (QLineEdit* e : {FEdtTitle, FEdtBody})
        if (e)
            Theme::Manager::ApplyModernEditStyle(e, AIsDark, 11.5, false);
    StyleCwLabel(FChkSendNow, P.PrimaryText, 10.8, false);
    StyleCwButton(FBtnSaveSlot, P, TButtonStyle::Primary);
    for (QPushButton* b : {FBtnEdit, FBtnResetDefaults})
        StyleCwButton(b, P, TButtonStyle::Secondary);
    // The eight macro buttons share the bar: their captions a little smaller.
    for (QPushButton* b : FBtnMacro) {
        StyleCwButton(b, P, TButtonStyle::Secondary);
        if (b)
            b->setFont(UiFont(9.5, true));
    }
}

bool TCwMacroPart::IsTextInputFocused() const
{
    return (FEdtTitle && FEdtTitle->hasFocus()) || (FEdtBody && FEdtBody->hasFocus());
}

// ---- the saved conversations

TCwHistoryPart::TCwHistoryPart(const TModesCwControls& C)
    : FCard(C.PnlHistoryCard), FRecHeader(C.RecHistHdr), FLblTitle(C.LblHistTitle), FEdtSearch(C.EdtHistSearch),
      FGrid(C.GridConversations), FRecFooter(C.RecHistFooter), FBtnLoad(C.BtnHistLoad), FBtnExport(C.BtnHistExport),
      FBtnDelete(C.BtnHistDelete)
{
}

QWidget* TCwHistoryPart::Card() const
{
    return FCard;
}

void TCwHistoryPart::Setup(bool AIsDark)
{
    FIsDark = AIsDark;
    QTableWidget* g = FGrid;
    if (!g)
        return;
    g->setColumnCount(5);
    g->setHorizontalHeaderLabels({QStringLiteral("Saved UTC"), QStringLiteral("Call"), QStringLiteral("Freq / Band"),
                                  QStringLiteral("WPM"), QStringLiteral("Title / Preview")});
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    g->horizontalHeader()->setStretchLastSection(true);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(26);
    g->horizontalHeader()->setFixedHeight(28);
    g->setSortingEnabled(true);
    g->setAlternatingRowColors(true);
    g->setShowGrid(false);
    // The grid is the delegate's parent and deletes it, because setItemDelegate does not take
    // ownership. The pointer is kept so that ApplyTheme can switch the delegate's colours.
    FDelegate = new THistoryCellDelegate(g);
    FDelegate->SetDark(FIsDark);
    g->setItemDelegate(FDelegate);
    // The focused row is painted whole, also when only the current cell moves.
    QObject::connect(g->selectionModel(), &QItemSelectionModel::currentRowChanged, g->viewport(),
                     [v = g->viewport()] { v->update(); });
    // Starting widths only: the user can drag the columns, and the last one stretches to the right
    // edge whatever is set here.
    for (int col = 0; col < 5; ++col)
        g->setColumnWidth(col, std::array<int, 5>{112, 70, 96, 56, 160}[std::size_t(col)]);
}

void TCwHistoryPart::Wire(QObject* AContext)
{
    const auto click = [AContext](QPushButton* AB, const char* AWhat, const std::function<void()>& AFn) {
        if (AB)
            QObject::connect(AB, &QPushButton::clicked, AContext, [AWhat, AFn] { Contained(AWhat, AFn); });
    };
    if (FEdtSearch)
        QObject::connect(FEdtSearch, &QLineEdit::textEdited, AContext,
                         [this](const QString&) { Contained("history search", [&] { Reload(); }); });
    if (FGrid)
        QObject::connect(FGrid, &QTableWidget::cellDoubleClicked, AContext, [this](int ARow, int AColumn) {
            Contained("loading the conversation", [&] {
                if (ARow >= 0 && AColumn >= 0)
                    Load();
            });
        });
    click(FBtnLoad, "loading the conversation", [this] { Load(); });
    click(FBtnExport, "exporting the conversation", [this] { Export(); });
    click(FBtnDelete, "deleting the conversation", [this] { Delete(); });
}

// Saves under the active id, so a conversation that was loaded or saved before keeps its record.
// The id returned by the storage becomes the active one. If saving throws, that assignment does
// not happen: the old id stays, the message goes to the status line and the result is false.
bool TCwHistoryPart::Save(Model::ModesCW::TCwConversationRecord ARecord)
{
    ARecord.Id = FActiveConversationId;
    try {
        FActiveConversationId = Links.Storage()->SaveConversation(ARecord);
    } catch (const std::exception& e) {
        Links.Status(QStringLiteral("Save failed: ") + QString::fromUtf8(e.what()));
        return false;
    }
    Reload();
    Links.ActiveChanged();
    Links.Status(QStringLiteral("Saved CW Conversation #") + FormatInt(FActiveConversationId));
    return true;
}

// The id is read from the first cell of the current row, where Reload stored it. The grid can be
// sorted, so a row number must not be used as an index into FConversations. Returns 0 when nothing
// is selected, which the callers take as nothing to do.
std::int64_t TCwHistoryPart::SelectedId() const
{
    QTableWidget* g = FGrid;
    if (!g || !g->currentItem())
        return 0;
    const QTableWidgetItem* first = g->item(g->currentRow(), 0);
    return first ? first->data(Qt::UserRole).toLongLong() : 0;
}

// Reads the record from the storage again and passes it on. The active id is set before the
// callbacks run, so whoever asks for it while handling them already gets the loaded conversation.
// A record that is no longer found changes nothing.
void TCwHistoryPart::Load()
{
    const std::int64_t id = SelectedId();
    Model::ModesCW::TCwConversationRecord r;
    Storage::TCwConversationStorage* store = Links.Storage();
    if (id <= 0 || !store || !store->GetConversationById(id, r))
        return;
    FActiveConversationId = r.Id;
    Links.Loaded(r);
    Links.ActiveChanged();
    Links.Status(QStringLiteral("Loaded Conversation #") + FormatInt(r.Id));
}

void TCwHistoryPart::Delete()
{
    const std::int64_t id = SelectedId();
    Storage::TCwConversationStorage* store = Links.Storage();
    if (id <= 0 || !store)
        return;
    // The id was taken before this point, since Reload empties the grid and the selection can no
    // longer be relied on. Deleting the active conversation also clears the active id, so that a
    // later Save does not carry the id of a deleted record.
    store->DeleteConversation(id);
    if (id == FActiveConversationId)
        FActiveConversationId = 0;
    Reload();
    Links.ActiveChanged();
    Links.Status(QStringLiteral("Deleted saved conversation"));
}

// Exports the selected conversation as stored, not the transcript on screen. The path comes from
// Links.PickExportPath when it is set, otherwise from a save dialog; an empty path means the user
// cancelled and ends the export without a message.
void TCwHistoryPart::Export()
{
    const std::int64_t id = SelectedId();
    Model::ModesCW::TCwConversationRecord r;
    Storage::TCwConversationStorage* store = Links.Storage();
    if (id <= 0 || !store || !store->GetConversationById(id, r))
        return;
    const QString suggested = Tab::SuggestedExportName(r);
    QString path;
    if (Links.PickExportPath) {
        path = Links.PickExportPath(FCard, suggested);
    } else {
        QFileDialog dialog(FCard ? FCard->window() : nullptr, QStringLiteral("Export CW Conversation Transcript"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")});
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.selectFile(suggested);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    if (path.isEmpty())
        return;
    QString error;
    if (Storage::TCwConversationStorage::ExportConversationToTextFile(r, path, &error))
        Links.Status(QStringLiteral("Exported ") + QFileInfo(path).fileName());
    else
        Links.Status(QStringLiteral("Export failed: ") + error);
}

// Ties the active conversation, not the selected row, to a logged contact. Without a saved or
// loaded conversation there is nothing to link.
void TCwHistoryPart::LinkToContact(std::int64_t AContactId)
{
    Storage::TCwConversationStorage* store = Links.Storage();
    if (FActiveConversationId <= 0 || !store)
        return;
    store->LinkConversationToContact(FActiveConversationId, AContactId);
    Reload();
}

// Fetches the conversations that match the search text and rebuilds the grid. The number in the
// title is that of the matches, so it shrinks while the user types.
void TCwHistoryPart::Reload()
{
    Storage::TCwConversationStorage* store = Links.Storage();
    if (!store)
        return;
    FConversations = store->GetConversations(Trimmed(FEdtSearch));
    if (FLblTitle)
        FLblTitle->setText(QStringLiteral("SAVED CONVERSATIONS (%1)").arg(FConversations.size()));
    QTableWidget* g = FGrid;
    if (!g)
        return;
    g->setUpdatesEnabled(false);
    // Sorting must be off while the cells go in. With it on, setting an item in the sort column
    // can move its row at once, and the remaining cells would land in another conversation's row.
    // Turning it on again sorts the finished grid.
    g->setSortingEnabled(false);
    g->clearContents();
    g->setRowCount(int(FConversations.size()));
    for (int row = 0; row < FConversations.size(); ++row) {
        const QStringList cells = Tab::HistoryRow(FConversations.at(row));
        for (int col = 0; col < 5; ++col) {
            auto* item = new QTableWidgetItem(cells.at(col));
            // Keeps the record id with the row through any sorting; SelectedId reads it from here.
            if (col == 0)
                item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(FConversations.at(row).Id));
            if (col == 1) {
                item->setFont(UiFont(10, true));
                item->setForeground(ToQColor(GetThemePalette(FIsDark).AccentText));
            }
            g->setItem(row, col, item);
        }
    }
    g->setSortingEnabled(true);
    g->setUpdatesEnabled(true);
}

// Header and footer have fixed heights and the grid takes the rest. In a card 500 high the grid
// runs from 72 to 456 and the footer starts at 459, which leaves 3 pixels between them.
void TCwHistoryPart::Layout()
{
    if (!FCard)
        return;
    const int hw = FCard->width(), hh = FCard->height();
    const Tab::THistoryCardLayout hl = Tab::HistoryCardLayout(hw);
    Place(FRecHeader, 1, 1, hw - 2, 68);
    Place(FLblTitle, hl.Title);
    Place(FEdtSearch, hl.Search);
    Place(FRecFooter, 1, hh - 41, hw - 2, 40);
    Place(FBtnLoad, hl.Load);
    Place(FBtnExport, hl.Export);
    Place(FBtnDelete, hl.Delete);
    Place(FGrid, 6, 72, hw - 12, hh - 72 - 44);
}

void TCwHistoryPart::ApplyTheme(const TThemePalette& P, bool AIsDark)
{
    FIsDark = AIsDark;
    if (FEdtSearch)
        Theme::Manager::ApplyModernEditStyle(FEdtSearch, AIsDark, 11.5, false);
    StyleCwLabel(FLblTitle, P.AccentText, 10.8, true);
    StyleCwButton(FBtnLoad, P, TButtonStyle::Primary);
    StyleCwButton(FBtnDelete, P, TButtonStyle::Danger);
    StyleCwButton(FBtnExport, P, TButtonStyle::Secondary);
    if (FDelegate)
        FDelegate->SetDark(AIsDark);
    QTableWidget* g = FGrid;
    if (!g)
        return;
    g->setFont(UiFont(10));
    g->horizontalHeader()->setFont(UiFont(10, true));
    g->setStyleSheet(
        QStringLiteral("QTableWidget { background-color: %1; alternate-background-color: %2; color: %3; border: none;"
                       " selection-background-color: %4; selection-color: %3; }"
                       "QHeaderView::section { background-color: %2; color: %5; border: none;"
                       " border-bottom: 1px solid %6; padding: 2px 4px; }")
            .arg(ColorToHtmlHex(P.CardBackground), ColorToHtmlHex(P.SubtleSurface), ColorToHtmlHex(P.PrimaryText),
                 ColorToHtmlHex(P.SelectionFill), ColorToHtmlHex(P.AccentText), ColorToHtmlHex(P.DividerLine)));
    // The accent colour of the call column is stored in the items, so rows already loaded need the
    // new palette's colour; FIsDark covers those that Reload adds later.
    for (int row = 0; row < g->rowCount(); ++row)
        if (QTableWidgetItem* it = g->item(row, 1))
            it->setForeground(ToQColor(P.AccentText));
}

bool TCwHistoryPart::IsTextInputFocused() const
{
    return FEdtSearch && FEdtSearch->hasFocus();
}

// ---- the quick-log

TCwQuickLogPart::TCwQuickLogPart(const TModesCwControls& C)
    : FCard(C.RecQuickLog), FLblHeader(C.LblQsoHdr), FEdtCall(C.EdtQsoCall), FBtnLookup(C.BtnQsoLookup),
      FEdtRstS(C.EdtQsoRstS), FEdtRstR(C.EdtQsoRstR), FEdtName(C.EdtQsoName), FEdtQth(C.EdtQsoQth),
      FEdtGrid(C.EdtQsoGrid), FEdtNotes(C.EdtQsoNotes), FChkAttach(C.ChkAttachTranscript), FBtnLog(C.BtnLogQso),
      FBtnClear(C.BtnQsoClear), FLblStatus(C.LblQsoStatus)
{
}

// Fills in 599 only where a report is blank, while Clear overwrites both reports.
void TCwQuickLogPart::ResetReports()
{
    for (QLineEdit* e : {FEdtRstS, FEdtRstR})
        if (e && e->text().trimmed().isEmpty())
            e->setText(QStringLiteral("599"));
}

void TCwQuickLogPart::Wire(QObject* AContext)
{
    // Kept for Lookup, which hands it to the lookup service along with its answers. Wire therefore
    // has to run before the first lookup.
    FContext = AContext;
    const auto click = [AContext](QPushButton* AB, const char* AWhat, const std::function<void()>& AFn) {
        if (AB)
            QObject::connect(AB, &QPushButton::clicked, AContext, [AWhat, AFn] { Contained(AWhat, AFn); });
    };
    if (FEdtCall)
        FEdtCall->installEventFilter(new TKeyFilter(AContext, [this](int AKey) {
            if (AKey != Qt::Key_Return && AKey != Qt::Key_Enter)
                return false;
            Lookup();
            return true;
        }));
    click(FBtnLookup, "lookup", [this] { Lookup(); });
    click(FBtnLog, "logging the contact", [this] { Log(); });
    click(FBtnClear, "clearing the quick-log", [this] { Clear(); });
    if (FChkAttach)
        QObject::connect(FChkAttach, &QCheckBox::toggled, AContext, [this](bool) {
            Contained("settings", [&] {
                if (Links.AttachToggled)
                    Links.AttachToggled();
            });
        });
}

// Takes contact fields from the transcript, or from the selected part of it. Fields that were
// found overwrite what is in the form, and fields not found leave it alone. Only the received
// report is filled, not the sent one. A found callsign goes straight on to Lookup, which reads it
// from the form, so the fields are filled first.
void TCwQuickLogPart::Capture()
{
    const QString text = Links.CaptureText();
    if (text.trimmed().isEmpty())
        return;
    const Model::ModesCW::TCwExtractedQsoFields f =
        Model::ModesCW::ExtractQsoFieldsFromTranscript(text, Links.MyCallsign());
    const auto put = [](QLineEdit* E, const QString& V) {
        if (!V.isEmpty())
            View::ConfigWidgets::SetTextFromStart(E, V);
    };
    put(FEdtCall, f.Callsign);
    put(FEdtRstR, f.RstRcvd);
    put(FEdtName, f.Name);
    put(FEdtQth, f.Qth);
    put(FEdtGrid, f.Grid);
    if (!f.Callsign.isEmpty()) {
        SetStatus(QStringLiteral("Captured ") + f.Callsign);
        Lookup();
    } else if (f.HasAny()) {
        SetStatus(QStringLiteral("Captured QSO fields from RX"));
    } else {
        SetStatus(QStringLiteral("No callsign found in RX text yet"));
    }
}

// Looks up the callsign in the form asynchronously; the form can be used in the meantime. The call
// is written back in capitals, so the form shows what was asked for.
void TCwQuickLogPart::Lookup()
{
    IFCCLookupService* service = Links.Lookup();
    if (!service || !FEdtCall)
        return;
    const QString call = Trimmed(FEdtCall).toUpper();
    if (call.isEmpty())
        return;
    FEdtCall->setText(call);
    // Numbers the requests so that only the newest one may answer. If request 1 is still running
    // when 2 starts, the late answer of 1 finds FLookupSeq at 2 and is dropped, instead of putting
    // one station's name beside another's call.
    const int seq = ++FLookupSeq;
    service->LookupAsync(
        call, false, FContext,
        [this, seq, call](const Model::Callsign::TCallsignRecord& ARec) {
            Contained("lookup answer", [&] {
                if (seq != FLookupSeq)
                    return;
                // Fills only fields that are still blank, so what was typed or captured from the
                // transcript takes precedence over the looked-up data.
                const auto fill = [](QLineEdit* E, const QString& V) {
                    if (E && E->text().trimmed().isEmpty() && !V.trimmed().isEmpty())
                        View::ConfigWidgets::SetTextFromStart(E, V);
                };
                fill(FEdtName, ARec.Name);
                fill(FEdtQth, ARec.AddressLine2);
                fill(FEdtGrid, ARec.GridSquare.toUpper());
                // The form has no field for the country, so it waits here until Log puts it into
                // the contact; Clear removes it.
                FCountry = ARec.Country.trimmed();
                SetStatus(QStringLiteral("Resolved ") + call);
            });
        },
        [this, seq, call](const QString& AError) {
            Contained("lookup error", [&] {
                if (seq == FLookupSeq && !AError.isEmpty())
                    SetStatus(QStringLiteral("Lookup: ") + call);
            });
        },
        {});
}

// Logs the contact from the form, the rig state and the current UTC time. With no callsign entered
// it tries Capture once and gives up with a message if that finds none. Blank reports are logged
// as 599, and the mode is CW whatever the rig reports.
void TCwQuickLogPart::Log()
{
    QString call = Trimmed(FEdtCall).toUpper();
    if (call.isEmpty()) {
        Capture();
        call = Trimmed(FEdtCall).toUpper();
    }
    if (call.isEmpty()) {
        SetStatus(QStringLiteral("Enter or capture Callsign first"));
        return;
    }
    const TCwRigView& rig = Links.Rig();
    Model::ModesContact::TContactRecord c;
    c.Callsign = call;
    c.ContactTimeUTC = QDateTime::currentDateTimeUtc();
    c.FrequencyKHz = rig.FreqKHz;
    c.Band = rig.Band;
    c.Mode = QStringLiteral("CW");
    c.RstSent = Trimmed(FEdtRstS).isEmpty() ? QStringLiteral("599") : Trimmed(FEdtRstS);
    c.RstRcvd = Trimmed(FEdtRstR).isEmpty() ? QStringLiteral("599") : Trimmed(FEdtRstR);
    c.PowerWatts = rig.PowerWatts;
    c.OperatorName = Trimmed(FEdtName);
    c.Location = Trimmed(FEdtQth);
    c.Country = FCountry;
    c.GridSquare = Trimmed(FEdtGrid).toUpper();
    c.Notes = Tab::NotesWithSnippet(Trimmed(FEdtNotes), Links.TranscriptText(), AttachSnippet());
    // A missing callback counts as a failure through the id 0; valid ids start at 1. On failure
    // the form is left filled, so the user can try again.
    const std::int64_t id = Links.LogQso ? Links.LogQso(c) : 0;
    if (id < 1) {
        SetStatus(QStringLiteral("Failed to log QSO"));
        return;
    }
    // Called before Clear, while the form still holds the contact's data.
    Links.Logged(id);
    const QString status = QStringLiteral("Logged %1 (#%2)").arg(call, FormatInt(id));
    SetStatus(status);
    Clear();
    // Clear puts the idle text into the status line, so the result is set again to stay visible.
    SetStatus(status);
}

void TCwQuickLogPart::Clear()
{
    FCountry.clear();
    for (QLineEdit* e : {FEdtCall, FEdtName, FEdtQth, FEdtGrid, FEdtNotes})
        if (e)
            e->clear();
    SetText(FEdtRstS, QStringLiteral("599"));
    SetText(FEdtRstR, QStringLiteral("599"));
    SetStatus();
}

// An empty text stands for the idle status, built from the rig's frequency and band. The font is
// fitted to the label's width on each change, and the tooltip carries the text in full.
void TCwQuickLogPart::SetStatus(const QString& AText)
{
    if (!FLblStatus)
        return;
    const TCwRigView& rig = Links.Rig();
    FLblStatus->setText(AText.isEmpty() ? Tab::IdleQsoStatus(rig.FreqKHz, rig.Band) : AText);
    FitLabelFont(FLblStatus, 10.2, 8.2);
    FLblStatus->setToolTip(FLblStatus->text());
}

QString TCwQuickLogPart::Callsign() const
{
    return Trimmed(FEdtCall);
}

QString TCwQuickLogPart::Notes() const
{
    return Trimmed(FEdtNotes);
}

void TCwQuickLogPart::SetCallsign(const QString& AText)
{
    SetText(FEdtCall, AText);
}

void TCwQuickLogPart::SetNotes(const QString& AText)
{
    SetText(FEdtNotes, AText);
}

bool TCwQuickLogPart::AttachSnippet() const
{
    return FChkAttach && FChkAttach->isChecked();
}

void TCwQuickLogPart::SetAttachSnippet(bool AOn)
{
    if (FChkAttach)
        FChkAttach->setChecked(AOn);
}

// Fills only what the form knows: the other station's data and the two reports. The remaining
// fields of the context are left for the caller.
void TCwQuickLogPart::FillMacroContext(Model::ModesCW::TCwMacroContext& AContext) const
{
    AContext.TheirCallsign = Trimmed(FEdtCall);
    AContext.RstSent = Trimmed(FEdtRstS);
    AContext.RstRcvd = Trimmed(FEdtRstR);
    AContext.TheirName = Trimmed(FEdtName);
    AContext.TheirQth = Trimmed(FEdtQth);
    AContext.TheirGrid = Trimmed(FEdtGrid);
}

void TCwQuickLogPart::Layout()
{
    if (!FCard)
        return;
    const Tab::TQuickLogLayout ql = Tab::QuickLogLayout(FCard->width());
    Place(FLblHeader, ql.Hdr);
    Place(FEdtCall, ql.Call);
    Place(FBtnLookup, ql.Lookup);
    Place(FEdtRstS, ql.RstS);
    Place(FEdtRstR, ql.RstR);
    Place(FEdtName, ql.Name);
    Place(FEdtQth, ql.Qth);
    Place(FEdtGrid, ql.Grid);
    Place(FEdtNotes, ql.Notes);
    Place(FChkAttach, ql.AttachTranscript);
    Place(FBtnLog, ql.LogQso);
    Place(FBtnClear, ql.Clear);
    Place(FLblStatus, ql.Status);
    // Sets the same text again only to fit its font to the new width.
    if (FLblStatus)
        SetStatus(FLblStatus->text());
}

void TCwQuickLogPart::ApplyTheme(const TThemePalette& P, bool AIsDark)
{
    for (QLineEdit* e : {FEdtCall, FEdtRstS, FEdtRstR, FEdtName, FEdtQth, FEdtGrid, FEdtNotes})
        if (e)
            Theme::Manager::ApplyModernEditStyle(e, AIsDark, 11.5, e == FEdtCall);
    StyleCwLabel(FLblHeader, P.AccentText, 10.8, true);
    StyleCwLabel(FLblStatus, P.SecondaryText, 10.2, true);
    StyleCwLabel(FChkAttach, P.PrimaryText, 10.8, false);
    StyleCwButton(FBtnLog, P, TButtonStyle::Primary);
    for (QPushButton* b : {FBtnLookup, FBtnClear})
        StyleCwButton(b, P, TButtonStyle::Secondary);
}

bool TCwQuickLogPart::IsTextInputFocused() const
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{FEdtCall, FEdtRstS, FEdtRstR, FEdtName, FEdtQth, FEdtGrid, FEdtNotes})
        if (w && w->hasFocus())
            return true;
    return false;
}

} // namespace View::Modes
