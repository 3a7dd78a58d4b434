#pragma once
// The fixed tables of the contact entry card and grid: the card's band and mode
// lists, the grid's columns, the status bar's own colour table and the badge
// geometry of band and mode cells. Pure values; Qt Core only.
#include "Model.ContactLog.h"
#include "Model.Text.h"
#include "Model.ThemeKinds.h"

#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace Model::ContactLogCard {

inline constexpr std::array<std::string_view, 15> kBandItems{"160m", "80m", "60m", "40m", "30m",  "20m",  "17m",  "15m",
                                                             "12m",  "10m", "6m",  "2m",  "70cm", "23cm", "Other"};
inline constexpr std::array<std::string_view, 16> kModeItems{"SSB",   "USB",  "LSB", "CW",  "FREEDV", "FT8",
                                                             "FT4",   "FM",   "AM",  "RTTY", "PSK31", "JS8",
                                                             "DMR",   "D-STAR", "WSPR", "Other"};

struct TGridColumn
{
    std::string_view Key;
    std::string_view Header;
};
inline constexpr std::array<TGridColumn, 13> kGridColumns{{{"utc_time", "UTC Time"},
                                                           {"callsign", "Callsign"},
                                                           {"name", "Operator Name"},
                                                           {"location", "Location / QTH"},
                                                           {"country", "Country"},
                                                           {"freq_mhz", "Freq (MHz)"},
                                                           {"band", "Band"},
                                                           {"mode", "Mode"},
                                                           {"rst_sent", "RST S"},
                                                           {"rst_rcvd", "RST R"},
                                                           {"grid", "Grid"},
                                                           {"activity_ref", "Ref"},
                                                           {"notes", "Notes"}}};

// The card's status bar colours (its own table, not the program's status pills).
struct TLogStatusColors
{
    Model::Theme::TAlphaColor Fill;
    Model::Theme::TAlphaColor Border;
    Model::Theme::TAlphaColor Text;
};
TLogStatusColors GetLogStatusColors(Model::Theme::TStatusKind AKind, bool AIsDark);

// The rounded badge of a band or mode cell: the cell inset by 4 on every side;
// nothing when 6 or less is left either way. Radius min(6, 0.45 x inset height).
struct TBadgeShape
{
    QRectF Rect;
    double Radius = 0;
};
std::optional<TBadgeShape> BadgeShape(const QRectF& ACell);

// The texts of the entry card's boxes, as typed.
struct TCardTexts
{
    QString Callsign, UtcTime, Freq, Band, Mode, RstSent, RstRcvd, Power, Name, Location, Country, Grid, ActivityRef,
        Notes;
};

// A save from the card: ABase is the stored contact while editing (so the
// station fields the card does not show are kept) or an empty record. The time
// falls back to ANowUtc, an empty band to the frequency's band; the mode passes
// through the ADIF mode table; texts are trimmed (grid and reference as typed).
Model::ContactLog::TContactRecord BuildContactFromCard(const TCardTexts& ACard,
                                                       const Model::ContactLog::TContactRecord& ABase,
                                                       const QString& AActiveSpotSource, const QDateTime& ANowUtc);
// The card as a draft without saving: as the save, but from an empty record
// with the given Id, grid and reference upper-cased, no station fields and no
// spot source.
Model::ContactLog::TContactRecord BuildDraftContact(const TCardTexts& ACard, std::int64_t AEditingId,
                                                    const QDateTime& ANowUtc);

// An in-place grid edit of one column (positions of kGridColumns) applied to the
// stored contact; AText is the edited value trimmed. A time that does not parse,
// an empty callsign and a frequency that does not parse leave the contact as it
// was (an unreadable frequency would otherwise wipe frequency and band).
void ApplyGridEdit(Model::ContactLog::TContactRecord& ARecord, int AColumn, const QString& AText);

// The item a combo box shows for a text: the first item equal to it ignoring
// (ASCII) case, else the last item ("Other"); -1 (leave as is) for an empty text.
template <size_t N>
int ComboIndexFor(const std::array<std::string_view, N>& AItems, const QString& AText)
{
    const QString t = Model::Text::UpperAscii(Model::Text::TrimLow(AText));
    if (t.isEmpty() || N == 0)
        return -1;
    for (size_t i = 0; i < N; ++i)
        if (Model::Text::UpperAscii(QString::fromLatin1(AItems[i].data(), qsizetype(AItems[i].size()))) == t)
            return int(i);
    return int(N) - 1;
}

} // namespace Model::ContactLogCard
