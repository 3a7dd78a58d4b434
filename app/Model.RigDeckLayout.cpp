/*
 * Computes the bounds, some texts and the font sizes of controls inside the rig tab's cards, in
 * coordinates relative to each card. LayoutRigDeck runs one function per card on a fresh plan;
 * each turns its card's width, and for the log card and keypad also the deck height, into sizes
 * through breakpoints and clamped shares. The plan is a growing list: Place and PlaceExact add an
 * entry, while Restyle and Find search from the newest back. A control therefore has to be placed
 * before it is restyled, or the change lands in an entry without bounds.
 */
#include "Model.RigDeckLayout.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <numeric>

namespace Model::RigDeckLayout {

namespace {

using Model::Numbers::ClampLo;

double Round(double AValue)
{
    return double(Model::Numbers::RoundHalfEven(AValue));
}

// Fields of one row, left to right from AX with a gap after each but the last.
// When the widths and gaps need more than AAvailable, the widths shrink in
// proportion (the gaps stay) so the row ends at AX + AAvailable.
struct TRowField
{
    const char* Label; // null: a control without a caption
    const char* Control;
    double Width;
};

void FitRow(std::vector<TRowField>& AFields, double AGaps, double AAvailable)
{
    double sum = 0;
    for (const TRowField& f : AFields)
        sum += f.Width;
    // A sum of 0 leaves here too, before it can become a divisor.
    if (sum <= 0 || sum + AGaps <= AAvailable)
        return;
    // Widths of 100, 200 and 100 with gaps of 10 in 210 px give a scale of 200 / 400 and become
    // 50, 100 and 50. The max keeps the scale from going negative when the gaps alone exceed the
    // space.
    const double scale = std::max(0.0, AAvailable - AGaps) / sum;
    for (TRowField& f : AFields)
        f.Width *= scale;
}

} // namespace

// Each value is rounded on its own, so a control at 10.4 that is 10.4 wide ends at 20 while a
// neighbour at 20.8 starts at 21. Zero or negative sizes come out as 16 x 12. Finish with the
// returned reference before placing another control, as the callers here do, since adding entries
// may move the older ones.
TPlacedControl& TLayoutPlan::Place(const char* AName, const char* AParent, double AX, double AY, double AW, double AH)
{
    TPlacedControl& c = FControls.emplace_back();
    c.Name = AName;
    c.Parent = AParent;
    c.Bounds = QRect(int(Round(AX)), int(Round(AY)), int(std::max(16.0, Round(AW))), int(std::max(12.0, Round(AH))));
    return c;
}

// Takes the bounds without rounding or a minimum size, as thin splitters need.
TPlacedControl& TLayoutPlan::PlaceExact(const char* AName, const char* AParent, const QRect& ABounds)
{
    TPlacedControl& c = FControls.emplace_back();
    c.Name = AName;
    c.Parent = AParent;
    c.Bounds = ABounds;
    return c;
}

// Names are compared by their characters, not their addresses. AParent matters when no entry has
// the name yet; the new entry then carries the two names and whatever the caller sets.
TPlacedControl& TLayoutPlan::Restyle(const char* AName, const char* AParent)
{
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
        if (std::string_view(AName) == it->Name)
            return *it;
    TPlacedControl& c = FControls.emplace_back();
    c.Name = AName;
    c.Parent = AParent;
    return c;
}

// Gives the latest entry of that name, or null when there is none. The pointer leads into the
// plan, so do not keep it across later additions.
const TPlacedControl* TLayoutPlan::Find(std::string_view AName) const
{
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
        if (AName == it->Name)
            return &*it;
    return nullptr;
}

void TLayoutPlan::Append(const TLayoutPlan& AOther)
{
    FControls.insert(FControls.end(), AOther.FControls.begin(), AOther.FControls.end());
}

namespace {

// These must match the names under which ComputeMainLayout places the cards, since they are
// spelled out there again.
constexpr char KGlass[] = "pnlRigGlassDisplay";
constexpr char KLog[] = "pnlRigLogCard";
constexpr char KKeypad[] = "pnlRigKeypad";
constexpr char KSolar[] = "pnlRigSolarCard";
constexpr char KActivityHdr[] = "recRigActivityHdr";

void LayoutGlassButtons(TLayoutPlan& APlan, double G)
{
    const bool compact = G < 385;
    const double m = compact ? 58 : 74;
    const double font = compact ? 8.5 : 9.2;
    // Both buttons hang from the right edge, 4 px apart: with G = 400 this one covers 317 to 391
    // and the other 249 to 313.
    TPlacedControl& mem = APlan.Place("btnVfoSaveMem", KGlass, G - m - 9, 32, m, 20);
    mem.Text = compact ? "+ Mem" : "+ Save Mem";
    mem.FontSize = font;
    const double sw = compact ? 50 : 64;
    TPlacedControl& spot = APlan.Place("btnVfoSelfSpot", KGlass, G - m - sw - 13, 32, sw, 20);
    spot.Text = compact ? "Spot" : "Spot Me";
    spot.FontSize = font;
}

void LayoutLogCard(TLayoutPlan& APlan, double L, double D)
{
    const double w = std::max(244.0, L - 16);
    const double h = D < 210 ? 24 : 26;

    const double t = std::min(186.0, w * 0.44);
    APlan.Place("lblRigLogTitle", KLog, 8, 3, t, 17);
    APlan.Place("aniRigLogLoading", KLog, t + 10, 4, 15, 15);
    APlan.Place("recRigLogStatus", KLog, t + 28, 3, std::max(84.0, L - t - 36), 17);

    // Four rows share the height left after 24 px. With D = 220 the pitch is 49: the first control
    // covers 35 to 61 and the next caption starts at 71.
    const double p = (D - 24) / 4;
    // The caption sits on the line above its control and ends where the control
    // begins, so the two never share a pixel row.
    const auto placeRow = [&](int ARow, std::vector<TRowField> AFields, const std::vector<double>& AGapsAfter) {
        const double gaps = std::accumulate(AGapsAfter.begin(), AGapsAfter.end(), 0.0);
        FitRow(AFields, gaps, w);
        const double labelY = 22 + ARow * p;
        const double controlY = labelY + 13;
        double x = 8;
        for (std::size_t i = 0; i < AFields.size(); ++i) {
            const TRowField& f = AFields[i];
            if (f.Label)
                APlan.Place(f.Label, KLog, x, labelY, f.Width, controlY - labelY);
            APlan.Place(f.Control, KLog, x, controlY, f.Width, h);
            x += f.Width + (i < AGapsAfter.size() ? AGapsAfter[i] : 0);
        }
    };

    // Row 0: callsign, lookup, time, now, frequency.
    const double lookup = L < 340 ? 40 : L < 395 ? 46 : 56;
    const double now = L < 340 ? 34 : L < 395 ? 38 : 44;
    const double time = ClampLo(Round(w * 0.29), 84.0, 196.0);
    const double freq = ClampLo(Round(w * 0.21), 56.0, 148.0);
    // The callsign takes the remainder; 16 is the sum of the gaps passed below and must follow
    // them. At w = 300 it gets 60. At w = 244 the floor of 50 makes the row 280 wide, and FitRow
    // scales the fields by 228 / 264.
    const double call = std::max(50.0, w - (lookup + time + now + freq + 16));
    placeRow(0,
             {{"lblRigLogCallsign", "edtRigLogCallsign", call},
              {nullptr, "btnRigLogLookup", lookup},
              {"lblRigLogUtc", "edtRigLogUtc", time},
              {nullptr, "btnRigLogNow", now},
              {"lblRigLogFreq", "edtRigLogFreq", freq}},
             {3, 5, 3, 5});

    // Row 1: band, mode, both reports, power, grid.
    const double band = ClampLo(Round(w * 0.175), 60.0, 150.0);
    const double mode = ClampLo(Round(w * 0.19), 64.0, 160.0);
    const double rst = ClampLo(Round(w * 0.115), 40.0, 100.0);
    const double power = ClampLo(Round(w * 0.13), 44.0, 115.0);
    const double grid = std::max(52.0, w - (band + mode + 2 * rst + power + 20));
    placeRow(1,
             {{"lblRigLogBand", "cmbRigLogBand", band},
              {"lblRigLogMode", "cmbRigLogMode", mode},
              {"lblRigLogRstS", "edtRigLogRstS", rst},
              {"lblRigLogRstR", "edtRigLogRstR", rst},
              {"lblRigLogPower", "edtRigLogPower", power},
              {"lblRigLogGrid", "edtRigLogGrid", grid}},
             {4, 4, 4, 4, 4});

    // Row 2: name, location, country, reference.
    const double name = Round((w - 12) * 0.28);
    const double location = Round((w - 12) * 0.33);
    const double country = Round((w - 12) * 0.2);
    const double ref = std::max(54.0, w - 12 - (name + location + country));
    placeRow(2,
             {{"lblRigLogName", "edtRigLogName", name},
              {"lblRigLogLocation", "edtRigLogLocation", location},
              {"lblRigLogCountry", "edtRigLogCountry", country},
              {"lblRigLogRef", "edtRigLogRef", ref}},
             {4, 4, 4});

    // Row 3: notes, then the four buttons.
    const double pull = L >= 420 ? 66 : L >= 365 ? 56 : 50;
    const double save = L >= 420 ? 72 : L >= 365 ? 58 : 50;
    const double clear = L >= 420 ? 54 : L >= 365 ? 46 : 40;
    const double del = L >= 420 ? 44 : L >= 365 ? 36 : 32;
    // 13 is the sum of the four gaps, 4 + 3 + 3 + 3. At L = 420 the notes get 155.
    const double notes = std::max(88.0, w - (pull + save + clear + del + 13));
    placeRow(3,
             {{"lblRigLogNotes", "edtRigLogNotes", notes},
              {nullptr, "btnRigLogPullRig", pull},
              {nullptr, "btnRigLogSave", save},
              {nullptr, "btnRigLogNew", clear},
              {nullptr, "btnRigLogDelete", del}},
             {4, 3, 3, 3});

    const double font = L < 365 ? 9.2 : L < 420 ? 10 : 11;
    // Runs after the rows are placed, so that Restyle finds the entries that hold the bounds.
    for (const char* b :
         {"btnRigLogLookup", "btnRigLogNow", "btnRigLogPullRig", "btnRigLogSave", "btnRigLogNew", "btnRigLogDelete"})
        APlan.Restyle(b, KLog).FontSize = font;
}

void LayoutKeypad(TLayoutPlan& APlan, double K, double D)
{
    const double v = std::max(260.0, K - 14);
    const double r = D < 210 ? 26 : 28;
    const double x = v < 420 ? 2 : 3;

    const double c = ClampLo(Round(v * 0.4), 124.0, 166.0);
    APlan.Place("cmbRigModeWarn", KKeypad, K - 7 - c, 3, c, 23);
    APlan.Place("lblRigKeypadTitle", KKeypad, 7, 5, std::max(84.0, v - c - 6), 18);

    const double f = K < 365 ? 7.8 : K < 425 ? 8.6 : 9.8;
    const bool shortTexts = K < 455;

    // Row A: frequency entry, QSY, tuning step and the five VFO buttons.
    const double b = ClampLo(Round(v * 0.098), 33.0, 50.0);
    const double swap = b + 5;
    const double qsy = ClampLo(Round(v * 0.096), 33.0, 48.0);
    const double step = ClampLo(Round(v * 0.165), 52.0, 104.0);
    const double split = shortTexts ? b + 1 : b + 6;
    // The entry field takes what the other seven controls and the seven gaps leave. At K = 400 it
    // is 72 wide; the RIT button, placed last, is measured from px to the right margin and gets
    // the 41 px kept for it here.
    const double freq = std::max(56.0, v - (qsy + step + 2 * b + swap + split + (b + (v < 360 ? 0 : 3)) + 7 * x));
    const double rowA = 28;
    double px = 7;
    // The call order is the order on screen, as each call moves px past its control.
    const auto next = [&](const char* AName, double AWidth) -> TPlacedControl& {
        TPlacedControl& placed = APlan.Place(AName, KKeypad, px, rowA, AWidth, r);
        px += AWidth + x;
        return placed;
    };
    next("edtRigFreqInput", freq).FontSize = K < 365 ? 9.2 : K < 425 ? 10.6 : 11.5;
    next("btnRigQsy", qsy).FontSize = f;
    next("cmbRigTuneStep", step);
    TPlacedControl& select = next("btnRigSelectVfo", b);
    select.Text = shortTexts ? "A/B" : "A / B";
    select.FontSize = f;
    TPlacedControl& swapButton = next("btnRigSwapAB", swap);
    swapButton.Text = "A<>B";
    swapButton.FontSize = f;
    TPlacedControl& eq = next("btnRigEqAB", b);
    eq.Text = shortTexts ? "A=B" : "A = B";
    eq.FontSize = f;
    TPlacedControl& splitButton = next("btnRigSplit", split);
    splitButton.Text = shortTexts ? "SPL" : "SPLIT";
    splitButton.FontSize = f;
    TPlacedControl& rit = APlan.Place("btnRigRitZero", KKeypad, px, rowA, std::max(32.0, K - 7 - px), r);
    rit.Text = K < 365 ? "RIT" : K < 455 ? "RIT0" : "RIT 0";
    rit.FontSize = f;

    // Row B: the eight tuning steps.
    const double rowB = rowA + r + 6;
    // Seven gaps of 2 px make the 14. Each position is computed from k instead of being summed up,
    // and k++ moves on to the next button.
    const double stepW = (v - 14) / 8;
    int k = 0;
    for (const char* s : {"btnStepM100k", "btnStepM10k", "btnStepM1k", "btnStepM100", "btnStepP100", "btnStepP1k",
                          "btnStepP10k", "btnStepP100k"})
        APlan.Place(s, KKeypad, 7 + k++ * (stepW + 2), rowB, stepW, r - 1).FontSize = f;

    // Row C: mode and filter, then the six receiver buttons.
    const double rowC = rowB + r + 5;
    const double mode = ClampLo(Round(v * 0.205), 64.0, 124.0);
    const double filter = ClampLo(Round(v * 0.24), 74.0, 144.0);
    APlan.Place("cmbRigMode", KKeypad, 7, rowC, mode, r - 1);
    APlan.Place("cmbRigFilter", KKeypad, 7 + mode + 2, rowC, filter, r - 1);
    const double dspW = (v - mode - filter - 14) / 6;
    double dx = 7 + mode + 2 + filter + 2;
    for (const char* d : {"btnRigPreamp", "btnRigAtt", "btnRigAgc", "btnRigNb", "btnRigNr", "btnRigAtu"}) {
        APlan.Place(d, KKeypad, dx, rowC, dspW, r - 1).FontSize = f;
        dx += dspW + 2;
    }

    // Row D: two lines of band buttons and PTT beside them.
    const double rowD = rowC + r + 6;
    const double q = ClampLo(Round(v * 0.19), 58.0, 136.0);
    // Unless the floor of 210 applies, the band lines end 4 px before PTT. Seven buttons have six
    // gaps and six have five, hence 12 and 10, and both lines come out equally wide.
    const double a = std::max(210.0, v - q - 4);
    const double band1 = (a - 12) / 7;
    const double band2 = (a - 10) / 6;
    const double bandFont = band1 < 36 ? 8 : f;
    k = 0;
    for (const char* s :
         {"btnBand160m", "btnBand80m", "btnBand60m", "btnBand40m", "btnBand30m", "btnBand20m", "btnBand17m"})
        APlan.Place(s, KKeypad, 7 + k++ * (band1 + 2), rowD, band1, r - 1).FontSize = bandFont;
    // Without the reset the second line would start seven places to the right.
    k = 0;
    for (const char* s : {"btnBand15m", "btnBand12m", "btnBand10m", "btnBand6m", "btnBand2m", "btnBand70cm"})
        APlan.Place(s, KKeypad, 7 + k++ * (band2 + 2), rowD + r + 3, band2, r - 1).FontSize = bandFont;
    APlan.Place("btnRigPtt", KKeypad, K - 7 - q, rowD, q, 2 * (r - 1) + 3);
}

void LayoutSolar(TLayoutPlan& APlan, double S)
{
    const double width = S < 290 ? 48 : 56;
    APlan.Place("btnSolarRefresh", KSolar, S - width - 6, 4, width, 21).FontSize = S < 290 ? 9.5 : 11;
    APlan.Place("aniSolarLoading", KSolar, S - width - 26, 6, 16, 16);
}

void LayoutActivityHeader(TLayoutPlan& APlan, double A)
{
    const bool shortText = A < 365;
    const double e = shortText ? 132 : 178;
    APlan.Place("lblRigActivityHdr", KActivityHdr, 8, 6, e, 20).Text =
        shortText ? "BAND ACTIVITY (15M)" : "BAND ACTIVITY (LAST 15M)";
    // The count reaches to 4 px before the refresh button: with A = 576 it covers 190 to 510 and
    // the button starts at 514.
    APlan.Place("lblRigActivityCount", KActivityHdr, e + 12, 6, std::max(48.0, A - 8 - 54 - (e + 12) - 4), 20);
    APlan.Place("btnRigActivityRefresh", KActivityHdr, A - 62, 5, 54, 22);
}

} // namespace

// Each function fills a different parent, so their order does not affect the bounds; the cards
// themselves are placed by ComputeMainLayout.
TLayoutPlan LayoutRigDeck(const TRigDeckInput& AInput)
{
    TLayoutPlan plan;
    LayoutGlassButtons(plan, AInput.GlassDisplayWidth);
    LayoutLogCard(plan, AInput.LogCardWidth, AInput.TopDeckHeight);
    LayoutKeypad(plan, AInput.KeypadWidth, AInput.TopDeckHeight);
    LayoutSolar(plan, AInput.SolarCardWidth);
    LayoutActivityHeader(plan, AInput.ActivityWidth);
    return plan;
}

} // namespace Model::RigDeckLayout
