/*
 * Cuts raw INI bytes into lines and classifies one line at a time, keeping nothing between calls.
 * SplitIniText leaves the blanks within each line in place and ParseIniLine trims its own copy. A
 * caller can therefore store the original line and still get trimmed names and values from it.
 */
#include "OmniRig.IniLines.h"

namespace OmniRig {

const QByteArray KIniByteOrderMark("\xEF\xBB\xBF");

QByteArray TrimIniBytes(const QByteArray& AText)
{
    qsizetype b = 0, e = AText.size();
    // Without the cast, a signed char would make a byte such as 0xE9 negative and trim it as a
    // blank.
    while (b < e && quint8(AText[b]) <= 32)
        ++b;
    while (e > b && quint8(AText[e - 1]) <= 32)
        --e;
    return AText.mid(b, e - b);
}

TIniText SplitIniText(const QByteArray& AData)
{
    TIniText out;
    out.ByteOrderMark = AData.startsWith(KIniByteOrderMark);
    out.EndsWithLineEnd = AData.isEmpty() || AData.endsWith('\n') || AData.endsWith('\r');
    bool lineEndSeen = false;
    qsizetype pos = out.ByteOrderMark ? KIniByteOrderMark.size() : 0;
    const qsizetype n = AData.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && AData[end] != '\r' && AData[end] != '\n')
            ++end;
        out.Lines.push_back(AData.mid(pos, end - pos));
        qsizetype next = end;
        // CR followed by LF is one line end: "a\r\nb" gives two lines, "a\r\rb" three.
        if (next < n && AData[next] == '\r')
            ++next;
        if (next < n && AData[next] == '\n')
            ++next;
        if (!lineEndSeen && next > end) {
            out.LineEnd = AData.mid(end, next - end);
            lineEndSeen = true;
        }
        pos = next;
    }
    return out;
}

TIniLine ParseIniLine(const QByteArray& ALine)
{
    TIniLine out;
    const QByteArray t = TrimIniBytes(ALine);
    if (t.isEmpty())
        return out;
    if (t.startsWith(';')) {
        out.Kind = ilComment;
        return out;
    }
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close > 0) {
            out.Kind = ilSection;
            out.Name = TrimIniBytes(t.mid(1, close - 1));
            return out;
        }
    }
    // A "[" without "]" gets here too: "[x=1" is an entry with key "[x".
    const qsizetype eq = t.indexOf('=');
    out.Name = eq < 0 ? QByteArray() : TrimIniBytes(t.left(eq));
    if (out.Name.isEmpty()) {
        out.Kind = ilOther;
        out.Name.clear();
        return out;
    }
    out.Kind = ilEntry;
    out.Value = TrimIniBytes(t.mid(eq + 1));
    return out;
}

} // namespace OmniRig
