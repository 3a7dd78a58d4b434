/*
 * Turns one set of window measurements into a flat list of control bounds, remembering nothing
 * between calls. ComputeMainLayout raises the client size to its minimum, fixes the row heights,
 * splits the widths of both decks and then places the rig tab's rows from the top down, each
 * position being the sum of what lies above it. The helpers append the contents of the toolbars
 * and log cards to the same plan, in coordinates relative to their parent. The computed card
 * widths then go to LayoutRigDeck, whose plan is appended.
 */
#include "Model.MainLayout.h"

#include "Model.Numbers.h"

#include <algorithm>

namespace Model::MainLayout {

namespace {

using Model::Numbers::ClampLo;

double Round(double AValue)
{
    return double(Model::Numbers::RoundHalfEven(AValue));
}

constexpr char KRigPage[] = "tabRigControl";
constexpr char KLogPage[] = "tabContactLog";
constexpr char KToolbar[] = "recRigToolbar";
constexpr char KTopDeck[] = "lytRigTopDeck";
constexpr char KBottomDeck[] = "lytRigBottomDeck";
constexpr char KPanCard[] = "pnlRigPanadapterCard";
constexpr char KPanToolbar[] = "recPanToolbar";
constexpr char KPanStrip[] = "recPanAdapterCfg";
constexpr char KPanCanvas[] = "pnlPanCanvas";
constexpr char KActivityCard[] = "pnlRigActivityCard";
constexpr char KEntryCard[] = "recLogEntryCard";
constexpr char KGridCard[] = "pnlLogGridCard";
constexpr char KGridToolbar[] = "recLogGridToolbar";

// Left margin of the rig tab's cards; the same on the right.
constexpr int KSideMargin = 12;
// Gap between the cards of a deck (the top deck's two splitters stand in theirs).
constexpr int KTopDeckGap = 8;
constexpr int KBottomDeckGap = 6;
constexpr int KPanSplitterHeight = 6;
// The offsets in LayoutPanRow are fixed for rows of 36 px, so a change to this height or the
// toolbar's needs new offsets there.
constexpr int KPanStripHeight = 36;
constexpr int KPanToolbarHeight = 36;
constexpr int KActivityHeaderHeight = 32;

// How a toolbar entry sits in its row.
enum TEntryKind
{
    ekControl, // the row's height
    ekLabel,   // shorter, a few pixels lower
    ekCheck,   // check box height
};

struct TToolbarEntry
{
    const char* Name;
    double NarrowWidth;
    double WideWidth;
    TEntryKind Kind;
    double Advance; // added instead of the gap; 0: the gap
};

// ---- rig toolbar --------------------------------------------------------------

void LayoutRigToolbar(TLayoutPlan& APlan, int W, int ToolbarHeight, bool ANarrow)
{
    // Centres the 30 px controls: a 42 px toolbar gives y = 6, a 50 px one gives 10.
    const double y = Round((ToolbarHeight - 30) * 0.5);
    const double gap = ANarrow ? 4 : 6;
    double x = ANarrow ? 8 : 10;
    struct TRigEntry
    {
        const char* Name;
        double Narrow, Wide;
        int Kind; // 0 control, 1 label hidden when narrow (fixed advance), 2 check box, 3 last
        double LabelAdvance;
    };
    // The row has little width to spare. Narrow, it ends at 866 while the pill starts at 876 in
    // the smallest window of 996; wide, it ends at 1140 while the pill starts at 1152 at a width
    // of 1300. A wider entry eats into those 10 or 12 px.
    static const TRigEntry KEntries[] = {
        {"cmbRigEngine", 64, 84, 0, 0},      {"lblRigEngine", 40, 40, 1, 42}, {"cmbRigModel", 120, 166, 0, 0},
        {"lblRigPoll", 30, 30, 1, 32},       {"cmbRigPort", 72, 86, 0, 0},    {"btnRigScanPorts", 42, 48, 0, 0},
        {"cmbRigBaud", 72, 84, 0, 0},        {"cmbRigLines", 92, 114, 0, 0},  {"cmbRigPollRate", 70, 82, 0, 0},
        {"chkRigExtMeters", 68, 78, 2, 0},   {"btnRigConnect", 74, 86, 0, 0}, {"btnRigSyncToLog", 68, 82, 0, 0},
        {"btnRigAudioBridge", 76, 86, 3, 0},
    };
    for (const TRigEntry& e : KEntries) {
        const double width = ANarrow ? e.Narrow : e.Wide;
        switch (e.Kind) {
        case 1:
            // A hidden label takes no room: x stays put and the next control moves into its place.
            // Restyle finds no earlier entry for the label, so it adds one without bounds that
            // carries the visibility.
            if (ANarrow) {
                APlan.Restyle(e.Name, KToolbar).Visible = false;
            } else {
                APlan.Place(e.Name, KToolbar, x, y + 4, width, 22).Visible = true;
                x += e.LabelAdvance;
            }
            break;
        case 2:
            APlan.Place(e.Name, KToolbar, x, y + 3, width, 24);
            x += width + gap;
            break;
        case 3:
            APlan.Place(e.Name, KToolbar, x, y, width, 30);
            break;
        default:
            APlan.Place(e.Name, KToolbar, x, y, width, 30);
            x += width + gap;
            break;
        }
    }
    // The status pill stands at the right end with the row's margins.
    const double pill = ANarrow ? 112 : 138;
    APlan.Place("recRigStatusPill", KToolbar, W - (ANarrow ? 8 : 10) - pill, y, pill, ToolbarHeight - 2 * y);
}

// ---- panadapter toolbar and settings strip -------------------------------------

void LayoutPanRow(TLayoutPlan& APlan, const char* AParent, const TToolbarEntry* AEntries, int ACount, bool ACompact)
{
    const double gap = ACompact ? 3 : 4;
    double x = 6;
    for (int i = 0; i < ACount; ++i) {
        const TToolbarEntry& e = AEntries[i];
        const double width = ACompact ? e.NarrowWidth : e.WideWidth;
        // The three kinds share a centre line at y = 18, the middle of the row: 8 + 20 / 2, 6 + 24
        // / 2 and 4 + 28 / 2.
        const double y = e.Kind == ekLabel ? 8 : e.Kind == ekCheck ? 6 : 4;
        const double h = e.Kind == ekLabel ? 20 : e.Kind == ekCheck ? 24 : 28;
        APlan.Place(e.Name, AParent, x, y, width, h);
        x += width + (e.Advance > 0 ? e.Advance : gap);
    }
}

void LayoutPanToolbar(TLayoutPlan& APlan, bool ACompact)
{
    // Compact, the row ends at 932, inside the 972 px card of the smallest window. Roomy, it ends
    // at 1144, inside the 1196 px card at a width of 1220, where that form begins.
    static const TToolbarEntry KEntries[] = {
        {"lblPanTitle", 32, 60, ekLabel, 0},      {"cmbPanDevice", 108, 142, ekControl, 0},
        {"btnPanScan", 36, 40, ekControl, 0},     {"btnPanStart", 62, 70, ekControl, 0},
        {"cmbPanSpan", 76, 90, ekControl, 0},     {"cmbPanAnt", 64, 78, ekControl, 0},
        {"cmbPanGain", 74, 90, ekControl, 0},     {"cmbPanRef", 64, 78, ekControl, 0},
        {"cmbPanPalette", 90, 110, ekControl, 0}, {"pnlPanSens", 84, 106, ekControl, 0},
        {"chkPanTrack", 50, 56, ekCheck, 2},      {"chkPanPeaks", 50, 56, ekCheck, 0},
        {"btnPanCfg", 50, 56, ekControl, 0},      {"btnPanExpand", 48, 56, ekControl, 0},
    };
    LayoutPanRow(APlan, KPanToolbar, KEntries, int(std::size(KEntries)), ACompact);
}

// The edits keep their full width on the compact strip too: "125.000000" and an
// endpoint such as "127.0.0.1:41234" show whole (the strip has room to spare).
void LayoutPanAdapterStrip(TLayoutPlan& APlan, bool ACompact)
{
    static const TToolbarEntry KEntries[] = {
        {"lblPanFreqMode", 50, 58, ekLabel, 0},   {"cmbPanFreqMode", 128, 152, ekControl, 0},
        {"lblPanFreqVal", 60, 70, ekLabel, 0},    {"edtPanFreqMHz", 86, 86, ekControl, 0},
        {"lblPanPpm", 32, 32, ekLabel, 2},        {"edtPanPpm", 44, 44, ekControl, 0},
        {"chkPanSwapIq", 68, 74, ekCheck, 2},     {"chkPanBiasTee", 62, 68, ekCheck, 0},
        {"lblPanNetHost", 52, 60, ekLabel, 2},    {"edtPanNetHost", 140, 150, ekControl, 0},
        {"chkPanProbeHl2", 74, 82, ekCheck, 2},   {"chkPanProbeSoapy", 62, 68, ekCheck, 0},
        {"btnPanApplyCfg", 52, 62, ekControl, 0},
    };
    LayoutPanRow(APlan, KPanStrip, KEntries, int(std::size(KEntries)), ACompact);
}

// ---- Contact Log entry card ------------------------------------------------------

void LayoutLogEntryCard(TLayoutPlan& APlan, int W)
{
    const double E = std::max(940, W - 48);
    // Horizontal scale for a field table whose right edge is at 1082. From W = 1140 on, s is 1 and
    // further width stays free on the right. At W = 996 it is 924 / 1068, about 0.865, which
    // brings the right edge to about 936 in a 948 px card.
    const double s = std::min(1.0, (E - 24) / 1068);
    APlan.Place(KEntryCard, KLogPage, 24, 16, E, 222);
    APlan.Place("lblLogEntryTitle", KEntryCard, 16, 8, E - 32, 22);
    struct TField
    {
        const char* Name;
        double X, Y, W, H;
        bool ScaledWidth;
    };
    static const TField KFields[] = {
        {"lblLogCallsign", 16, 34, 130, 18, true},      {"edtLogCallsign", 16, 52, 132, 32, true},
        {"btnLogLookup", 154, 52, 84, 32, true},        {"aniLogLoading", 244, 56, 22, 22, false},
        {"lblLogUtcTime", 278, 34, 146, 18, true},      {"edtLogUtcTime", 278, 52, 146, 32, true},
        {"btnLogNowUtc", 430, 52, 58, 32, true},        {"lblLogFreq", 502, 34, 110, 18, true},
        {"edtLogFreq", 502, 52, 112, 32, true},         {"lblLogBand", 626, 34, 92, 18, true},
        {"cmbLogBand", 626, 52, 94, 32, true},          {"lblLogMode", 732, 34, 100, 18, true},
        {"cmbLogMode", 732, 52, 104, 32, true},         {"lblLogRstSent", 848, 34, 68, 18, true},
        {"edtLogRstSent", 848, 52, 68, 32, true},       {"lblLogRstRcvd", 926, 34, 68, 18, true},
        {"edtLogRstRcvd", 926, 52, 68, 32, true},       {"lblLogPower", 1004, 34, 76, 18, true},
        {"edtLogPower", 1004, 52, 78, 32, true},        {"lblLogName", 16, 94, 240, 18, true},
        {"edtLogName", 16, 112, 248, 32, true},         {"lblLogLocation", 276, 94, 300, 18, true},
        {"edtLogLocation", 276, 112, 308, 32, true},    {"lblLogCountry", 596, 94, 170, 18, true},
        {"edtLogCountry", 596, 112, 176, 32, true},     {"lblLogGrid", 784, 94, 110, 18, true},
        {"edtLogGrid", 784, 112, 112, 32, true},        {"lblLogActivityRef", 908, 94, 170, 18, true},
        {"edtLogActivityRef", 908, 112, 174, 32, true}, {"lblLogNotes", 16, 154, 220, 18, true},
        {"edtLogNotes", 16, 172, 548, 34, true},        {"btnLogPullRig", 576, 172, 120, 34, true},
        {"btnLogSave", 706, 172, 136, 34, true},        {"btnLogNew", 852, 172, 112, 34, true},
        {"btnLogDelete", 974, 172, 108, 34, true},
    };
    for (const TField& f : KFields)
        APlan.Place(f.Name, KEntryCard, s * f.X, f.Y, f.ScaledWidth ? s * f.W : f.W, f.H);
    // Comes after the loop so that Restyle finds the placed button. s is below 0.92 for windows up
    // to 1054 wide.
    APlan.Restyle("btnLogPullRig", KEntryCard).FontSize = s < 0.92 ? 11 : 12;
}

// ---- Contact Log status bar and grid card ----------------------------------------

// Under the entry card: the status bar, then the grid card down to the page's
// bottom margin.
void LayoutLogGridCard(TLayoutPlan& APlan, int W, int APageHeight)
{
    const double E = std::max(940, W - 48);
    APlan.Place("recLogStatus", KLogPage, 24, 246, E, 30);
    constexpr int KGridTop = 286;
    // With a 600 px page the card is 302 high. On a page under 438 px it stays at 140 and runs
    // past the 12 px bottom margin.
    const double h = std::max(140, APageHeight - KGridTop - 12);
    APlan.Place(KGridCard, KLogPage, 24, KGridTop, E, h);
    APlan.Place(KGridToolbar, KGridCard, 1, 1, E - 2, 46);
    constexpr double KExportW = 132, KSearchW = 300;
    // The search field and the export button are measured from the right edge, and the count label
    // takes what remains. With E = 948 the label covers 15 to 474 and the search field starts at
    // 489.
    APlan.Place("lblLogCount", KGridToolbar, 15, 11, std::max(160.0, E - 2 - 15 - KExportW - KSearchW - 40), 24);
    APlan.Place("edtLogSearch", KGridToolbar, E - 2 - 15 - KExportW - 10 - KSearchW, 7, KSearchW, 32);
    APlan.Place("btnLogExportAdif", KGridToolbar, E - 2 - 15 - KExportW, 7, KExportW, 32);
    APlan.Place("gridContactLog", KGridCard, 8, 50, E - 16, h - 58);
}

} // namespace

TMainLayout ComputeMainLayout(const TMainLayoutInput& AInput)
{
    TMainLayout out;
    TLayoutPlan& plan = out.Plan;
    const int W = std::max(KLayoutMinWidth, AInput.ClientWidth);
    const int H = std::max(KLayoutMinHeight, AInput.ClientHeight);
    out.LayoutWidth = W;
    out.LayoutHeight = H;

    // Banner texts.
    if (AInput.SubtitleBounds) {
        // Position and height are taken over as passed in; the width leaves 544 px free on the
        // right, so W = 1200 and x = 100 give 556.
        const QRect r = *AInput.SubtitleBounds;
        plan.Place("lblAppSubtitle", "recAppBanner", r.x(), r.y(), std::max(120, W - r.x() - 544), r.height());
    }
    if (AInput.WarnTextBounds) {
        const QRect r = *AInput.WarnTextBounds;
        plan.Place("lblStationWarnText", "recStationWarnBanner", r.x(), r.y(), std::max(180, W - 450), r.height());
    }

    // Vertical budget.
    const int banner = AInput.WarnBannerVisible ? AInput.WarnBannerHeight : 0;
    // The smallest height of 724 gives 600 without the banner, and a visible banner of 40 px
    // lowers that to 560. Without a banner the short form applies below a height of 824.
    const int U = std::max(460, H - KChromeHeight - banner);
    const bool isShort = U < 700;
    out.UsableHeight = U;
    out.Short = isShort;

    const int toolbarH = isShort ? 42 : 50;
    const int deckMargin = isShort ? 4 : 6;
    const int deckH = isShort ? 196 : 220;

    // Starting from the caller's rows carries an expanded panadapter through: all four values then
    // reach out.Rows unchanged, and SavedPanHeight stays empty.
    TRigRows rows = AInput.CurrentRows;
    if (!AInput.PanExpanded) {
        const int strip = AInput.AdapterStripVisible ? KPanStripHeight : 0;
        if (AInput.PanHeightRatio >= 0.14) {
            const double reserve = isShort ? 250 : 310;
            // U is at least 460, so upper is at least 210 and cannot fall below the lower bound of
            // 120. With U = 800 and a ratio of 0.3 the card gets 240.
            const double upper = std::max(140.0, Round(U - reserve));
            rows.PanCardHeight = int(ClampLo(Round(U * AInput.PanHeightRatio), 120.0, upper));
        } else {
            // Also taken for the default ratio of -1. The strip is added after clamping, so
            // opening it does not shrink the canvas: with U = 600 the card is 127, or 163 with the
            // strip, and the canvas is 85 both times.
            const double base =
                isShort ? ClampLo(Round(U * 0.212), 124.0, 170.0) : ClampLo(Round(U * 0.265), 185.0, 232.0);
            rows.PanCardHeight = int(base) + strip;
        }
        out.SavedPanHeight = rows.PanCardHeight - strip;
        rows.MetersBottomMargin = isShort ? 4 : 6;
        rows.MetersHeight =
            int(isShort ? ClampLo(Round(U * 0.168), 98.0, 134.0) : ClampLo(Round(U * 0.195), 140.0, 164.0));
        rows.BottomDeckMargin = isShort ? 5 : 8;
    }
    out.Rows = rows;

    // Widths of both decks.
    const int T = std::max(968, W - 24);
    const double inner = T - 16;
    // The left card is limited first, leaving 640 px for the other two, then the keypad, leaving
    // 310 px for the log card, which takes the remainder. At W = 1600 the default ratios give 515,
    // 476 and 569.
    const double g = ClampLo(Round(inner * AInput.TopLeftRatio), 260.0, Round(inner - 640));
    // The bounds can cross in a small window: at W = 996 with g = 315 the upper one is 331, below
    // the lower 338, so the result rests on how ClampLo orders them.
    const double k = ClampLo(Round(inner * AInput.TopRightRatio), 338.0, Round(inner - g - 310));
    const double logW = inner - g - k;
    const double B = T - 12;
    // Solar gets the remainder, so rounding cannot leave a gap or an overlap: at T = 1576 the
    // cards are 313, 313 and 938, which with two gaps of 6 make 1576 again.
    const double a = Round(B * 0.6);
    const double c = Round((B - a) * 0.5);
    const double solarW = B - c - a;

    // Rows of the rig tab, top to bottom.
    out.NarrowToolbar = W < 1300;
    plan.Place(KToolbar, KRigPage, 0, 0, W, toolbarH);
    LayoutRigToolbar(plan, W, toolbarH, out.NarrowToolbar);

    const int deckY = toolbarH + deckMargin;
    plan.Place(KTopDeck, KRigPage, KSideMargin, deckY, T, deckH);
    plan.Place("pnlRigGlassDisplay", KTopDeck, 0, 0, g, deckH);
    // Place would widen this 8 px splitter to its 16 px minimum and cover part of the log card.
    // The cast loses nothing, as g is already a whole number.
    plan.PlaceExact("splitterRigTopLeft", KTopDeck, QRect(int(g), 0, KTopDeckGap, deckH));
    plan.Place("pnlRigLogCard", KTopDeck, g + KTopDeckGap, 0, logW, deckH);
    plan.PlaceExact("splitterRigTopRight", KTopDeck, QRect(int(g + KTopDeckGap + logW), 0, KTopDeckGap, deckH));
    plan.Place("pnlRigKeypad", KTopDeck, T - k, 0, k, deckH);

    const int panY = deckY + deckH + deckMargin;
    out.CompactPanToolbar = W < 1220;
    plan.Place(KPanCard, KRigPage, KSideMargin, panY, T, rows.PanCardHeight);
    plan.Place(KPanToolbar, KPanCard, 0, 0, T, KPanToolbarHeight);
    LayoutPanToolbar(plan, out.CompactPanToolbar);
    // The strip gets its bounds even while it is not showing; the canvas position below is what
    // depends on AdapterStripVisible.
    plan.Place(KPanStrip, KPanCard, 0, KPanToolbarHeight, T, KPanStripHeight);
    LayoutPanAdapterStrip(plan, out.CompactPanToolbar);
    const int canvasY = KPanToolbarHeight + (AInput.AdapterStripVisible ? KPanStripHeight : 0);
    const int canvasW = T - 12;
    plan.Place(KPanCanvas, KPanCard, 6, canvasY, canvasW, rows.PanCardHeight - canvasY - 6);
    // Wide enough for "Disconnected (Follows Rig)" with the fallback fonts; right-aligned.
    const double statusW = out.CompactPanToolbar ? 176 : 200;
    plan.Place("lblPanStatus", KPanCanvas, canvasW - statusW - 8, 6, statusW, 20);

    const int splitterY = panY + rows.PanCardHeight;
    plan.PlaceExact("splitterRigPan", KRigPage, QRect(KSideMargin, splitterY, T, KPanSplitterHeight));
    const int metersY = splitterY + KPanSplitterHeight;
    plan.Place("pnlRigMetersCard", KRigPage, KSideMargin, metersY, T, rows.MetersHeight);

    const int bottomY = metersY + rows.MetersHeight + rows.MetersBottomMargin;
    const int pageH = AInput.RigPageHeight > 0 ? AInput.RigPageHeight : U;
    // With U = 800, the default ratio and no strip, the rows above end at 662 and the deck gets
    // 130. When they leave too little, the deck stays at 12 px and can run past the page.
    const int bottomH = std::max(12, pageH - bottomY - rows.BottomDeckMargin);
    plan.Place(KBottomDeck, KRigPage, KSideMargin, bottomY, T, bottomH);
    plan.Place("pnlRigChartCard", KBottomDeck, 0, 0, c, bottomH);
    plan.Place("pnlRigSolarCard", KBottomDeck, c + KBottomDeckGap, 0, solarW, bottomH);
    plan.Place(KActivityCard, KBottomDeck, T - a, 0, a, bottomH);
    plan.Place("recRigActivityHdr", KActivityCard, 0, 0, a, KActivityHeaderHeight);
    plan.Place("gridRigActivity", KActivityCard, 8, KActivityHeaderHeight + 2, a - 16,
               bottomH - KActivityHeaderHeight - 10);

    // The controls inside the cards. The log card is laid out for its own width.
    out.Deck = {logW, double(deckH), k, std::max(180.0, solarW), a, g};
    plan.Append(Model::RigDeckLayout::LayoutRigDeck(out.Deck));

    LayoutLogEntryCard(plan, W);
    LayoutLogGridCard(plan, W, pageH);
    return out;
}

} // namespace Model::MainLayout
