#include "Model.Theme.h"

#include "Support.QtPrinters.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Model::Theme;

namespace {

// Every colour field in declaration order, to walk a palette.
const TAlphaColor* Colours(const TThemePalette& APalette)
{
    return &APalette.HeaderBackground;
}

} // namespace

TEST(ThemePalette, LightAndDarkSetsInTheirOrder)
{
    const TThemePalette light = GetThemePalette(false);
    const TThemePalette dark = GetThemePalette(true);
    EXPECT_FALSE(light.IsDark);
    EXPECT_TRUE(dark.IsDark);
    EXPECT_EQ(light.PrimaryButtonFill, 0xFF2563EBu);
    EXPECT_EQ(dark.PrimaryButtonFill, light.PrimaryButtonFill);

    // First, last and a few in between by position, so a field moved in the
    // record (windows index into it) is caught, not only a wrong value.
    const struct
    {
        int Position; // 1-based, as the colours are numbered
        TAlphaColor Light;
        TAlphaColor Dark;
    } cases[] = {
        {1, 0xFFFFFFFF, 0xFF0F172A},  {5, 0xFFF8FAFC, 0xFF0D1424},  {6, 0xFFF1F5F9, 0xFF090E1A},
        {9, 0xFFFFFFFF, 0xFF131C2E},  {11, 0xFFE2E8F0, 0xFF1F2D42}, {20, 0xFF2563EB, 0xFF60A5FA},
        {25, 0xFF94A3B8, 0xFF475569}, {31, 0xFFB91C1C, 0xFFFCA5A5}, {34, 0xFF94A3B8, 0xFF64748B},
        {37, 0xFF1D4ED8, 0xFFBFDBFE}, {40, 0xFF334155, 0xFFE2E8F0}, {43, 0xFF7C3AED, 0xFFD8B4FE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Colours(light)[c.Position - 1], c.Light) << "colour " << c.Position;
        EXPECT_EQ(Colours(dark)[c.Position - 1], c.Dark) << "colour " << c.Position;
    }
    EXPECT_EQ(light.BandGroupUhfColor, Colours(light)[42]);

    TThemePalette filled;
    FillDarkPalette(filled);
    EXPECT_EQ(0, std::memcmp(&filled, &dark, sizeof dark));
    FillLightPalette(filled);
    EXPECT_EQ(0, std::memcmp(&filled, &light, sizeof light));
    // Every colour of both sets is opaque.
    for (int i = 0; i < 43; ++i) {
        EXPECT_EQ(Colours(light)[i] >> 24, 0xFFu) << i;
        EXPECT_EQ(Colours(dark)[i] >> 24, 0xFFu) << i;
    }
}

TEST(ThemePalette, StatusColoursOfEveryKind)
{
    const struct
    {
        TStatusKind Kind;
        TStatusColors Light;
        TStatusColors Dark;
    } cases[] = {
        {skReady, {0xFFF8FAFC, 0xFFE2E8F0, 0xFF1E293B}, {0xFF131C2E, 0xFF263449, 0xFFE2E8F0}},
        {skInfo, {0xFFEFF6FF, 0xFF93C5FD, 0xFF1E40AF}, {0xFF172554, 0xFF3B82F6, 0xFFDBEAFE}},
        {skSuccess, {0xFFF0FDF4, 0xFF86EFAC, 0xFF166534}, {0xFF052E16, 0xFF22C55E, 0xFFDCFCE7}},
        {skWarning, {0xFFFFFBEB, 0xFFFCD34D, 0xFF92400E}, {0xFF451A03, 0xFFF59E0B, 0xFFFEF3C7}},
        {skError, {0xFFFEF2F2, 0xFFFCA5A5, 0xFF991B1B}, {0xFF450A0A, 0xFFEF4444, 0xFFFEE2E2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetStatusColors(false, c.Kind), c.Light) << int(c.Kind);
        EXPECT_EQ(GetStatusColors(true, c.Kind), c.Dark) << int(c.Kind);
    }
}

TEST(ThemeChips, HashIsFnv1aOverUtf16Units)
{
    EXPECT_EQ(ChipHashIndex(QString()), 7);
    EXPECT_EQ(ChipHashIndex(QStringLiteral("band:11m")), 11);
    EXPECT_EQ(ChipHashIndex(QStringLiteral("mode:OLIVIA")), 6);
    // Non-ASCII text: the whole 16-bit unit goes into the hash, not its UTF-8 bytes.
    // FNV-1a of the single unit U+00C4: (0x811C9DC5 ^ 0xC4) * 16777619 mod 2^32 mod 18.
    const std::uint32_t expected = ((0x811C9DC5u ^ 0xC4u) * 16777619u) % 18u;
    EXPECT_EQ(ChipHashIndex(QString(QChar(0x00C4))), int(expected));
    for (const char* s : {"a", "zz", "band:99m", "mode:X", "src:Y", "act:Z"}) {
        const int i = ChipHashIndex(QString::fromLatin1(s));
        EXPECT_GE(i, 0);
        EXPECT_LT(i, 18) << s; // greys and the neutral chip never come from the hash
    }
}

TEST(ThemeChips, FacetIndexes)
{
    const struct
    {
        int (*Facet)(const QString&);
        const char* Value;
        int Index;
    } cases[] = {
        {BandChipIndex, " 20M ", 0},
        {BandChipIndex, "13cm+", 10},
        {BandChipIndex, "2200m", 18},
        {BandChipIndex, "11m", 11}, // hash of "band:11m"
        {BandChipIndex, "Other", 20},
        {BandChipIndex, "", 20},
        {BandGroupChipIndex, "hf", 0},
        {BandGroupChipIndex, "VHF", 12},
        {BandGroupChipIndex, "UHF", 3},
        {BandGroupChipIndex, "SHF", 20}, // never hashed
        {ModeChipIndex, "OLIVIA", 6},
        {ModeChipIndex, "PSK31", 14},
        {ModeChipIndex, "FT4", 4},
        {ModeChipIndex, "RTTY", 15},
        {ModeChipIndex, "js8call", 3},
        {ModeChipIndex, "FSK441", 6},
        {ModeChipIndex, "FREEDV-700D", 14},
        {ModeChipIndex, "DIGITALVOICE", 14},
        {ModeChipIndex, "RADEV1", 14},
        {ModeChipIndex, "dstar", 1},
        {ModeChipIndex, "YSF", 15},
        {ModeChipIndex, "VARA", 13},
        {ModeChipIndex, "DIGITAL", 2},
        {ModeChipIndex, "OTHER", 20},
        {ModeChipIndex, "  ", 20},
        {SourceChipIndex, "pota", 13},
        {SourceChipIndex, "FreeDV Reporter", 14},
        {SourceChipIndex, "DX Cluster", 1},
        {SourceChipIndex, "OTHER", ChipHashIndex(QStringLiteral("src:OTHER"))},
        {SourceChipIndex, "", 20},
        {ActivityChipIndex, "Digital", 2},
        {ActivityChipIndex, "FM", 14},
        {ActivityChipIndex, "OTHER", 20},
        {ActivityChipIndex, "Contest", ChipHashIndex(QStringLiteral("act:CONTEST"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Facet(QString::fromLatin1(c.Value)), c.Index) << c.Value;

    EXPECT_EQ(GetModeChipColors(true, QStringLiteral("FT8")), GetChipTableColors(true, 2));
    EXPECT_EQ(GetBandChipColors(false, QStringLiteral("20m")), (TChipColors{0xFFDBEAFE, 0xFF93C5FD, 0xFF1E40AF}));
    EXPECT_EQ(GetChipTableColors(true, 20), (TChipColors{0xFF1E293B, 0xFF64748B, 0xFFE2E8F0}));
    EXPECT_EQ(GetChipTableColors(false, 17), (TChipColors{0xFFFFEFE6, 0xFFFFAB91, 0xFF9A3412}));
}

TEST(ThemeChips, FacetDispatchByColumnKey)
{
    const auto band = GetFacetChipColors(false, QStringLiteral("BAND"), QStringLiteral("20m"));
    ASSERT_TRUE(band.has_value());
    EXPECT_EQ(*band, GetBandChipColors(false, QStringLiteral("20m")));
    EXPECT_EQ(GetFacetChipColors(true, QStringLiteral("Activity_Type"), QStringLiteral("CW")),
              GetActivityChipColors(true, QStringLiteral("CW")));
    EXPECT_EQ(GetFacetChipColors(true, QStringLiteral("band_group"), QStringLiteral("VHF")),
              GetChipTableColors(true, 12));
    EXPECT_EQ(GetFacetChipColors(true, QStringLiteral("source"), QStringLiteral("SOTA")), GetChipTableColors(true, 8));
    EXPECT_FALSE(GetFacetChipColors(false, QStringLiteral("callsign"), QStringLiteral("K1ABC")).has_value());
    EXPECT_FALSE(GetFacetChipColors(false, QStringLiteral("mode"), QStringLiteral("   ")).has_value());
}

TEST(ThemeChips, BandAccents)
{
    EXPECT_EQ(GetBandAccentColor(QStringLiteral(" 20M ")), 0xFF2563EBu);
    EXPECT_EQ(GetBandAccentColor(QStringLiteral("13cm+")), 0xFFCA8A04u);
    EXPECT_EQ(GetBandAccentColor(QStringLiteral("11m")), 0xFF84CC16u); // dark border of hashed chip 11
    EXPECT_EQ(GetBandAccentColor(QStringLiteral("other")), 0xFF475569u);
    EXPECT_EQ(GetBandAccentColor(QString()), 0xFF475569u);
}

TEST(ThemeChips, AlertRows)
{
    using R = TAlertRowColors;
    EXPECT_EQ(GetAlertRowColors(false, false, false),
              (R{{0xFFFEE2E2, 0xFFFCA5A5, 0xFFB91C1C}, {0xFFFECACA, 0xFFDC2626, 0xFF991B1B}}));
    EXPECT_EQ(GetAlertRowColors(false, false, true).Row.Fill, 0xFFFCE8E8u);
    EXPECT_EQ(GetAlertRowColors(false, true, true),
              (R{{0xFFFECACA, 0xFFDC2626, 0xFF7F1D1D}, {0xFFFCA5A5, 0xFFB91C1C, 0xFF7F1D1D}}));
    EXPECT_EQ(GetAlertRowColors(true, false, true),
              (R{{0xFF2E0F16, 0xFF6B1D2B, 0xFFFF9999}, {0xFF591521, 0xFFEF4444, 0xFFFECACA}}));
    EXPECT_EQ(GetAlertRowColors(true, true, false),
              (R{{0xFF5C1924, 0xFFF87171, 0xFFFFE4E6}, {0xFF7F1D1D, 0xFFFCA5A5, 0xFFFFFFFF}}));
}

TEST(ThemeTexts, HtmlHexAndThemeModes)
{
    EXPECT_EQ(ColorToHtmlHex(0xFF1D4ED8), QStringLiteral("#1D4ED8"));
    EXPECT_EQ(ColorToHtmlHex(0x33ABCDEF), QStringLiteral("#ABCDEF")); // 80 % transparent: channels only
    EXPECT_EQ(ColorToHtmlHex(0x00000000), QStringLiteral("#000000"));

    EXPECT_EQ(ThemeModeToText(tmLight), QStringLiteral("light"));
    EXPECT_EQ(ThemeModeToText(tmDark), QStringLiteral("dark"));
    EXPECT_EQ(ThemeModeToText(tmSystem), QStringLiteral("system"));
    const struct
    {
        const char* Text;
        TThemeMode Mode;
    } texts[] = {{" Dark ", tmDark}, {"LIGHT", tmLight},  {"system", tmSystem},
                 {"", tmSystem},     {"night", tmSystem}, {"auto", tmSystem}};
    for (const auto& t : texts)
        EXPECT_EQ(TextToThemeMode(QString::fromLatin1(t.Text)), t.Mode) << t.Text;
    for (const TThemeMode m : {tmSystem, tmLight, tmDark})
        EXPECT_EQ(TextToThemeMode(ThemeModeToText(m)), m);

    EXPECT_FALSE(ResolveThemeIsDark(tmLight, true));
    EXPECT_TRUE(ResolveThemeIsDark(tmDark, false));
    EXPECT_TRUE(ResolveThemeIsDark(tmSystem, true));
    EXPECT_FALSE(ResolveThemeIsDark(tmSystem, false));
}
