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

} // namespace Model::Text
