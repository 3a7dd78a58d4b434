/*
 * Turns names and states of the user interface into ARGB values through constant tables. For a
 * chip, the text is trimmed and its ASCII letters put in one case, then matched against its
 * facet's names to get an index, which GetChipTableColors reads from the light or dark chip table.
 * Texts that no table knows are hashed to one of 18 hues, except band groups, which become
 * neutral. The index does not depend on the theme, so a value keeps its hue when the theme
 * changes. Theme modes and font lists are plain conversions beside this.
 */
#include "Model.Theme.h"

#include "Model.Text.h"

namespace Model::Theme {

namespace {

using Model::Text::LowerAscii;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

// The initialisers must follow the declaration order of TThemePalette, and a colour left out
// becomes 0, fully transparent, by its default there. A new colour therefore needs a value in both
// palettes.
constexpr TThemePalette kLightPalette{
    .IsDark = false,
    .HeaderBackground = 0xFFFFFFFF,
    .HeaderBorder = 0xFFE2E8F0,
    .TitleText = 0xFF0F172A,
    .SubtitleText = 0xFF475569,
    .TabStripBackground = 0xFFF8FAFC,
    .WindowBackground = 0xFFF1F5F9,
    .PanelBackground = 0xFFFFFFFF,
    .SubtleSurface = 0xFFF8FAFC,
    .CardBackground = 0xFFFFFFFF,
    .CardBorder = 0xFFE2E8F0,
    .DividerLine = 0xFFE2E8F0,
    .PrimaryText = 0xFF0F172A,
    .SecondaryText = 0xFF1E293B,
    .MutedText = 0xFF475569,
    .AccentText = 0xFF1D4ED8,
    .PrimaryButtonFill = 0xFF2563EB,
    .PrimaryButtonHover = 0xFF1D4ED8,
    .PrimaryButtonDown = 0xFF1E40AF,
    .PrimaryButtonText = 0xFFFFFFFF,
    .TabIndicator = 0xFF2563EB,
    .SecondaryButtonFill = 0xFFFFFFFF,
    .SecondaryButtonHover = 0xFFF1F5F9,
    .SecondaryButtonDown = 0xFFE2E8F0,
    .SecondaryButtonBorder = 0xFFCBD5E1,
    .SecondaryButtonHoverBorder = 0xFF94A3B8,
    .SecondaryButtonText = 0xFF0F172A,
    .DangerButtonFill = 0xFFFFFFFF,
    .DangerButtonHover = 0xFFFEF2F2,
    .DangerButtonDown = 0xFFFEE2E2,
    .DangerButtonBorder = 0xFFFCA5A5,
    .DangerButtonText = 0xFFB91C1C,
    .DisabledFill = 0xFFF1F5F9,
    .DisabledBorder = 0xFFE2E8F0,
    .DisabledText = 0xFF94A3B8,
    .SelectionFill = 0xFFEFF6FF,
    .SelectionBorder = 0xFF93C5FD,
    .SelectionText = 0xFF1D4ED8,
    .BadgeBackground = 0xFFF1F5F9,
    .BadgeBorder = 0xFFCBD5E1,
    .BadgeText = 0xFF334155,
    .BandGroupHfColor = 0xFF1D4ED8,
    .BandGroupVhfColor = 0xFF15803D,
    .BandGroupUhfColor = 0xFF7C3AED,
};

constexpr TThemePalette kDarkPalette{
    .IsDark = true,
    .HeaderBackground = 0xFF0F172A,
    .HeaderBorder = 0xFF1E293B,
    .TitleText = 0xFFF8FAFC,
    .SubtitleText = 0xFF94A3B8,
    .TabStripBackground = 0xFF0D1424,
    .WindowBackground = 0xFF090E1A,
    .PanelBackground = 0xFF111827,
    .SubtleSurface = 0xFF172236,
    .CardBackground = 0xFF131C2E,
    .CardBorder = 0xFF263449,
    .DividerLine = 0xFF1F2D42,
    .PrimaryText = 0xFFF8FAFC,
    .SecondaryText = 0xFFE2E8F0,
    .MutedText = 0xFF94A3B8,
    .AccentText = 0xFF60A5FA,
    .PrimaryButtonFill = 0xFF2563EB,
    .PrimaryButtonHover = 0xFF3B82F6,
    .PrimaryButtonDown = 0xFF1D4ED8,
    .PrimaryButtonText = 0xFFFFFFFF,
    .TabIndicator = 0xFF60A5FA,
    .SecondaryButtonFill = 0xFF1E293B,
    .SecondaryButtonHover = 0xFF283548,
    .SecondaryButtonDown = 0xFF334155,
    .SecondaryButtonBorder = 0xFF334155,
    .SecondaryButtonHoverBorder = 0xFF475569,
    .SecondaryButtonText = 0xFFF8FAFC,
    .DangerButtonFill = 0xFF1E293B,
    .DangerButtonHover = 0xFF451A1A,
    .DangerButtonDown = 0xFF7F1D1D,
    .DangerButtonBorder = 0xFF7F1D1D,
    .DangerButtonText = 0xFFFCA5A5,
    .DisabledFill = 0xFF111827,
    .DisabledBorder = 0xFF1E293B,
    .DisabledText = 0xFF64748B,
    .SelectionFill = 0xFF172554,
    .SelectionBorder = 0xFF3B82F6,
    .SelectionText = 0xFFBFDBFE,
    .BadgeBackground = 0xFF1E293B,
    .BadgeBorder = 0xFF475569,
    .BadgeText = 0xFFE2E8F0,
    .BandGroupHfColor = 0xFF93C5FD,
    .BandGroupVhfColor = 0xFF86EFAC,
    .BandGroupUhfColor = 0xFFD8B4FE,
};

// The bool is padded to the 4-byte alignment of the colours, so the size is 4 + 43 * 4 = 176
// bytes, or 44 slots. Adding or removing a colour stops the build here; a second bool beside
// IsDark would fit into the padding and pass.
static_assert(sizeof(TThemePalette) == sizeof(TAlphaColor) * 44, "TThemePalette holds the dark flag and 43 colours");

// Indexed by TStatusKind.
constexpr TStatusColors kLightStatus[] = {
    {0xFFF8FAFC, 0xFFE2E8F0, 0xFF1E293B}, {0xFFEFF6FF, 0xFF93C5FD, 0xFF1E40AF}, {0xFFF0FDF4, 0xFF86EFAC, 0xFF166534},
    {0xFFFFFBEB, 0xFFFCD34D, 0xFF92400E}, {0xFFFEF2F2, 0xFFFCA5A5, 0xFF991B1B},
};
// Rows follow TStatusKind as in the light table; a new kind needs a row in both and a higher bound
// in GetStatusColors.
constexpr TStatusColors kDarkStatus[] = {
    {0xFF131C2E, 0xFF263449, 0xFFE2E8F0}, {0xFF172554, 0xFF3B82F6, 0xFFDBEAFE}, {0xFF052E16, 0xFF22C55E, 0xFFDCFCE7},
    {0xFF451A03, 0xFFF59E0B, 0xFFFEF3C7}, {0xFF450A0A, 0xFFEF4444, 0xFFFEE2E2},
};

// Each row is fill, border, text. The row number is what the name tables and the hash refer to, so
// moving a row recolours every name that points to it.
constexpr TChipColors kLightChips[kChipTableSize] = {
    {0xFFDBEAFE, 0xFF93C5FD, 0xFF1E40AF}, // 0
    {0xFFE0E7FF, 0xFFA5B4FC, 0xFF3730A3}, // 1
    {0xFFEDE9FE, 0xFFC4B5FD, 0xFF5B21B6}, // 2
    {0xFFF3E8FF, 0xFFD8B4FE, 0xFF6B21A8}, // 3
    {0xFFFAE8FF, 0xFFF0ABFC, 0xFF86198F}, // 4
    {0xFFFCE7F3, 0xFFF9A8D4, 0xFF9D174D}, // 5
    {0xFFFFE4E6, 0xFFFDA4AF, 0xFF9F1239}, // 6
    {0xFFFEE2E2, 0xFFFCA5A5, 0xFF991B1B}, // 7
    {0xFFFFEDD5, 0xFFFDBA74, 0xFF9A3412}, // 8
    {0xFFFEF3C7, 0xFFFCD34D, 0xFF92400E}, // 9
    {0xFFFEF9C3, 0xFFFDE047, 0xFF854D0E}, // 10
    {0xFFECFCCB, 0xFFBEF264, 0xFF3F6212}, // 11
    {0xFFDCFCE7, 0xFF86EFAC, 0xFF166534}, // 12
    {0xFFD1FAE5, 0xFF6EE7B7, 0xFF065F46}, // 13
    {0xFFCCFBF1, 0xFF5EEAD4, 0xFF115E59}, // 14
    {0xFFCFFAFE, 0xFF67E8F9, 0xFF155E75}, // 15
    {0xFFE0F2FE, 0xFF7DD3FC, 0xFF075985}, // 16
    {0xFFFFEFE6, 0xFFFFAB91, 0xFF9A3412}, // 17
    {0xFFF5F5F4, 0xFFD6D3D1, 0xFF44403C}, // 18
    {0xFFEFEBE9, 0xFFBCAAA4, 0xFF4E342E}, // 19
    {0xFFF1F5F9, 0xFFCBD5E1, 0xFF334155}, // 20
};
// Row n must be the dark form of light row n, since one index serves both tables. The border
// column also supplies the accent of unknown bands.
constexpr TChipColors kDarkChips[kChipTableSize] = {
    {0xFF172554, 0xFF3B82F6, 0xFFBFDBFE}, // 0
    {0xFF1E1B4B, 0xFF6366F1, 0xFFC7D2FE}, // 1
    {0xFF2E1065, 0xFF8B5CF6, 0xFFDDD6FE}, // 2
    {0xFF3B0764, 0xFFA855F7, 0xFFE9D5FF}, // 3
    {0xFF4A044E, 0xFFD946EF, 0xFFF5D0FE}, // 4
    {0xFF500724, 0xFFEC4899, 0xFFFBCFE8}, // 5
    {0xFF4C0519, 0xFFF43F5E, 0xFFFECDD3}, // 6
    {0xFF450A0A, 0xFFEF4444, 0xFFFECACA}, // 7
    {0xFF431407, 0xFFF97316, 0xFFFED7AA}, // 8
    {0xFF451A03, 0xFFF59E0B, 0xFFFDE68A}, // 9
    {0xFF422006, 0xFFEAB308, 0xFFFEF08A}, // 10
    {0xFF1A2E05, 0xFF84CC16, 0xFFD9F99D}, // 11
    {0xFF052E16, 0xFF22C55E, 0xFFBBF7D0}, // 12
    {0xFF022C22, 0xFF10B981, 0xFFA7F3D0}, // 13
    {0xFF042F2E, 0xFF14B8A6, 0xFF99F6E4}, // 14
    {0xFF083344, 0xFF06B6D4, 0xFFA5F3FC}, // 15
    {0xFF082F49, 0xFF0EA5E9, 0xFFBAE6FD}, // 16
    {0xFF3E1508, 0xFFFF7043, 0xFFFFCCBC}, // 17
    {0xFF292524, 0xFFA8A29E, 0xFFE7E5E4}, // 18
    {0xFF2C1B17, 0xFFA1887F, 0xFFD7CCC8}, // 19
    {0xFF1E293B, 0xFF64748B, 0xFFE2E8F0}, // 20
};

// Text must already be in the case its lookup normalises to, because FindNamed compares exactly:
// an upper-case entry in kBandChips could never match.
struct TNamedIndex
{
    const char* Text;
    int Index;
};

// Lower-case band names.
constexpr TNamedIndex kBandChips[] = {
    {"2200m", 18}, {"630m", 19},  {"160m", 17}, {"80m", 1},  {"60m", 3},   {"40m", 13},   {"30m", 14},
    {"20m", 0},    {"17m", 15},   {"15m", 9},   {"12m", 8},  {"10m", 7},   {"6m", 4},     {"4m", 5},
    {"2m", 12},    {"1.25m", 16}, {"70cm", 2},  {"33cm", 6}, {"23cm", 11}, {"13cm+", 10},
};

// Accents are separate from the chip colours: 20m is 0xFF2563EB here, while its chip, row 0, has
// the border 0xFF93C5FD or 0xFF3B82F6.
struct TBandAccent
{
    const char* Band;
    TAlphaColor Color;
};

constexpr TBandAccent kBandAccents[] = {
    {"2200m", 0xFF78716C}, {"630m", 0xFF8D6E63}, {"160m", 0xFFE64A19}, {"80m", 0xFF4F46E5},  {"60m", 0xFF9333EA},
    {"40m", 0xFF059669},   {"30m", 0xFF0D9488},  {"20m", 0xFF2563EB},  {"17m", 0xFF0891B2},  {"15m", 0xFFD97706},
    {"12m", 0xFFEA580C},   {"10m", 0xFFDC2626},  {"6m", 0xFFC026D3},   {"4m", 0xFFDB2777},   {"2m", 0xFF16A34A},
    {"1.25m", 0xFF0284C7}, {"70cm", 0xFF7C3AED}, {"33cm", 0xFFE11D48}, {"23cm", 0xFF65A30D}, {"13cm+", 0xFFCA8A04},
};
constexpr TAlphaColor kOtherBandAccent = 0xFF475569;

// mStartsWith covers a whole family with one rule, so "PSK31" and "PSK63" both get 14; with
// mEquals a variant such as "JT65B" misses the "JT65" rule and is hashed.
enum TMatch : std::uint8_t
{
    mEquals,
    mStartsWith,
};

struct TModeRule
{
    const char* Text;
    TMatch Match;
    int Index;
};

// Upper-case modes; tried in this order, the first match decides.
constexpr TModeRule kModeRules[] = {
    {"CW", mEquals, 9},        {"SSB", mEquals, 16},        {"USB", mEquals, 0},
    {"LSB", mEquals, 1},       {"FT8", mEquals, 2},         {"FT4", mEquals, 4},
    {"RTTY", mEquals, 15},     {"PSK", mStartsWith, 14},    {"JS8", mStartsWith, 3},
    {"WSPR", mEquals, 11},     {"JT65", mEquals, 18},       {"JT9", mEquals, 19},
    {"MSK144", mEquals, 5},    {"FSK", mStartsWith, 6},     {"FM", mEquals, 12},
    {"AM", mEquals, 8},        {"DMR", mEquals, 17},        {"D-STAR", mEquals, 1},
    {"DSTAR", mEquals, 1},     {"C4FM", mEquals, 15},       {"YSF", mEquals, 15},
    {"BEACON", mEquals, 7},    {"SSTV", mEquals, 10},       {"VARAC", mEquals, 13},
    {"VARA", mEquals, 13},     {"FREEDV", mStartsWith, 14}, {"DIGITALVOICE", mEquals, 14},
    {"RADE", mStartsWith, 14}, {"EME", mEquals, 4},         {"DIGI", mEquals, 2},
    {"DATA", mEquals, 2},      {"DIGITAL", mEquals, 2},     {"OTHER", mEquals, kNeutralChipIndex},
};

// Upper-case source names.
constexpr TNamedIndex kSourceChips[] = {
    {"POTA", 13},   {"SOTA", 8}, {"DX CLUSTER", 1},  {"FREEDV REPORTER", 14},
    {"FREEDV", 14}, {"RBN", 15}, {"PSKREPORTER", 3},
};

// Upper-case activity types.
constexpr TNamedIndex kActivityChips[] = {
    {"CW", 9}, {"SSB", 0}, {"DIGITAL", 2}, {"FM", 14}, {"BEACON", 7}, {"OTHER", kNeutralChipIndex},
};

// Indexed by [dark][selected]; the alternate-row fill replaces Row.Fill when unselected.
constexpr TAlertRowColors kAlertRows[2][2] = {
    {{{0xFFFEE2E2, 0xFFFCA5A5, 0xFFB91C1C}, {0xFFFECACA, 0xFFDC2626, 0xFF991B1B}},
     {{0xFFFECACA, 0xFFDC2626, 0xFF7F1D1D}, {0xFFFCA5A5, 0xFFB91C1C, 0xFF7F1D1D}}},
    {{{0xFF38121B, 0xFF6B1D2B, 0xFFFF9999}, {0xFF591521, 0xFFEF4444, 0xFFFECACA}},
     {{0xFF5C1924, 0xFFF87171, 0xFFFFE4E6}, {0xFF7F1D1D, 0xFFFCA5A5, 0xFFFFFFFF}}},
};
constexpr TAlphaColor kAlertAlternateRowFill[2] = {0xFFFCE8E8, 0xFF2E0F16};

// An empty optional marks a miss because 0 is a real index ("20m" has it); callers must test the
// optional, not the number.
template <std::size_t N> std::optional<int> FindNamed(const QString& AText, const TNamedIndex (&ATable)[N])
{
    for (const TNamedIndex& e : ATable)
        if (AText == QLatin1String(e.Text))
            return e.Index;
    return std::nullopt;
}

} // namespace

TThemePalette GetThemePalette(bool AIsDark)
{
    return AIsDark ? kDarkPalette : kLightPalette;
}

void FillLightPalette(TThemePalette& APalette)
{
    APalette = kLightPalette;
}

void FillDarkPalette(TThemePalette& APalette)
{
    APalette = kDarkPalette;
}

TStatusColors GetStatusColors(bool AIsDark, TStatusKind AKind)
{
    // A value beyond skError, possible through a cast, would read past the five rows, so it is
    // shown as skReady. The enum is unsigned, so no lower bound is needed.
    const int i = AKind <= skError ? AKind : skReady;
    return AIsDark ? kDarkStatus[i] : kLightStatus[i];
}

TChipColors GetChipTableColors(bool AIsDark, int AIndex)
{
    // The one bounds check for all chip getters: -1 and 21 both become 20.
    if (AIndex < 0 || AIndex >= kChipTableSize)
        AIndex = kNeutralChipIndex;
    return AIsDark ? kDarkChips[AIndex] : kLightChips[AIndex];
}

// The multiplication wraps modulo 2^32 by the rules of unsigned arithmetic, which the hash relies
// on. Whole 16-bit units are mixed in, so beyond Latin-1 the result differs from a bytewise hash
// of the same text. An empty text skips the loop and gives 2166136261 % 18 = 7. Changing the
// constants, the prefixes or kChipHashHues recolours every unknown name.
int ChipHashIndex(const QString& AText)
{
    std::uint32_t hash = 0x811C9DC5u;
    for (const QChar c : AText) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return static_cast<int>(hash % kChipHashHues);
}

int BandChipIndex(const QString& ABand)
{
    // " 20M " becomes "20m" and gets index 0. Names must match in full: "13cm" without the plus
    // sign is not in the table and is hashed as "band:13cm".
    const QString band = LowerAscii(TrimLow(ABand));
    if (band.isEmpty() || band == QLatin1String("other"))
        return kNeutralChipIndex;
    if (const auto i = FindNamed(band, kBandChips))
        return *i;
    return ChipHashIndex(QStringLiteral("band:") + band);
}

// The only facet without a hash: a group other than HF, VHF or UHF is neutral, as is a blank one.
int BandGroupChipIndex(const QString& ABandGroup)
{
    const QString group = UpperAscii(TrimLow(ABandGroup));
    if (group == QLatin1String("HF"))
        return 0;
    if (group == QLatin1String("VHF"))
        return 12;
    if (group == QLatin1String("UHF"))
        return 3;
    return kNeutralChipIndex;
}

int ModeChipIndex(const QString& AMode)
{
    const QString mode = UpperAscii(TrimLow(AMode));
    if (mode.isEmpty())
        return kNeutralChipIndex;
    // For "PSK31" the equality rules before "PSK" fail, the prefix rule matches and 14 is
    // returned. A broad prefix placed ahead of a longer name would hide that name's own rule.
    for (const TModeRule& r : kModeRules) {
        const QLatin1String text(r.Text);
        if (r.Match == mEquals ? mode == text : mode.startsWith(text))
            return r.Index;
    }
    return ChipHashIndex(QStringLiteral("mode:") + mode);
}

int SourceChipIndex(const QString& ASource)
{
    // Only the ends are trimmed, so "DX CLUSTER" matches with exactly one blank between the words;
    // with two it is hashed.
    const QString source = UpperAscii(TrimLow(ASource));
    if (source.isEmpty())
        return kNeutralChipIndex;
    if (const auto i = FindNamed(source, kSourceChips))
        return *i;
    // "OTHER" is hashed like any unknown source (unlike mode and activity).
    return ChipHashIndex(QStringLiteral("src:") + source);
}

// Uses its own table, so a word can differ from its mode chip: "SSB" is 0 here and 16 as a mode,
// "FM" 14 against 12.
int ActivityChipIndex(const QString& AActivityType)
{
    const QString activity = UpperAscii(TrimLow(AActivityType));
    if (activity.isEmpty())
        return kNeutralChipIndex;
    if (const auto i = FindNamed(activity, kActivityChips))
        return *i;
    return ChipHashIndex(QStringLiteral("act:") + activity);
}

TChipColors GetBandChipColors(bool AIsDark, const QString& ABand)
{
    return GetChipTableColors(AIsDark, BandChipIndex(ABand));
}

TChipColors GetBandGroupChipColors(bool AIsDark, const QString& ABandGroup)
{
    return GetChipTableColors(AIsDark, BandGroupChipIndex(ABandGroup));
}

TChipColors GetModeChipColors(bool AIsDark, const QString& AMode)
{
    return GetChipTableColors(AIsDark, ModeChipIndex(AMode));
}

TChipColors GetSourceChipColors(bool AIsDark, const QString& ASource)
{
    return GetChipTableColors(AIsDark, SourceChipIndex(ASource));
}

TChipColors GetActivityChipColors(bool AIsDark, const QString& AActivityType)
{
    return GetChipTableColors(AIsDark, ActivityChipIndex(AActivityType));
}

std::optional<TChipColors> GetFacetChipColors(bool AIsDark, const QString& AColKey, const QString& AValue)
{
    // Blank values are turned away before the getters see them, since those would return the
    // neutral chip instead of nothing. "other" is not blank, so in the band column it does get the
    // neutral chip.
    const QString value = TrimLow(AValue);
    if (value.isEmpty())
        return std::nullopt;
    // The key is lower-cased but not trimmed; a key with a blank around it matches no column.
    const QString key = LowerAscii(AColKey);
    if (key == QLatin1String("band"))
        return GetBandChipColors(AIsDark, value);
    if (key == QLatin1String("band_group"))
        return GetBandGroupChipColors(AIsDark, value);
    if (key == QLatin1String("mode"))
        return GetModeChipColors(AIsDark, value);
    if (key == QLatin1String("activity_type"))
        return GetActivityChipColors(AIsDark, value);
    if (key == QLatin1String("source"))
        return GetSourceChipColors(AIsDark, value);
    return std::nullopt;
}

TAlphaColor GetBandAccentColor(const QString& ABand)
{
    const QString band = LowerAscii(TrimLow(ABand));
    if (band.isEmpty() || band == QLatin1String("other"))
        return kOtherBandAccent;
    for (const TBandAccent& a : kBandAccents)
        if (band == QLatin1String(a.Band))
            return a.Color;
    // The same prefixed text as in BandChipIndex gives an unknown band the hue of its chip. The
    // dark border is used in both themes because this function is not told the theme, and the hash
    // stays within 0..17, so no bounds check is needed.
    return kDarkChips[ChipHashIndex(QStringLiteral("band:") + band)].Border;
}

TAlertRowColors GetAlertRowColors(bool AIsDark, bool ASelected, bool AAlternateRow)
{
    // A copy is taken so that only the row fill changes for alternate rows, for example 0xFFFEE2E2
    // to 0xFFFCE8E8 in the light theme. Border, text and chip colours stay, and a selected row
    // ignores the alternation.
    TAlertRowColors colors = kAlertRows[AIsDark ? 1 : 0][ASelected ? 1 : 0];
    if (!ASelected && AAlternateRow)
        colors.Row.Fill = kAlertAlternateRowFill[AIsDark ? 1 : 0];
    return colors;
}

QString ColorToHtmlHex(TAlphaColor AColor)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // All seven places start as '#'; the loop overwrites 1 to 6 and leaves the first.
    QString text(7, QLatin1Char('#'));
    // The shifts run 20, 16, 12, 8, 4, 0, so 0xFF2563EB yields 2, 5, 6, 3, E, B and the top alpha
    // byte is never reached.
    for (int i = 0; i < 6; ++i)
        text[i + 1] = QLatin1Char(kDigits[(AColor >> (20 - 4 * i)) & 0xF]);
    return text;
}

QString ThemeModeToText(TThemeMode AMode)
{
    switch (AMode) {
    case tmLight:
        return QStringLiteral("light");
    case tmDark:
        return QStringLiteral("dark");
    // Also covers a value outside the enum, so the text is one that TextToThemeMode reads back.
    default:
        return QStringLiteral("system");
    }
}

TThemeMode TextToThemeMode(const QString& AText)
{
    const QString text = LowerAscii(TrimLow(AText));
    if (text == QLatin1String("light"))
        return tmLight;
    if (text == QLatin1String("dark"))
        return tmDark;
    // An unknown or empty setting ends here and so follows the desktop instead of failing.
    return tmSystem;
}

bool ResolveThemeIsDark(TThemeMode AMode, bool ASystemIsDark)
{
    switch (AMode) {
    case tmLight:
        return false;
    case tmDark:
        return true;
    default:
        return ASystemIsDark;
    }
}

QStringList UiFontFamilies()
{
    // Order is preference: the fallbacks count only where the families before them are not
    // installed.
    return {QString::fromLatin1(kUiFontFamily), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")};
}

QStringList MonoFontFamilies()
{
    return {QString::fromLatin1(kMonoFontFamily), QStringLiteral("DejaVu Sans Mono")};
}

} // namespace Model::Theme
