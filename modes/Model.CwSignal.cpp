/*
 * Translates Morse patterns to text and back, turns a text into a timed list of key-down and
 * key-up elements, and derives starting levels from the decoder settings. Decoding looks only in
 * KMorseTable. Sending walks the text in BuildKeyTiming, which tries a bracketed prosign first,
 * through ProsignAt and KProsigns, and otherwise takes one character at a time through
 * TextTokenToPattern. Speeds, weight, pitch, bandwidth and threshold percentage are clamped where
 * they are used, so callers may pass raw settings.
 */
#include "Model.CwSignal.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

namespace Model::CwSignal {

namespace {

struct TMorseRow
{
    const char* Pattern;
    // One character, a bracketed prosign or "AA"; TextTokenToPattern finds only the one-character
    // texts when it searches by text.
    const char* Text;
};

// Searched in this order: the first row that matches wins (three rows give <HH>).
constexpr TMorseRow KMorseTable[] = {
    {".-", "A"},        {"-...", "B"},      {"-.-.", "C"},       {"-..", "D"},       {".", "E"},
    {"..-.", "F"},      {"--.", "G"},       {"....", "H"},       {"..", "I"},        {".---", "J"},
    {"-.-", "K"},       {".-..", "L"},      {"--", "M"},         {"-.", "N"},        {"---", "O"},
    {".--.", "P"},      {"--.-", "Q"},      {".-.", "R"},        {"...", "S"},       {"-", "T"},
    {"..-", "U"},       {"...-", "V"},      {".--", "W"},        {"-..-", "X"},      {"-.--", "Y"},
    {"--..", "Z"},      {"-----", "0"},     {".----", "1"},      {"..---", "2"},     {"...--", "3"},
    {"....-", "4"},     {".....", "5"},     {"-....", "6"},      {"--...", "7"},     {"---..", "8"},
    {"----.", "9"},     {".-.-.-", "."},    {"--..--", ","},     {"..--..", "?"},    {".----.", "'"},
    {"-.-.--", "!"},    {"-..-.", "/"},     {"-.--.", "<KN>"},   {"-.--.-", ")"},    {".-...", "<AS>"},
    {"---...", ":"},    {"-.-.-.", ";"},    {"-...-", "="},      {".-.-.", "<AR>"},  {"-....-", "-"},
    {"..--.-", "_"},    {".-..-.", "\""},   {"...-..-", "$"},    {".--.-.", "@"},    {"...-.-", "<SK>"},
    {"-...-.-", "<BK>"}, {"...-.", "<VE>"}, {"........", "<HH>"}, {"......", "<HH>"}, {".......", "<HH>"},
    {"...---...", "<SOS>"}, {".-.-", "AA"}, {"-.-.-", "<KA>"},
};

struct TProsign
{
    const char* Name;
    const char* Pattern;
};

// Several names may share a pattern, so a round trip can change the name: "<VA>" is keyed as
// ...-.- and decodes as "<SK>", and "<BT>" decodes as "=".
constexpr TProsign KProsigns[] = {
    {"AR", ".-.-."},  {"EC", ".-.-."},  {"SK", "...-.-"}, {"VA", "...-.-"},   {"BT", "-...-"},
    {"TV", "-...-"},  {"KN", "-.--."},  {"BK", "-...-.-"}, {"AS", ".-..."},   {"HH", "........"},
    {"ERR", "........"}, {"VE", "...-."}, {"SN", "...-."}, {"SOS", "...---..."}, {"KA", "-.-.-"},
    {"CT", "-.-.-"},
};

// Vertical tab and form feed do not count here: BuildKeyTiming gets an empty pattern for them and
// skips them without making a word gap.
bool IsWhite(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\r' || AChar == '\n';
}

// ASCII only: a UTF-8 byte of another character stays as it is (and has no Morse).
char ToUpperAscii(char AChar)
{
    return AChar >= 'a' && AChar <= 'z' ? char(AChar - 'a' + 'A') : AChar;
}

std::string ToUpperAscii(std::string_view AText)
{
    std::string out(AText);
    for (char& c : out)
        c = ToUpperAscii(c);
    return out;
}

// A prosign written "<..>" at AText[APos] == '<': its letters (1 to 5 between the
// brackets) upper-cased and the index of '>' when they name a prosign.
bool ProsignAt(std::string_view AText, std::size_t APos, std::string& AName, std::string& APattern,
               std::size_t& AClose)
{
    const std::size_t close = AText.find('>', APos + 1);
    // The distance includes the opening bracket, so "<BT>" gives 3 and five letters give 6.
    if (close == std::string_view::npos || close - APos > 6 || close - APos < 2)
        return false;
    const std::string name = ToUpperAscii(AText.substr(APos + 1, close - APos - 1));
    if (!TryProsignPattern(name, APattern))
        return false;
    AName = name;
    AClose = close;
    return true;
}

} // namespace

float TCwDecoderSettings::ManualThresholdDbFs() const
{
    // Each percent is worth 0.8 dB, so the clamped range runs from -76 to -4 dBFS.
    return float(ClampLo(ManualThresholdPct, 5, 95)) * 0.8f - 80.0f;
}

TCwSignalLevels TCwSignalLevels::CreateIdle(const TCwDecoderSettings& ASettings)
{
    TCwSignalLevels t;
    t.TargetPitchHz = ClampLo(ASettings.TargetPitchHz, 300, 1200);
    t.EffectivePitchHz = t.TargetPitchHz;
    t.DetectedPitchHz = t.TargetPitchHz;
    t.PitchOffsetHz = 0;
    t.FilterBandwidthHz = ClampLo(ASettings.FilterBandwidthHz, 50, 600);
    t.AfcEnabled = ASettings.AfcEnabled;
    t.LevelMode = ASettings.LevelMode;
    t.InputLevelDbFs = -90;
    t.SignalPeakDbFs = -90;
    t.NoiseFloorDbFs = -90;
    // Taken from the manual percentage in either level mode, as the speed below is from the manual
    // speed; fields not set here keep their defaults.
    t.EffectiveThresholdDbFs = ASettings.ManualThresholdDbFs();
    t.EstimatedRxWpm = ClampLo(ASettings.ManualRxWpm, 5, 60);
    t.TxWpm = ClampLo(ASettings.TxWpm, 5, 60);
    return t;
}

// ---- Morse

std::string MorsePatternToText(std::string_view APattern)
{
    if (APattern.empty())
        return std::string();
    for (const TMorseRow& row : KMorseTable)
        if (APattern == row.Pattern)
            return row.Text;
    // Rows for six, seven and eight dots exist in the table, so this catches nine or more.
    if (APattern.size() > 5 && std::all_of(APattern.begin(), APattern.end(), [](char c) { return c == '.'; }))
        return "<HH>";
    return "*";
}

bool TryProsignPattern(std::string_view AName, std::string& APattern)
{
    for (const TProsign& p : KProsigns)
        if (AName == p.Name) {
            APattern = p.Pattern;
            return true;
        }
    return false;
}

std::string TextTokenToPattern(std::string_view AToken)
{
    constexpr std::string_view KSpace = " \t\n\v\f\r";
    const std::size_t first = AToken.find_first_not_of(KSpace);
    if (first == std::string_view::npos)
        return std::string();
    const std::string t = ToUpperAscii(AToken.substr(first, AToken.find_last_not_of(KSpace) - first + 1));
    if (t.size() > 3 && t.front() == '<' && t.back() == '>') {
        std::string pattern;
        if (TryProsignPattern(std::string_view(t).substr(1, t.size() - 2), pattern))
            return pattern;
    }
    // Only the first character counts from here on. A bracketed name that is no prosign arrives as
    // '<', which has no row, and gives an empty pattern.
    const char c = t.front();
    if (c == '&')
        return ".-...";
    // The table gives this pattern the text "<KN>", so a search by text would not find '('; '&'
    // and '+' likewise stand for patterns listed under prosigns.
    if (c == '(')
        return "-.--.";
    if (c == '+')
        return ".-.-.";
    if (c == '=')
        return "-...-";
    for (const TMorseRow& row : KMorseTable)
        if (row.Text[0] == c && row.Text[1] == '\0')
            return row.Pattern;
    return std::string();
}

std::vector<TCwKeyTimingElement> BuildKeyTiming(std::string_view AText, int AWpm, int AFarnsworthWpm, int AWeightPct)
{
    const int w = ClampLo(AWpm, 5, 60);
    const int weight = ClampLo(AWeightPct, 35, 65);
    const double dit = 1200.0 / w;
    // Weight moves time between a mark and the gap after it, so their sum and the speed stay the
    // same. At 20 WPM and weight 60, k is 0.1: the dot grows from 60 to 66 ms and the gap shrinks
    // to 54 ms, still 120 ms together.
    const double k = (weight - 50) / 50.0 * 0.5;
    const double dot = dit * (1 + k);
    const double dash = dit * (3 + k);
    const double elementGap = dit * (1 - k);
    double unit = dit;
    // A standard word is 50 dots long, 31 inside characters and 19 in the gaps between them, and
    // only the gaps are stretched. At 20 WPM with Farnsworth 10, a word takes 6000 ms, less 1860
    // ms, over 19: a unit of about 218 ms. A Farnsworth speed below 5 or not below the character
    // speed leaves normal spacing.
    if (AFarnsworthWpm >= 5 && AFarnsworthWpm < w)
        unit = std::max(dit, (60000.0 / AFarnsworthWpm - 31 * dit) / 19);
    const double charGap = 3 * unit;
    const double wordGap = 7 * unit;

    std::vector<TCwKeyTimingElement> out;
    const auto add = [&out](bool ADown, double AMs, const std::string& AToken = std::string()) {
        out.push_back({ADown, std::max(4.0, AMs), AToken});
    };
    const std::size_t n = AText.size();
    bool sent = false;
    std::size_t i = 0;
    while (i < n) {
        if (IsWhite(AText[i])) {
            while (i < n && IsWhite(AText[i]))
                ++i;
            // A run of whitespace makes one gap, and leading whitespace makes none. Clearing sent
            // keeps the next character from adding its own gap on top of this one.
            if (sent) {
                add(false, i < n ? wordGap : charGap, " ");
                sent = false;
            }
            continue;
        }
        std::string token;
        std::string pattern;
        std::string name;
        std::size_t close = 0;
        if (AText[i] == '<' && ProsignAt(AText, i, name, pattern, close)) {
            token = "<" + name + ">";
            i = close + 1;
        } else {
            token = std::string(1, ToUpperAscii(AText[i]));
            pattern = TextTokenToPattern(token);
            ++i;
            // Leaving sent alone means a skipped character adds no gap: "A#B" is keyed like "AB".
            // An unknown "<XY>" loses its brackets this way and is keyed as X and Y.
            if (pattern.empty())
                continue;
        }
        if (sent)
            add(false, charGap);
        for (std::size_t s = 0; s < pattern.size(); ++s) {
            if (s > 0)
                add(false, elementGap);
            const bool last = s == pattern.size() - 1;
            // The token goes on the final mark only, so a character is reported once, when it has
            // been keyed.
            add(true, pattern[s] == '-' ? dash : dot, last ? token : std::string());
        }
        // A text ending in a sendable character closes with the key up for one dot.
        if (i >= n)
            add(false, dit);
        sent = true;
    }
    return out;
}

} // namespace Model::CwSignal
