/*
 * Normalises text without consulting any locale; each function works on its argument alone and
 * returns a new string or list, so calls need no order.
 */
#include "Model.Text.h"

namespace Model::Text {

QString TrimLow(const QString& AText)
{
    qsizetype b = 0, e = AText.size();
    while (b < e && AText.at(b).unicode() <= 32)
        ++b;
    while (e > b && AText.at(e - 1).unicode() <= 32)
        --e;
    return AText.mid(b, e - b);
}

QString UpperAscii(QString AText)
{
    for (QChar& c : AText)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    return AText;
}

QString LowerAscii(QString AText)
{
    for (QChar& c : AText)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return AText;
}

QStringList SplitLines(const QString& AText)
{
    QStringList out;
    const qsizetype n = AText.size();
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && AText[end] != u'\r' && AText[end] != u'\n')
            ++end;
        out << AText.mid(pos, end - pos);
        qsizetype next = end;
        // CR followed by LF is skipped as one break, so "a\r\n\nb" gives "a", "" and "b", while LF
        // followed by CR counts as two breaks. Skipping at least one character here keeps the
        // outer loop moving.
        if (next < n && AText[next] == u'\r')
            ++next;
        if (next < n && AText[next] == u'\n')
            ++next;
        pos = next;
    }
    return out;
}

QString WithoutByteOrderMark(const QString& AText)
{
    return AText.startsWith(QChar(0xFEFF)) ? AText.mid(1) : AText;
}

} // namespace Model::Text
