#pragma once
// The memory window's pure parts: the responsive placement of its controls, the
// list columns and cell texts, the fixed colours of each theme, and turning the
// editor's texts and picks into a preset (with the refusal texts) or into the
// effective transmit text. No widgets: the window fills TMemoryEditorValues from
// its controls and applies the rectangles.
#include "Model.RigControl.Records.h"
#include "Model.ThemeKinds.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Model::RigMemory {

using Model::RigControl::TRigMemoryPreset;

// ---- layout

// Design client size and the minimum the window can be narrowed to.
inline constexpr int kDesignClientWidth = 980;
inline constexpr int kDesignClientHeight = 680;
inline constexpr int kMinClientWidth = 760;
inline constexpr int kMinClientHeight = 550;

// Heights of the stacked areas; the list card takes the rest.
inline constexpr int kBannerHeight = 54;
inline constexpr int kEditorCardHeight = 258;
inline constexpr int kFooterHeight = 46;
inline constexpr int kListBarHeight = 38;

struct TPlacedControl
{
    QString Name; // object name of the control
    QRect Bounds; // inside the editor card
};

// The editor card's controls for a window of AClientWidth, in reading order.
// Values are rounded half-even; widths are at least 16, heights at least 12.
QList<TPlacedControl> LayoutEditorCard(int AClientWidth);
// The rounded rectangle the controls get ("PlaceControl").
QRect PlaceRect(double AX, double AY, double AWidth, double AHeight);
// Width of lblMemTitle / lblMemSubtitle at their own left.
int BannerLabelWidth(int AClientWidth, int ALeft);
// Width of lblMemCount.
int CountLabelWidth(int AClientWidth);
// The eight list column widths (name ... notes) for a window of AClientWidth.
QList<int> ListColumnWidths(int AClientWidth);

// ---- list

inline constexpr int kColumnCount = 8;
// Column names ("name", "freq_mhz", "band", "mode", "repeater", "filter", "radio",
// "notes") and their headers.
QString ColumnName(int AColumn);
QString ColumnHeader(int AColumn);
QString CellText(const TRigMemoryPreset& APreset, int AColumn);
// The repeater cell is drawn bold and green: not empty, "—" or "Simplex".
bool IsActiveRepeaterCell(const QString& AText);
// "%d of %d Memory Presets ..." while searching, else "%d Saved Memory Preset(s) ...".
QString CountText(int AShown, int ATotal, bool ASearching);

// ---- colours besides the palette

struct TMemoryWindowColors
{
    Model::Theme::TAlphaColor Label;      // field labels, check boxes, count label, list text
    Model::Theme::TAlphaColor Green;      // effective TX value, active repeater cells
    Model::Theme::TAlphaColor ListFill;   // list background, normal cells
    Model::Theme::TAlphaColor HeaderFill; // list header
    Model::Theme::TAlphaColor HeaderText;
    Model::Theme::TAlphaColor CellLine;
    Model::Theme::TAlphaColor BandedFill;
    Model::Theme::TAlphaColor SelectedFill; // selected and focused cells
    Model::Theme::TAlphaColor SelectedText;
};
TMemoryWindowColors GetMemoryWindowColors(bool AIsDark);
// The chip inside a list cell: the cell inset by 4; empty when not more than 6 by 6.
QRectF ChipRect(const QRectF& ACell);
double ChipRadius(const QRectF& AChip);

// ---- editor

// Item texts of the fixed lists; the item index is the stored value.
QStringList ModeItems();
QStringList FilterPresetItems();
QStringList PreampItems();
QStringList AttenuatorItems();
QStringList AgcItems();
QStringList AntennaItems();
QStringList DuplexItems();
QStringList ToneModeItems();
// "67.0 Hz" ... "254.1 Hz".
QStringList CtcssItems();
// "D023N" ... "D754N", then "D023I" ... "D754I".
QStringList DcsItems();

// "0"; whole kHz ("600"); else kHz with two decimals ("100.50").
QString FormatRepeaterOffsetKHz(std::int64_t AOffsetHz);
// Offset text in kHz with a point; 0 when it does not read as a number above 0.
std::int64_t ParseOffsetKHzToHz(const QString& AText);
// Preamp and attenuator indexes of stored dB values, and back.
int PreampIndexOfDb(std::int32_t ADb);
int AttenuatorIndexOfDb(std::int32_t ADb);
std::int32_t PreampDbOfIndex(int AIndex);
std::int32_t AttenuatorDbOfIndex(int AIndex);
// Code and polarity of a receive-combo text ("D025N", "D025I", "D025 (RN)").
void ReadDcsText(const QString& AText, std::int32_t& ACode, QString& APolarity);
// The selected receive-combo item for a DCS code and polarity: the N item for
// "NN", the I item for "RR"; "RN" and "NR" need the extra item (-1 here).
int DcsItemIndex(std::int32_t ACode, const QString& APolarity);
QString DcsExtraItemText(std::int32_t ACode, const QString& APolarity);

// What the editor shows, as the window reads it from its controls.
struct TMemoryEditorValues
{
    QString Name;
    QString FreqA;
    QString ModeA; // the mode combo's item text
    int FilterIndex = 1;
    QString Passband;
    QString FreqB;
    QString ModeB;
    bool Split = false;
    int PreampIndex = 0;
    int AttIndex = 0;
    int AgcIndex = 5;
    QString Antenna;
    QString Power;
    QString Rit;
    bool RitOn = false;
    bool Nb = false;
    bool Nr = false;
    bool Anf = false;
    bool Atu = false;
    int DuplexIndex = 0;
    QString Offset;
    int ToneModeIndex = 0;
    int CtcssTxIndex = -1; // -1: no selection
    int RxIndex = -1;      // index in the receive combo
    QString RxText;        // the receive combo's selected text
    QString Notes;
    // Remembered by the editor across tone-mode switches.
    double RememberedRxCtcssHz = 100.0;
    std::int32_t RememberedDcsCode = 23;
    QString RememberedDcsPolarity = QStringLiteral("NN");
};

// The CTCSS table tone of a list index 0..49, else AFallbackHz.
double CtcssHzOfIndex(int AIndex, double AFallbackHz);
// Code and polarity from the receive combo's text, starting from the remembered ones.
void ReadDcsFromValues(const TMemoryEditorValues& AValues, std::int32_t& ACode, QString& APolarity);

// The preset the editor describes. AStart is the stored preset in the editor
// (its hidden fields survive) or an empty record; ARigModel the current rig's.
// False with the refusal text in AError.
bool TryBuildPreset(const TMemoryEditorValues& AValues, std::int64_t AEditingId, const TRigMemoryPreset& AStart,
                    const QString& ARigModel, TRigMemoryPreset& APreset, QString& AError);
// "TX 147.54000  •  DUP+ 600k", "Simplex (14.07400 MHz)", "Enter VFO A frequency".
QString EffectiveTxText(const TMemoryEditorValues& AValues);

// The repeater directory import. The prompt's defaults for the active location:
// "State, City", the state, the city or "MI"; "35" miles with a position, else "0".
QString RepeaterBookDefaultQuery(const QString& AStateProvince, const QString& ACity);
QString RepeaterBookDefaultDistance(double ALatitude, double ALongitude);
// The typed distance: a point as decimal separator; unreadable or negative gives 0.
double RepeaterBookDistanceMiles(const QString& AText);
// The index of the first stored preset that an imported one updates: the same
// trimmed name in any case and a VFO A frequency within 500 Hz; -1 for none.
int FindRepeaterBookMatch(const QList<TRigMemoryPreset>& AStored, const TRigMemoryPreset& AReceived);

} // namespace Model::RigMemory
