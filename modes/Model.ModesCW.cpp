/*
 * Converts CW settings, signal readings, macros and transcripts to and from the strings that are
 * stored, shown or keyed. For Morse work a QString is flattened to one byte per unit, handed to
 * Model::CwSignal, and the answer is widened back to a QString. ExpandCwMacro fills the
 * placeholders but leaves prosigns such as <BT> standing, and ToCatKeyerText turns such prosigns
 * into what a rig's keyer is given. In the other direction ExtractQsoFieldsFromTranscript blanks
 * out the sent passages, cuts the rest into words and lets the callsign, report and locator tests
 * judge each word with its two predecessors.
 */
#include "Model.ModesCW.h"

#include "Model.Numbers.h"

#include <algorithm>

namespace Model::ModesCW {

using Model::Numbers::ClampLo;

namespace {

// One byte per UTF-16 unit for the Morse routines of Model::CwSignal, so
// positions and lengths stay those of the text: ASCII as it is, anything else a
// byte without Morse; with AUpper a letter whose upper case is ASCII (dotless i,
// long s) becomes that, as the keyer upper-cases what it sends.
std::string ToMorseBytes(const QString& AText, bool AUpper = false)
{
    std::string out;
    out.reserve(std::size_t(AText.size()));
    for (QChar c : AText) {
        // QChar::toUpper maps one unit to one unit, whereas QString::toUpper may lengthen a text
        // (sharp s becomes SS) and would shift the positions.
        if (AUpper && c.unicode() >= 0x80)
            c = c.toUpper();
        out += c.unicode() < 0x80 ? char(c.unicode()) : '\x80';
    }
    return out;
}

bool IsUpperLetter(QChar C, char ALast = 'Z')
{
    // ALast narrows the range: 'R' serves the first pair of a locator and 'X' its last pair.
    return C >= u'A' && C.unicode() <= char16_t(ALast);
}

bool IsDigit(QChar C)
{
    return C >= u'0' && C <= u'9';
}

// A prosign written "<..>" at AText[APos] == '<': its letters (1 to 5 between the
// brackets) upper-cased and the index of '>' when they name a prosign.
bool ProsignAt(const QString& AText, qsizetype APos, QString& AName, QString& APattern, qsizetype& AClose)
{
    const qsizetype close = AText.indexOf(u'>', APos + 1);
    // The distance counts the closing bracket, so 2 to 6 means 1 to 5 letters. The outputs are
    // written only on success; a caller that gets false must treat the '<' as an ordinary
    // character.
    if (close < 0 || close - APos > 6 || close - APos < 2)
        return false;
    const QString name = AText.mid(APos + 1, close - APos - 1).toUpper();
    if (!TryProsignPattern(name, APattern))
        return false;
    AName = name;
    AClose = close;
    return true;
}

QString CollapseBlanks(const QString& AText)
{
    QString out;
    out.reserve(AText.size());
    bool lastBlank = false;
    for (QChar c : AText) {
        // Only the plain blank is collapsed; tabs and line breaks inside the text stay, while
        // trimmed() takes any white space off both ends.
        if (c == u' ') {
            if (!lastBlank)
                out += c;
            lastBlank = true;
        } else {
            out += c;
            lastBlank = false;
        }
    }
    return out.trimmed();
}

} // namespace

// ---- enumeration texts

QString TxMethodToText(TCwTxMethod AValue)
{
    switch (AValue) {
    case ctmAudioTone:
        return QStringLiteral("AUDIO_TONE");
    case ctmCatKeyer:
        return QStringLiteral("CAT_KEYER");
    case ctmSerialDtrRts:
        return QStringLiteral("SERIAL_DTR_RTS");
    // The sidetone case shares the final return, so a value outside the enumeration also gets a
    // valid stored text.
    case ctmSidetoneOnly:
        break;
    }
    return QStringLiteral("SIDETONE_ONLY");
}

TCwTxMethod TxMethodFromText(const QString& AText)
{
    const QString t = AText.trimmed().toUpper();
    // Compares against TxMethodToText instead of repeating the literals, so a changed spelling
    // stays readable by its own writer. A new method must be added to this list as well, or its
    // stored text falls back to the sidetone.
    for (TCwTxMethod m : {ctmSidetoneOnly, ctmAudioTone, ctmCatKeyer, ctmSerialDtrRts})
        if (t == TxMethodToText(m))
            return m;
    return ctmSidetoneOnly;
}

QString SerialLineToText(TCwSerialLine AValue)
{
    switch (AValue) {
    case cslDtr:
        return QStringLiteral("DTR");
    case cslRts:
        return QStringLiteral("RTS");
    case cslNone:
        break;
    }
    return QStringLiteral("NONE");
}

TCwSerialLine SerialLineFromText(const QString& AText)
{
    const QString t = AText.trimmed().toUpper();
    if (t == u"DTR")
        return cslDtr;
    if (t == u"RTS")
        return cslRts;
    return cslNone;
}

QString SendModeToText(TCwSendMode AValue)
{
    return AValue == csmLiveWord ? QStringLiteral("LIVE_WORD") : QStringLiteral("BUFFERED_LINE");
}

TCwSendMode SendModeFromText(const QString& AText)
{
    // Case and surrounding blanks are ignored; anything but the one known word gives the buffered
    // line.
    return AText.trimmed().compare(u"LIVE_WORD", Qt::CaseInsensitive) == 0 ? csmLiveWord : csmBufferedLine;
}

QString LevelModeToText(TCwLevelMode AValue)
{
    return AValue == clmManualThreshold ? QStringLiteral("MANUAL") : QStringLiteral("AUTO");
}

TCwLevelMode LevelModeFromText(const QString& AText)
{
    return AText.trimmed().compare(u"MANUAL", Qt::CaseInsensitive) == 0 ? clmManualThreshold : clmAutoThreshold;
}

QString QualityGradeToText(TCwSignalQualityGrade AValue)
{
    switch (AValue) {
    case csqWeakNoisy:
        return QStringLiteral("WEAK");
    case csqFair:
        return QStringLiteral("FAIR");
    case csqGood:
        return QStringLiteral("GOOD");
    case csqExcellent:
        return QStringLiteral("EXCELLENT");
    // Kept out of the returns above so that an unlisted grade also reads as no signal.
    case csqNoSignal:
        break;
    }
    return QStringLiteral("NO SIGNAL");
}

// ---- settings and telemetry

TCwMacroItem DefaultMacro(int ASlot)
{
    // Title and template by slot. Names in brackets that ExpandCwMacro does not know, such as <KN>
    // or <BT>, are prosigns and survive the expansion.
    static const char* const KDefaults[KCwMacroCount][2] = {
        {"CQ", "CQ CQ DE <MYCALL> <MYCALL> K"},
        {"ANS", "<CALL> DE <MYCALL> <MYCALL> <KN>"},
        {"RST", "<CALL> DE <MYCALL> UR RST <RST> <RST> <BT> HW? <KN>"},
        {"INFO", "NAME <MYNAME> <BT> GRID <MYGRID> <KN>"},
        {"AGN?", "AGN? <KN>"},
        {"QRZ?", "QRZ? DE <MYCALL> K"},
        {"TU 73", "<CALL> DE <MYCALL> TU FER QSO 73 <SK>"},
        {"5NN TU", "<CALL> TU 5NN <MYGRID> 73"},
    };
    TCwMacroItem m;
    m.SlotIndex = ASlot;
    // A slot outside 0..7 still yields an item carrying its index, with title and template empty.
    if (ASlot >= 0 && ASlot < KCwMacroCount) {
        m.Title = QString::fromLatin1(KDefaults[ASlot][0]);
        m.TemplateText = QString::fromLatin1(KDefaults[ASlot][1]);
    }
    return m;
}

TCwSettings TCwSettings::CreateDefault()
{
    TCwSettings s;
    for (int n = 0; n < KCwMacroCount; ++n)
        s.Macros[std::size_t(n)] = DefaultMacro(n);
    return s;
}

TCwSignalTelemetry TCwSignalTelemetry::CreateIdle(const TCwSettings& ASettings)
{
    TCwSignalTelemetry t;
    // Assigns just the base part through a reference to it, so the numeric levels come from the
    // kernel's own idle state and the fields added here are set separately.
    static_cast<Model::CwSignal::TCwSignalLevels&>(t) = Model::CwSignal::TCwSignalLevels::CreateIdle(ASettings);
    t.StatusMessage = QStringLiteral("Decoder Idle");
    return t;
}

QString TCwSignalTelemetry::QualityLabel() const
{
    return QualityGradeToText(QualityGrade);
}

QString TCwSignalTelemetry::PitchOffsetText() const
{
    if (!DecoderActive || QualityGrade == csqNoSignal)
        return QStringLiteral("-- Hz");
    // Rounding comes before the lock test, so 2.4 Hz reads as locked and 2.6 Hz as "+3 Hz".
    // Negative numbers bring their own sign from FormatInt, hence only the plus is added by hand.
    const std::int64_t n = Model::Numbers::RoundHalfEven(PitchOffsetHz);
    if (n >= -2 && n <= 2)
        return QStringLiteral("0 Hz (LOCKED)");
    const QString digits = Model::Numbers::FormatInt(n);
    return n > 0 ? QStringLiteral("+") + digits + QStringLiteral(" Hz") : digits + QStringLiteral(" Hz");
}

// ---- conversation record

TCwConversationRecord TCwConversationRecord::CreateNew(const QDateTime& ANowUtc)
{
    TCwConversationRecord r;
    // Both times start out equal.
    r.StartedAtUTC = ANowUtc;
    r.SavedAtUTC = ANowUtc;
    r.Mode = QStringLiteral("CW");
    r.RxWpm = 20.0;
    r.TxWpm = 20;
    r.PitchHz = 650;
    return r;
}

QString TCwConversationRecord::GetSavedUtcDisplay() const
{
    if (!SavedAtUTC.isValid())
        return QString();
    // Converted to UTC before formatting, because the "Z" is appended as plain text and would be
    // false for a local time. In the Qt format MM is the month and mm the minute.
    return SavedAtUTC.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("Z");
}

QString TCwConversationRecord::GetSummaryLine() const
{
    // The first non-blank of callsign, title and a fixed text is used; only the callsign is
    // upper-cased.
    QString who = Callsign.trimmed().toUpper();
    if (who.isEmpty())
        who = Title.trimmed();
    if (who.isEmpty())
        who = QStringLiteral("CW Session");
    QString where;
    // A frequency above 0 wins over the band: 14060 gives "14060.0 kHz" even when Band is filled.
    if (FrequencyKHz > 0)
        where = Model::Numbers::FormatFixed(FrequencyKHz, 1) + QStringLiteral(" kHz");
    else if (!Band.trimmed().isEmpty())
        where = Band.trimmed();
    else
        where = QStringLiteral("CW");
    return GetSavedUtcDisplay() + QStringLiteral("  |  ") + who + QStringLiteral("  |  ") + where;
}

bool TCwExtractedQsoFields::HasAny() const
{
    return !Callsign.isEmpty() || !RstRcvd.isEmpty() || !Name.isEmpty() || !Qth.isEmpty() || !Grid.isEmpty();
}

// ---- Morse

QString MorsePatternToText(const QString& APattern)
{
    return QString::fromStdString(Model::CwSignal::MorsePatternToText(ToMorseBytes(APattern)));
}

bool TryProsignPattern(const QString& AName, QString& APattern)
{
    std::string pattern;
    // The pattern goes through a local string, so APattern keeps its old content when the name is
    // unknown.
    if (!Model::CwSignal::TryProsignPattern(ToMorseBytes(AName), pattern))
        return false;
    APattern = QString::fromStdString(pattern);
    return true;
}

QString TextTokenToPattern(const QString& AToken)
{
    return QString::fromStdString(Model::CwSignal::TextTokenToPattern(ToMorseBytes(AToken.trimmed().toUpper())));
}

std::vector<TCwKeyTimingElement> BuildKeyTiming(const QString& AText, int AWpm, int AFarnsworthWpm, int AWeightPct)
{
    // Upper-casing is left to ToMorseBytes here, unit by unit, so the kernel sees a text of the
    // same length as AText.
    return Model::CwSignal::BuildKeyTiming(ToMorseBytes(AText, true), AWpm, AFarnsworthWpm, AWeightPct);
}

QString ToCatKeyerText(const QString& AText)
{
    QString out;
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AText.at(i);
        QString name;
        QString pattern;
        qsizetype close = 0;
        // A recognised prosign is consumed whole, and one other than the four below adds nothing.
        // If the brackets name no prosign, the '<' and '>' are dropped further down and the
        // letters between them go out as normal text. "a<ar>b" becomes "A+B".
        if (c == u'<' && ProsignAt(AText, i, name, pattern, close)) {
            if (name == u"AR")
                out += u'+';
            else if (name == u"BT")
                out += u'=';
            else if (name == u"KN")
                out += u'(';
            else if (name == u"SK")
                out += QStringLiteral("SK");
            // Stands on the '>' so that the loop's own increment moves to the character after it.
            i = close;
            continue;
        }
        // Only a to z are raised; a letter outside ASCII stays as it is and then fails the list of
        // allowed characters.
        const QChar ch = (c >= u'a' && c <= u'z') ? c.toUpper() : c;
        // Line breaks and tabs become blanks instead of vanishing, otherwise the words on both
        // sides would be joined.
        if (ch == u'\t' || ch == u'\n' || ch == u'\r')
            out += u' ';
        else if (ch == u' ' || ch == u'+' || ch == u',' || ch == u'-' || ch == u'.' || ch == u'/' || IsDigit(ch) ||
                 ch == u'=' || ch == u'?' || IsUpperLetter(ch))
            out += ch;
    }
    return out.trimmed();
}

QString ExpandCwMacro(const QString& ATemplate, const TCwMacroContext& AContext)
{
    // The fallback applies when the value is blank after trimming. Without one a blank value makes
    // its placeholder disappear.
    const auto up = [](const QString& AValue, const char* AFallback = nullptr) {
        const QString v = AValue.trimmed().toUpper();
        return v.isEmpty() && AFallback ? QString::fromLatin1(AFallback) : v;
    };
    // The brackets are part of each key, so <CALL> does not match inside <MYCALL>, nor <RST>
    // inside <RSTR>. The entries are applied from top to bottom on the same text, so a value that
    // itself holds a later placeholder would be expanded too.
    const std::pair<const char*, QString> KPlaceholders[] = {
        {"<MYCALL>", up(AContext.MyCallsign, "MYCALL")},
        {"<MYGRID>", up(AContext.MyGrid)},
        {"<MYNAME>", up(AContext.MyName)},
        {"<CALL>", up(AContext.TheirCallsign)},
        {"<RST>", up(AContext.RstSent, "599")},
        {"<RSTR>", up(AContext.RstRcvd, "599")},
        {"<NAME>", up(AContext.TheirName)},
        {"<QTH>", up(AContext.TheirQth)},
        {"<GRID>", up(AContext.TheirGrid)},
        {"<BAND>", up(AContext.BandName)},
        {"<FREQ>", AContext.FreqKHzText.trimmed()},
    };
    QString text = ATemplate;
    for (const auto& [placeholder, value] : KPlaceholders)
        text.replace(QLatin1String(placeholder), value, Qt::CaseInsensitive);
    // Removed placeholders leave neighbouring blanks behind. "<CALL> TU 5NN <MYGRID> 73" without
    // call and grid becomes "TU 5NN 73".
    return CollapseBlanks(text);
}

// ---- reading a transcript

QString StripTxMarkers(const QString& AText)
{
    QString text = AText;
    qsizetype from = 0;
    for (;;) {
        // Each pass swaps one sent passage, from "[TX:" to the next ']', for a single blank so
        // that the words around it stay apart. A passage without a closing bracket ends the loop
        // and remains in the text.
        const qsizetype open = text.indexOf(QLatin1String("[TX:"), from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u']', open + 4);
        if (close < 0)
            break;
        text.replace(open, close - open + 1, QStringLiteral(" "));
        // Continues behind the inserted blank, which guarantees progress on every pass.
        from = open + 1;
    }
    return text;
}

bool LooksLikeCallsign(const QString& AWord)
{
    QString w = AWord.trimmed().toUpper();
    if (w.size() < 3 || w.size() > 12)
        return false;
    const qsizetype slash = w.indexOf(u'/');
    // The longer side of the first slash is taken as the call itself: "DL/K1ABC" and "K1ABC/P"
    // both leave K1ABC. With equal lengths the left side is used. A second slash stays in the part
    // and fails the character test below.
    if (slash >= 0) {
        const QString before = w.left(slash);
        const QString after = w.mid(slash + 1);
        w = after.size() > before.size() ? after : before;
    }
    // Checked again because the split may have left a part that is too short; a bare call has 3 to
    // 7 characters.
    if (w.size() < 3 || w.size() > 7)
        return false;
    if (w.size() == 4 && IsUpperLetter(w[0], 'R') && IsUpperLetter(w[1], 'R') && IsDigit(w[2]) && IsDigit(w[3]))
        return false;
    bool letter = false;
    bool digit = false;
    for (QChar c : w) {
        if (IsUpperLetter(c))
            letter = true;
        else if (IsDigit(c))
            digit = true;
        else
            return false;
    }
    // Needs a letter and a digit, a letter at the end and one among the first two characters.
    // K1ABC and 2E0ABC pass, 599 and K1 do not.
    return letter && digit && IsUpperLetter(w.back()) && (IsUpperLetter(w[0]) || IsUpperLetter(w[1]));
}

bool IsGridLocator(const QString& AWord)
{
    const QString w = AWord.trimmed().toUpper();
    if (w.size() != 4 && w.size() != 6)
        return false;
    // The size test above must come first, since these indexes rely on at least four characters.
    // FN42 and JO62QM pass; SN42 fails because S lies beyond R.
    if (!IsUpperLetter(w[0], 'R') || !IsUpperLetter(w[1], 'R') || !IsDigit(w[2]) || !IsDigit(w[3]))
        return false;
    return w.size() == 4 || (IsUpperLetter(w[4], 'X') && IsUpperLetter(w[5], 'X'));
}

QString NormalizeRstText(const QString& AWord)
{
    QString w = AWord.trimmed().toUpper();
    // The first digit is tested before N is replaced, so "NNN" is no report while "5NN" is.
    if (w.size() != 3 || w[0] < u'1' || w[0] > u'5')
        return QString();
    w.replace(u'N', u'9');
    // After the replacement both remaining places must be 1 to 9; a zero or another letter gives
    // the empty result.
    for (int i = 1; i < 3; ++i)
        if (w[i] < u'1' || w[i] > u'9')
            return QString();
    return w;
}

TCwExtractedQsoFields ExtractQsoFieldsFromTranscript(const QString& AText, const QString& AMyCallsign)
{
    // Sent passages go first, so that the operator's own report or name is not taken for the other
    // station's.
    QString text = StripTxMarkers(AText).toUpper();
    // Has to run before the brackets are blanked below, otherwise "<BT>" would leave a word "BT"
    // that could be read as a name or place.
    for (const char* p : {"<AR>", "<SK>", "<BT>", "<KN>", "<BK>", "<AS>", "<HH>"})
        text.replace(QLatin1String(p), QStringLiteral(" "));
    // Everything but A to Z, digits and the slash separates words: "HW?" gives HW and "NAME:BOB"
    // gives NAME and BOB.
    for (QChar& c : text)
        if (!(c == u'/' || IsDigit(c) || IsUpperLetter(c)))
            c = u' ';
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    const QString my = AMyCallsign.trimmed().toUpper();
    const auto isIsHr = [](const QString& AW) { return AW == u"IS" || AW == u"HR"; };

    TCwExtractedQsoFields f;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        const QString p = i >= 1 ? words[i - 1] : QString();
        const QString pp = i >= 2 ? words[i - 2] : QString();
        const bool call = LooksLikeCallsign(w) && w != my;
        // The first foreign call is kept until one follows DE, which replaces it. In "W2XYZ DE
        // K1ABC" the result is K1ABC.
        if (call && (p == u"DE" || f.Callsign.isEmpty()))
            f.Callsign = w;
        const QString rst = NormalizeRstText(w);
        // A report after RST, UR or TU replaces an earlier one; elsewhere it counts only while
        // none has been found. "RST 599 579" therefore keeps 599.
        if (!rst.isEmpty() && (p == u"RST" || p == u"UR" || p == u"TU" || f.RstRcvd.isEmpty()))
            f.RstRcvd = rst;
        // The last locator in the text wins.
        if (IsGridLocator(w))
            f.Grid = w;
        const bool nameLen = w.size() >= 2 && w.size() <= 14;
        // The word after NAME or OP is the name, unless it is the filler IS or HR; then the branch
        // below takes the word after the filler. "NAME IS BOB" skips IS and yields BOB. A later
        // match replaces an earlier one.
        if ((p == u"NAME" || p == u"OP") && nameLen && !isIsHr(w))
            f.Name = w;
        else if ((pp == u"NAME" || pp == u"OP") && isIsHr(p) && nameLen)
            f.Name = w;
        // Same scheme as for the name, without the upper length limit; a single word is taken.
        if (p == u"QTH" && w.size() >= 2 && !isIsHr(w))
            f.Qth = w;
        else if (pp == u"QTH" && isIsHr(p) && w.size() >= 2)
            f.Qth = w;
    }
    return f;
}

} // namespace Model::ModesCW
