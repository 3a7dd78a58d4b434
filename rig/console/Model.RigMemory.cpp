/*
 * Turns a client width into control rectangles and column widths, a preset into cell texts, and
 * the editor's texts and picks into a preset or a transmit preview. The card, the count label and
 * the list columns derive from one floored width, so they shrink together and stop together.
 * TryBuildPreset and EffectiveTxText read the same values through the same parsers and index
 * helpers, one to store and one to display. The order of several item lists is a contract with
 * those helpers, which cast an index to an enum or convert it to dB. No state is kept between
 * calls.
 */
#include "Model.RigMemory.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Format.h"
#include "Model.RigControl.Tones.h"
#include "Model.Text.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Model::RigMemory {

using namespace Model::RigControl;
using Model::Numbers::ClampLo;
using Model::Numbers::RoundHalfEven;

namespace {

// Ties go to the even neighbour: 0.5 becomes 0 and 1.5 becomes 2. Rectangles and column widths
// both round here, so they agree.
int Round(double AValue)
{
    return Model::Numbers::RoundHalfEvenInt(AValue);
}

// One row of the editor card: labels above fields, left to right from x 14.
struct TField
{
    const char* Label;
    const char* Control;
    double Units; // width in design units of the scale s
};

// Places the fields of one row and returns the x after the last one plus its gap.
double PlaceRow(QList<TPlacedControl>& AOut, const TField* AFields, int ACount, double ALabelY, double AFieldY,
                double AScale)
{
    // x advances by the unrounded width and only PlaceRect rounds, so rounding errors don't add up
    // along a row. At scale 1 the first row's 790 units and seven gaps of 8 move x from 14 to 860.
    double x = 14;
    for (int i = 0; i < ACount; ++i) {
        const double w = AFields[i].Units * AScale;
        AOut.append({QString::fromLatin1(AFields[i].Label), PlaceRect(x, ALabelY, w, 16)});
        AOut.append({QString::fromLatin1(AFields[i].Control), PlaceRect(x, AFieldY, w, 30)});
        x += w + 8;
    }
    return x;
}

double EditorWidth(int AClientWidth)
{
    // A client of 980 gives 956. Below 760 the result stays at 736, so the layout stops shrinking
    // there.
    return std::max(736.0, double(AClientWidth) - 24.0);
}

bool IsMinusOrPlus(TRigDuplexMode AMode)
{
    return AMode == rdmMinus || AMode == rdmPlus;
}

TRigDuplexMode DuplexOfIndex(int AIndex)
{
    // An index outside 1..3, such as -1 for no selection, becomes simplex. Inside that range the
    // cast needs the enumerators in the order of DuplexItems: minus, plus, split.
    return (AIndex >= 1 && AIndex <= 3) ? TRigDuplexMode(AIndex) : rdmSimplex;
}

} // namespace

// ---- layout

QRect PlaceRect(double AX, double AY, double AWidth, double AHeight)
{
    // The floors apply after rounding, so a width of 15.2 still becomes 16. The position has no
    // floor.
    return QRect(Round(AX), Round(AY), std::max(16, Round(AWidth)), std::max(12, Round(AHeight)));
}

QList<TPlacedControl> LayoutEditorCard(int AClientWidth)
{
    const double W = EditorWidth(AClientWidth);
    // A client of 980 gives W 956 and s exactly 1; one of 760 gives W 736 and s about 0.76. Field
    // and check box widths scale with s, while gaps, heights, buttons and y positions stay fixed.
    const double s = (W - 28.0) / 928.0;
    QList<TPlacedControl> out;

    static constexpr TField kRow1[] = {
        {"lblMemName", "edtMemName", 210},        {"lblMemFreqA", "edtMemFreqA", 114},
        {"lblMemModeA", "cmbMemModeA", 92},       {"lblMemFilterPreset", "cmbMemFilterPreset", 94},
        {"lblMemPassband", "edtMemPassband", 76}, {"lblMemFreqB", "edtMemFreqB", 112},
        {"lblMemModeB", "cmbMemModeB", 92},
    };
    double x = PlaceRow(out, kRow1, int(std::size(kRow1)), 32, 49, s);
    // The last control takes what is left up to W - 14. At s 1 that is 956 - 14 - 860 = 82, above
    // the floor of 68.
    out.append({QStringLiteral("chkMemSplit"), PlaceRect(x, 52, std::max(68.0, W - 14 - x), 24)});

    static constexpr TField kRow2[] = {
        {"lblMemPreamp", "cmbMemPreamp", 114}, {"lblMemAtt", "cmbMemAtt", 98},     {"lblMemAgc", "cmbMemAgc", 98},
        {"lblMemAnt", "cmbMemAnt", 86},        {"lblMemPower", "edtMemPower", 68}, {"lblMemRit", "edtMemRit", 70},
    };
    x = PlaceRow(out, kRow2, int(std::size(kRow2)), 84, 101, s);
    static constexpr std::pair<const char*, double> kChecks[] = {
        {"chkMemRit", 54}, {"chkMemNb", 52}, {"chkMemNr", 52}, {"chkMemAnf", 58}};
    for (const auto& [name, units] : kChecks) {
        const double w = units * s;
        out.append({QString::fromLatin1(name), PlaceRect(x, 104, w, 24)});
        x += w + 4;
    }
    // At s 1 the six fields end at 596 and the four boxes at 828, which leaves 942 - 828 = 114 for
    // this one.
    out.append({QStringLiteral("chkMemAtu"), PlaceRect(x, 104, std::max(54.0, W - 14 - x), 24)});

    static constexpr TField kRow3[] = {
        {"lblMemDuplex", "cmbMemDuplex", 156},         {"lblMemRptOffset", "edtMemRptOffset", 104},
        {"lblMemToneMode", "cmbMemToneMode", 154},     {"lblMemCtcssTx", "cmbMemCtcssTx", 122},
        {"lblMemCtcssRxDcs", "cmbMemCtcssRxDcs", 142},
    };
    x = PlaceRow(out, kRow3, int(std::size(kRow3)), 136, 153, s);
    // The caption and the value below it share the rest of the row, 942 - 732 = 210 at s 1.
    const double effW = std::max(120.0, W - 14 - x);
    out.append({QStringLiteral("lblMemEffTxCaption"), PlaceRect(x, 136, effW, 16)});
    out.append({QStringLiteral("lblMemEffTx"), PlaceRect(x, 157, effW, 22)});

    // 462 is the room for the five buttons: a gap of 10, the steps 90 + 90 + 118 + 90 and a last
    // button of 64. The notes get the remainder, 466 at a client of 980.
    const double N = std::max(250.0, W - 28 - 462);
    out.append({QStringLiteral("lblMemNotes"), PlaceRect(14, 188, N, 16)});
    out.append({QStringLiteral("memoMemNotes"), PlaceRect(14, 205, N, 44)});
    x = N + 24;
    out.append({QStringLiteral("btnMemCaptureRig"), PlaceRect(x, 213, 84, 34)});
    // Each step is the button's width plus 6, so a changed width also changes its step and the 462
    // above.
    x += 90;
    out.append({QStringLiteral("btnMemTune"), PlaceRect(x, 213, 84, 34)});
    x += 90;
    out.append({QStringLiteral("btnMemSave"), PlaceRect(x, 213, 112, 34)});
    x += 118;
    out.append({QStringLiteral("btnMemNew"), PlaceRect(x, 213, 84, 34)});
    x += 90;
    out.append({QStringLiteral("btnMemDelete"), PlaceRect(x, 213, std::max(64.0, W - 14 - x), 34)});

    // The width makes the pill end at W - 14 like the rows: 226 + W - 240.
    out.append({QStringLiteral("recMemStatusPill"), PlaceRect(226, 5, W - 240, 23)});
    return out;
}

int BannerLabelWidth(int AClientWidth, int ALeft)
{
    return std::max(140, AClientWidth - ALeft - 434);
}

int CountLabelWidth(int AClientWidth)
{
    return Round(std::max(160.0, EditorWidth(AClientWidth) - 455));
}

QList<int> ListColumnWidths(int AClientWidth)
{
    const double G = std::max(700.0, EditorWidth(AClientWidth) - 22);
    // Shares of the first seven columns, in ColumnName order. They add up to 0.836 and leave the
    // rest to the notes.
    static constexpr double kShares[] = {0.17, 0.112, 0.064, 0.07, 0.148, 0.114, 0.158};
    QList<int> widths;
    int sum = 0;
    for (double share : kShares) {
        widths.append(Round(share * G));
        sum += widths.last();
    }
    // The last column takes the remainder after the others were rounded one by one, so the widths
    // add up to the rounded total unless the floor of 105 applies. At a client of 980 G is 934,
    // the seven columns take 781 and the notes get 153.
    const int rest = Round(G) - sum;
    widths.append(rest > 104 ? rest : 105);
    return widths;
}

// ---- list

QString ColumnName(int AColumn)
{
    static const char* const kNames[kColumnCount] = {"name",     "freq_mhz", "band",  "mode",
                                                     "repeater", "filter",   "radio", "notes"};
    // An index outside 0..7 gives a null string instead of a read past the table.
    return (AColumn >= 0 && AColumn < kColumnCount) ? QString::fromLatin1(kNames[AColumn]) : QString();
}

QString ColumnHeader(int AColumn)
{
    static const char* const kHeaders[kColumnCount] = {"Preset Name",     "Frequency (MHz)", "Band",        "Mode",
                                                       "Repeater / Tone", "Filter / BW",     "Radio / DSP", "Notes"};
    return (AColumn >= 0 && AColumn < kColumnCount) ? QString::fromLatin1(kHeaders[AColumn]) : QString();
}

QString CellText(const TRigMemoryPreset& APreset, int AColumn)
{
    // The case numbers must follow the order of kNames and kHeaders, or a cell shows another
    // column's text.
    switch (AColumn) {
    case 0:
        return APreset.Name;
    case 1:
        return APreset.GetFreqAMHzText();
    case 2:
        return APreset.Band;
    case 3:
        return APreset.ModeA;
    case 4: {
        const QString summary = APreset.GetRepeaterSummaryText(true);
        if (!summary.isEmpty())
            return summary;
        // A preset with no repeater summary still gets a text: "Simplex" for modes that contain
        // FM, a dash for the others. IsActiveRepeaterCell tests for both texts, so they must
        // change together.
        return APreset.ModeA.toUpper().contains(QLatin1String("FM")) ? QStringLiteral("Simplex")
                                                                     : QStringLiteral("\u2014");
    }
    case 5:
        return APreset.GetFilterSummaryText();
    case 6:
        return APreset.GetRadioSummaryText();
    case 7:
        return APreset.GetNotesSingleLine();
    default:
        return QString();
    }
}

bool IsActiveRepeaterCell(const QString& AText)
{
    const QString t = AText.trimmed();
    // compare gives 0 for equal texts, so used as a condition it means "differs from Simplex",
    // whatever the case.
    return !t.isEmpty() && t != QStringLiteral("\u2014") && t.compare(QLatin1String("Simplex"), Qt::CaseInsensitive);
}

QString CountText(int AShown, int ATotal, bool ASearching)
{
    if (ASearching)
        return QStringLiteral("%1 of %2 Memory Presets  \u2022  Click any row to tune rig").arg(AShown).arg(ATotal);
    return QStringLiteral("%1 Saved Memory Preset(s)  \u2022  Click any row to tune rig").arg(ATotal);
}

// ---- colours

TMemoryWindowColors GetMemoryWindowColors(bool AIsDark)
{
    // The values fill TMemoryWindowColors by position, so a member inserted in the middle of the
    // struct shifts the colours after it.
    if (AIsDark)
        return {0xFFF1F5F9, 0xFF34D399, 0xFF0F172A, 0xFF1E293B, 0xFFFFFFFF,
                0xFF334155, 0xFF172338, 0xFF1D4ED8, 0xFFFFFFFF};
    return {0xFF0F172A, 0xFF047857, 0xFFFFFFFF, 0xFFE2E8F0, 0xFF0F172A, 0xFFCBD5E1, 0xFFF1F5F9, 0xFFDBEAFE, 0xFF1E3A8A};
}

QRectF ChipRect(const QRectF& ACell)
{
    // The inset takes 8 off each dimension, so a cell must be more than 14 wide and high to get a
    // chip.
    const QRectF chip = ACell.adjusted(4, 4, -4, -4);
    if (chip.width() > 6 && chip.height() > 6)
        return chip;
    return QRectF();
}

double ChipRadius(const QRectF& AChip)
{
    // A chip 10 high gets 4.5; from a height of about 12.2 the cap of 5.5 holds. The factor below
    // one half keeps opposite corners from meeting.
    return std::min(5.5, 0.45 * AChip.height());
}

// ---- editor items

QStringList ModeItems()
{
    // TryBuildPreset stores the text of a mode, not its index, so a new spelling here changes what
    // presets hold.
    return {"USB", "LSB", "CW", "CWR", "PKTUSB", "PKTLSB", "RTTY", "FM", "AM"};
}
QStringList FilterPresetItems()
{
    // The index is cast to TRigFilterPreset after a clamp to 0..2, so order and count must match
    // both.
    return {"Wide", "Normal", "Narrow"};
}
QStringList PreampItems()
{
    // Tied by position to PreampDbOfIndex, which turns 1 into 10 dB and 2 into 20 dB.
    return {"Off (0 dB)", "PRE 1 (10 dB)", "PRE 2 (20 dB)"};
}
QStringList AttenuatorItems()
{
    return {"Off (0 dB)", "6 dB", "12 dB", "18 dB"};
}
QStringList AgcItems()
{
    // The index is cast to TRigAgcMode after a clamp to 0..5. An item added at the end would be
    // stored as "Auto" until that clamp grows.
    return {"Off", "SuperFast", "Fast", "Medium", "Slow", "Auto"};
}
QStringList AntennaItems()
{
    return {"ANT 1", "ANT 2", "ANT 3"};
}
QStringList DuplexItems()
{
    return {"Simplex", "- Shift (DUP-)", "+ Shift (DUP+)", "Split (VFO B TX)"};
}
QStringList ToneModeItems()
{
    // The index is cast to TRigToneMode after a clamp to 0..4, in TryBuildPreset and in
    // EffectiveTxText.
    return {"Off (CSQ)", "Tone (TX PL)", "TSQL (TX+RX)", "DCS (DTCS)", "Cross (TX/RX PL)"};
}

QStringList CtcssItems()
{
    QStringList items;
    // One item per table entry, in table order, so CtcssHzOfIndex can use the item index as the
    // table index.
    for (int i = 0; i < kCtcssToneCount; ++i)
        items << Model::Numbers::FormatFixed(CtcssToneAt(i), 1) + QStringLiteral(" Hz");
    return items;
}

QStringList DcsItems()
{
    QStringList items;
    for (const char* suffix : {"N", "I"})
        for (int i = 0; i < kDcsCodeCount; ++i)
            items << QStringLiteral("D%1%2").arg(DcsCodeAt(i), 3, 10, QLatin1Char('0')).arg(QLatin1String(suffix));
    return items;
}

QString FormatRepeaterOffsetKHz(std::int64_t AOffsetHz)
{
    if (AOffsetHz <= 0)
        return QStringLiteral("0");
    // 600000 Hz gives "600", while 100500 Hz isn't a whole kHz and gives "100.50". Two decimals
    // mean a resolution of 10 Hz.
    if (AOffsetHz % 1000 == 0)
        return Model::Numbers::FormatInt(AOffsetHz / 1000);
    return Model::Numbers::FormatFixed(double(AOffsetHz) / 1000.0, 2);
}

std::int64_t ParseOffsetKHzToHz(const QString& AText)
{
    const auto kHz = Model::Numbers::ParseDouble(AText.trimmed());
    // Writing !(x > 0) instead of x <= 0 also rejects NaN, for which both comparisons are false.
    // The result 0 means "no offset given", and callers then take the default for the frequency.
    if (!kHz || !(*kHz > 0) || !std::isfinite(*kHz))
        return 0;
    return RoundHalfEven(*kHz * 1000.0);
}

int PreampIndexOfDb(std::int32_t ADb)
{
    // Stored values between the steps are mapped too: 1 to 19 dB give index 1, and 20 dB or more
    // gives 2.
    return ADb >= 20 ? 2 : (ADb < 1 ? 0 : 1);
}

int AttenuatorIndexOfDb(std::int32_t ADb)
{
    // 1 to 9 dB give index 1, 10 to 15 give 2, and 16 or more gives 3. The exact steps 6, 12 and
    // 18 therefore survive the way there and back.
    return ADb >= 16 ? 3 : (ADb >= 10 ? 2 : (ADb < 1 ? 0 : 1));
}

std::int32_t PreampDbOfIndex(int AIndex)
{
    return AIndex == 1 ? 10 : (AIndex == 2 ? 20 : 0);
}

std::int32_t AttenuatorDbOfIndex(int AIndex)
{
    return (AIndex >= 1 && AIndex <= 3) ? AIndex * 6 : 0;
}

void ReadDcsText(const QString& AText, std::int32_t& ACode, QString& APolarity)
{
    // Upper case makes the suffix and bracket tests below independent of how the text was typed.
    const QString text = AText.trimmed().toUpper();
    QString digits;
    for (QChar c : text)
        if (c.isDigit())
            digits += c;
    if (!digits.isEmpty()) {
        const auto n = Model::Numbers::ParseInt64(digits);
        // The number goes through the table index and back, so the result is a table entry and not
        // the raw digits. "D025 (RN)" collects "025" and looks up 25; digits too long for an
        // integer count as 23. Without digits ACode keeps the caller's value.
        ACode = DcsCodeAt(DcsCodeIndex(n ? std::int32_t(ClampLo<std::int64_t>(*n, 0, 9999)) : 23));
    }
    // The polarity is overwritten in every case, even when no digits were found. A text with no
    // mark, such as "D025N", falls through to "NN".
    if (text.contains(QLatin1String("(RN)")))
        APolarity = QStringLiteral("RN");
    else if (text.contains(QLatin1String("(NR)")))
        APolarity = QStringLiteral("NR");
    else if (text.endsWith(u'I') || text.contains(QLatin1String("(RR)")))
        APolarity = QStringLiteral("RR");
    else
        APolarity = QStringLiteral("NN");
}

int DcsItemIndex(std::int32_t ACode, const QString& APolarity)
{
    // A code of 0 or less counts as 23, as in DcsExtraItemText, so both refer to the same entry.
    const int i = DcsCodeIndex(ACode > 0 ? ACode : 23);
    const QString p = NormalizeDcsPolarity(APolarity);
    if (p == QLatin1String("NN"))
        return i;
    if (p == QLatin1String("RR"))
        return kDcsCodeCount + i;
    return -1;
}

QString DcsExtraItemText(std::int32_t ACode, const QString& APolarity)
{
    // The form "D025 (RN)" is one ReadDcsText can read back, so the extra item keeps its mixed
    // polarity when the preset is saved.
    return QStringLiteral("D%1 (%2)")
        .arg(DcsCodeAt(DcsCodeIndex(ACode > 0 ? ACode : 23)), 3, 10, QLatin1Char('0'))
        .arg(NormalizeDcsPolarity(APolarity));
}

double CtcssHzOfIndex(int AIndex, double AFallbackHz)
{
    return (AIndex >= 0 && AIndex < kCtcssToneCount) ? CtcssToneAt(AIndex) : AFallbackHz;
}

void ReadDcsFromValues(const TMemoryEditorValues& AValues, std::int32_t& ACode, QString& APolarity)
{
    // The remembered pair is set first because ReadDcsText leaves the code alone when the text has
    // no digits. With no receive selection it is the final result.
    ACode = AValues.RememberedDcsCode > 0 ? AValues.RememberedDcsCode : 23;
    APolarity = NormalizeDcsPolarity(AValues.RememberedDcsPolarity);
    if (AValues.RxIndex >= 0)
        ReadDcsText(AValues.RxText, ACode, APolarity);
}

bool TryBuildPreset(const TMemoryEditorValues& AValues, std::int64_t AEditingId, const TRigMemoryPreset& AStart,
                    const QString& ARigModel, TRigMemoryPreset& APreset, QString& AError)
{
    AError.clear();
    const std::int64_t freqA = ParseFrequencyTextHz(AValues.FreqA);
    if (freqA <= 0) {
        AError = QStringLiteral("Please enter a valid VFO A frequency (e.g. 14.0740 MHz).");
        return false;
    }
    // Work happens on a copy, and APreset is assigned only at the end, so a refusal leaves the
    // caller's preset untouched. Fields that the editor doesn't set come through from AStart.
    TRigMemoryPreset p = AStart;
    p.Id = AEditingId;
    p.FreqAHz = freqA;
    p.Band = Model::BandActivity::BandFromFrequencyKHz(double(freqA) / 1000.0);
    if (p.Band.isEmpty())
        p.Band = QStringLiteral("GEN");

    p.ModeA = AValues.ModeA.trimmed().toUpper();
    if (p.ModeA.isEmpty())
        p.ModeA = QStringLiteral("USB");
    p.FilterPreset = TRigFilterPreset(ClampLo(AValues.FilterIndex, 0, 2));
    const auto bw = Model::Numbers::ParseInt64(AValues.Passband.trimmed());
    // An unreadable, zero or negative passband takes the default for the mode and filter, so both
    // must be set before this point. The clamp comes last and also covers the default.
    std::int64_t passband = bw ? *bw : 0;
    if (passband <= 0)
        passband = DefaultPassbandHz(p.ModeA, p.FilterPreset);
    p.PassbandHz = std::int32_t(ClampLo<std::int64_t>(passband, 50, 25000));

    // An empty or unreadable VFO B becomes 0, which is accepted here and refused below only for
    // split duplex.
    p.FreqBHz = AValues.FreqB.trimmed().isEmpty() ? 0 : std::max<std::int64_t>(0, ParseFrequencyTextHz(AValues.FreqB));
    p.ModeB = AValues.ModeB.trimmed().toUpper();
    if (p.ModeB.isEmpty())
        p.ModeB = p.ModeA;
    p.SplitEnabled = AValues.Split;

    p.PreampDb = PreampDbOfIndex(AValues.PreampIndex);
    p.AttenuatorDb = AttenuatorDbOfIndex(AValues.AttIndex);
    p.AgcMode = TRigAgcMode(ClampLo(AValues.AgcIndex, 0, 5));
    p.AntennaPort = AValues.Antenna.trimmed();
    if (p.AntennaPort.isEmpty())
        p.AntennaPort = QStringLiteral("ANT 1");

    const TRigDuplexMode duplex = DuplexOfIndex(AValues.DuplexIndex);
    p.DuplexShift = duplex == rdmMinus     ? QStringLiteral("-")
                    : duplex == rdmPlus    ? QStringLiteral("+")
                    : duplex == rdmSplitTx ? QStringLiteral("SPLIT")
                                           : QStringLiteral("SIMPLEX");
    // Split duplex switches split on even if its check box is clear. FreqBHz must already be set,
    // since a split preset without a transmit frequency is refused.
    if (duplex == rdmSplitTx) {
        p.SplitEnabled = true;
        if (p.FreqBHz <= 0) {
            AError = QStringLiteral("Split (VFO B TX) requires a valid VFO B transmit frequency in MHz.");
            return false;
        }
    }
    if (IsMinusOrPlus(duplex)) {
        const std::int64_t offset = ParseOffsetKHzToHz(AValues.Offset);
        // A typed offset is held to 100 Hz..100 MHz, so "0.05" kHz becomes 100 Hz. Empty or
        // unreadable text takes the default for VFO A instead. Modes without a shift store 0.
        p.RepeaterOffsetHz =
            offset > 0 ? ClampLo<std::int64_t>(offset, 100, 100000000) : DefaultRepeaterOffsetHz(p.FreqAHz);
    } else {
        p.RepeaterOffsetHz = 0;
    }

    p.ToneMode = TRigToneMode(ClampLo(AValues.ToneModeIndex, 0, 4));
    // With no selection the stored tone is kept if it is at least 60 Hz, else 100 Hz is used.
    p.CtcssToneHz = CtcssHzOfIndex(AValues.CtcssTxIndex, AStart.CtcssToneHz >= 60 ? AStart.CtcssToneHz : 100.0);
    // RxIndex refers to DCS items in DCS mode and to CTCSS tones in cross mode, so it must be read
    // according to ToneMode. The value that isn't on show comes from the remembered fields;
    // outside DCS and cross the receive tone follows the transmit tone.
    if (p.ToneMode == rtmDcs) {
        ReadDcsFromValues(AValues, p.DcsCode, p.DcsPolarity);
        p.RxCtcssToneHz = AValues.RememberedRxCtcssHz >= 60 ? AValues.RememberedRxCtcssHz : p.CtcssToneHz;
    } else {
        p.DcsCode = AValues.RememberedDcsCode > 0 ? AValues.RememberedDcsCode : 23;
        p.DcsPolarity = NormalizeDcsPolarity(AValues.RememberedDcsPolarity);
        p.RxCtcssToneHz = p.ToneMode == rtmCross ? CtcssHzOfIndex(AValues.RxIndex, p.CtcssToneHz) : p.CtcssToneHz;
    }
    p.ToneSqlEnabled = p.ToneMode == rtmToneSql;

    const auto watts = Model::Numbers::ParseDouble(AValues.Power.trimmed());
    // Unreadable, zero or negative power becomes 100 W, while a small positive value such as 0.5
    // is raised to 1 W.
    p.PowerWatts = (watts && *watts > 0 && std::isfinite(*watts)) ? ClampLo(*watts, 1.0, 2000.0) : 100.0;
    QString rit = AValues.Rit.trimmed();
    // Plus signs are dropped before parsing, so "+120" is read as 120. Unreadable text gives 0.
    rit.remove(u'+');
    const auto ritHz = Model::Numbers::ParseInt64(rit);
    p.RitOffsetHz = std::int32_t(ClampLo<std::int64_t>(ritHz ? *ritHz : 0, -9999, 9999));
    p.RitEnabled = AValues.RitOn;
    p.NoiseBlanker = AValues.Nb;
    p.NoiseReduction = AValues.Nr;
    p.AutoNotch = AValues.Anf;
    p.TunerOn = AValues.Atu;

    // A stored preset keeps the rig it was made for; just a record without one takes the current
    // model.
    if (AStart.RigModel.isEmpty())
        p.RigModel = ARigModel;
    p.Name = AValues.Name.trimmed();
    // The default name uses the band and mode after their fallbacks, so this must follow both.
    if (p.Name.isEmpty())
        p.Name = QStringLiteral("%1 %2 %3").arg(p.Band, p.ModeA, p.GetFreqAMHzText());
    p.Notes = AValues.Notes.trimmed();
    APreset = p;
    return true;
}

QString EffectiveTxText(const TMemoryEditorValues& AValues)
{
    const std::int64_t rx = ParseFrequencyTextHz(AValues.FreqA);
    const std::int64_t split = AValues.FreqB.trimmed().isEmpty() ? 0 : ParseFrequencyTextHz(AValues.FreqB);
    const TRigDuplexMode shift = DuplexOfIndex(AValues.DuplexIndex);
    std::int64_t offset = ParseOffsetKHzToHz(AValues.Offset);
    // A missing offset takes the same default as in TryBuildPreset, so the preview shows a shift
    // before one is typed.
    if (IsMinusOrPlus(shift) && offset == 0 && rx > 0)
        offset = DefaultRepeaterOffsetHz(rx);

    const TRigToneMode tone = TRigToneMode(ClampLo(AValues.ToneModeIndex, 0, 4));
    const double txTone = CtcssHzOfIndex(AValues.CtcssTxIndex, 100.0);
    std::int32_t code = AValues.RememberedDcsCode;
    QString polarity = AValues.RememberedDcsPolarity;
    double rxTone = txTone;
    if (tone == rtmDcs)
        ReadDcsFromValues(AValues, code, polarity);
    else if (tone == rtmCross)
        rxTone = CtcssHzOfIndex(AValues.RxIndex, txTone);

    // While VFO A is empty or unreadable a prompt replaces the preview, whatever else is set.
    if (rx <= 0)
        return QStringLiteral("Enter VFO A frequency");
    // This short form needs both no shift and no tone. A simplex channel with a tone goes on to
    // the summary, so its tone stays visible.
    if (shift == rdmSimplex && tone == rtmOff)
        return QStringLiteral("Simplex (%1 MHz)").arg(FormatFreqMHz(rx));
    QString summary = FormatRepeaterSummary(shift, offset, tone, txTone, rxTone, code, polarity, true);
    if (summary.isEmpty())
        summary = QStringLiteral("Simplex");
    // With VFO A at 146.94 MHz, a plus shift and "600" kHz, the transmit frequency is 147.54 MHz.
    return QStringLiteral("TX %1  \u2022  %2").arg(FormatFreqMHz(RepeaterTxFreqHz(rx, offset, shift, split)), summary);
}

QString RepeaterBookDefaultQuery(const QString& AStateProvince, const QString& ACity)
{
    const QString state = Model::Text::TrimLow(AStateProvince);
    const QString city = Model::Text::TrimLow(ACity);
    if (!state.isEmpty() && !city.isEmpty())
        return state + QStringLiteral(", ") + city;
    if (!state.isEmpty())
        return state;
    if (!city.isEmpty())
        return city;
    return QStringLiteral("MI");
}

QString RepeaterBookDefaultDistance(double ALatitude, double ALongitude)
{
    // Both coordinates within 0.0001 of zero count as no position. One of them alone may be zero,
    // so a place on the equator still gets "35".
    return std::fabs(ALatitude) > 0.0001 || std::fabs(ALongitude) > 0.0001 ? QStringLiteral("35")
                                                                            : QStringLiteral("0");
}

double RepeaterBookDistanceMiles(const QString& AText)
{
    const std::optional<double> v = Model::Numbers::ParseDouble(Model::Text::TrimLow(AText));
    if (!v || !std::isfinite(*v) || *v < 0)
        return 0;
    return *v;
}

int FindRepeaterBookMatch(const QList<TRigMemoryPreset>& AStored, const TRigMemoryPreset& AReceived)
{
    using Model::Text::TrimLow;
    using Model::Text::UpperAscii;
    const QString name = UpperAscii(TrimLow(AReceived.Name));
    for (int i = 0; i < AStored.size(); ++i) {
        const TRigMemoryPreset& s = AStored.at(i);
        // The larger frequency comes first in the subtraction, so the difference is never
        // negative. 500 Hz apart still matches, 501 doesn't.
        const std::int64_t diff = s.FreqAHz > AReceived.FreqAHz ? s.FreqAHz - AReceived.FreqAHz
                                                                 : AReceived.FreqAHz - s.FreqAHz;
        if (diff <= 500 && UpperAscii(TrimLow(s.Name)) == name)
            return i;
    }
    return -1;
}

} // namespace Model::RigMemory
