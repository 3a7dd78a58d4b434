/*
 * Turns the texts typed into the contact card, or one edited grid cell, into contact records, and
 * supplies the card's status colours and badge shape. A save and a draft share one filling step
 * for the fields they treat alike; each then sets grid and reference in its own way. A grid edit
 * changes an existing record in place. The current time comes in from the caller, and the results
 * are handed back without being stored.
 */
#include "Model.ContactLogCard.h"

#include "Model.BandActivity.h"
#include "Model.Text.h"

#include <algorithm>

namespace Model::ContactLogCard {

using Model::Theme::TStatusKind;

namespace {

// The light scheme is kept whole, the dark one only as fill and border, because dark text is the
// same white for every row.
struct TStatusRow
{
    TLogStatusColors Light;
    Model::Theme::TAlphaColor DarkFill;
    Model::Theme::TAlphaColor DarkBorder;
};

// skReady, skInfo, skSuccess, skWarning, skError.
constexpr std::array<TStatusRow, 5> kStatusRows{{
    {{0xFFE2E8F0, 0xFF64748B, 0xFF0F172A}, 0xFF1E293B, 0xFF475569},
    {{0xFFDBEAFE, 0xFF2563EB, 0xFF1E3A8A}, 0xFF1E3A8A, 0xFF60A5FA},
    {{0xFFDCFCE7, 0xFF16A34A, 0xFF14532D}, 0xFF14532D, 0xFF4ADE80},
    {{0xFFFEF3C7, 0xFFD97706, 0xFF78350F}, 0xFF78350F, 0xFFFBBF24},
    {{0xFFFEE2E2, 0xFFDC2626, 0xFF7F1D1D}, 0xFF7F1D1D, 0xFFF87171},
}};

} // namespace

TLogStatusColors GetLogStatusColors(TStatusKind AKind, bool AIsDark)
{
    // The kind is the row index, so the rows must stay in the order of the enum. A value past the
    // end takes the last row instead of reading outside the table.
    const TStatusRow& row = kStatusRows[std::min<size_t>(size_t(AKind), kStatusRows.size() - 1)];
    if (!AIsDark)
        return row.Light;
    return {row.DarkFill, row.DarkBorder, 0xFFFFFFFF};
}

std::optional<TBadgeShape> BadgeShape(const QRectF& ACell)
{
    const QRectF inset = ACell.adjusted(4, 4, -4, -4);
    // Negated comparisons also turn away a NaN size. A cell 30 by 14 leaves 22 by 6 and gets no
    // badge.
    if (!(inset.width() > 6) || !(inset.height() > 6))
        return std::nullopt;
    // A cell 20 high leaves 12 and a radius of 5.4; one 24 high leaves 16, where 7.2 is cut to 6.
    return TBadgeShape{inset, std::min(6.0, 0.45 * inset.height())};
}

namespace {

using Model::ContactLog::TContactRecord;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

// Time, frequency, band (with the frequency fallback) and mode of the card.
void FillCommon(TContactRecord& R, const TCardTexts& C, const QDateTime& ANowUtc)
{
    R.Callsign = UpperAscii(TrimLow(C.Callsign));
    if (!Model::ContactLog::TryParseUtcDateTimeText(C.UtcTime, R.ContactTimeUTC))
        R.ContactTimeUTC = ANowUtc;
    R.FrequencyKHz = Model::ContactLog::ParseFrequencyKHz(C.Freq);
    R.Band = TrimLow(C.Band);
    // Needs the frequency parsed above. A typed band wins even when it disagrees with the
    // frequency.
    if (R.Band.isEmpty() && R.FrequencyKHz > 0)
        R.Band = Model::BandActivity::BandFromFrequencyKHz(R.FrequencyKHz);
    Model::ContactLog::MapAdifModeSubmode(TrimLow(C.Mode), QString(), R.Mode, R.Submode);
    R.RstSent = TrimLow(C.RstSent);
    R.RstRcvd = TrimLow(C.RstRcvd);
    R.PowerWatts = TrimLow(C.Power);
    R.OperatorName = TrimLow(C.Name);
    R.Location = TrimLow(C.Location);
    R.Country = TrimLow(C.Country);
    R.Notes = TrimLow(C.Notes);
}

} // namespace

TContactRecord BuildContactFromCard(const TCardTexts& ACard, const TContactRecord& ABase,
                                    const QString& AActiveSpotSource, const QDateTime& ANowUtc)
{
    // Starting from a copy keeps the Id, both stamps and the station fields, none of which the
    // steps below touch.
    TContactRecord r = ABase;
    FillCommon(r, ACard, ANowUtc);
    r.GridSquare = TrimLow(ACard.Grid);
    r.ActivityRef = TrimLow(ACard.ActivityRef);
    // Replaces the stored source even when the given one is empty.
    r.SpotSource = AActiveSpotSource;
    return r;
}

TContactRecord BuildDraftContact(const TCardTexts& ACard, std::int64_t AEditingId, const QDateTime& ANowUtc)
{
    TContactRecord r;
    r.Id = AEditingId;
    FillCommon(r, ACard, ANowUtc);
    r.GridSquare = UpperAscii(TrimLow(ACard.Grid));
    r.ActivityRef = UpperAscii(TrimLow(ACard.ActivityRef));
    return r;
}

void ApplyGridEdit(TContactRecord& R, int AColumn, const QString& AText)
{
    const QString t = TrimLow(AText);
    switch (AColumn) {
    case 0: {
        QDateTime when;
        if (Model::ContactLog::TryParseUtcDateTimeText(t, when))
            R.ContactTimeUTC = when;
        break;
    }
    case 1:
        if (!t.isEmpty())
            R.Callsign = UpperAscii(t);
        break;
    case 2: R.OperatorName = t; break;
    case 3: R.Location = t; break;
    case 4: R.Country = t; break;
    case 5: {
        const double khz = Model::ContactLog::ParseFrequencyKHz(t);
        if (khz > 0) {
            R.FrequencyKHz = khz;
            // Unlike on the card, the band follows the frequency here even if one was already set.
            R.Band = Model::BandActivity::BandFromFrequencyKHz(khz);
        }
        break;
    }
    case 6: R.Band = t; break;
    case 7: Model::ContactLog::MapAdifModeSubmode(UpperAscii(t), QString(), R.Mode, R.Submode); break;
    case 8: R.RstSent = t; break;
    case 9: R.RstRcvd = t; break;
    case 10: R.GridSquare = t; break;
    case 11: R.ActivityRef = t; break;
    case 12: R.Notes = t; break;
    default: break;
    }
}

} // namespace Model::ContactLogCard
