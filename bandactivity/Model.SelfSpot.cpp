/*
 * Prepares and checks the texts of a self-spot: the comment with its split note, the destination
 * names, and the park and summit references. The reference functions trim and upper-case their
 * input themselves, so callers may pass text as typed.
 */
#include "Model.SelfSpot.h"

#include "Model.Text.h"

#include <QLocale>

#include <cstdlib>

namespace Model::SelfSpot {

namespace {

using Model::Text::TrimLow;
using Model::Text::UpperAscii;

QString Up(const QString& AText)
{
    return UpperAscii(TrimLow(AText));
}

} // namespace

QString TSelfSpotRequest::EffectiveCommentWithSplit() const
{
    QString c = TrimLow(Comments);
    // With FreqHz 14200000, TxFreqHz 14205000 and the comment "CQ" the result is "CQ QSX 14205.0".
    // One decimal of a kHz is 100 Hz, the same step as the threshold. The C locale keeps the
    // decimal point.
    if (SplitEnabled && TxFreqHz > 0 && std::llabs(TxFreqHz - FreqHz) >= 100 &&
        !UpperAscii(c).contains(QLatin1String("QSX"))) {
        if (!c.isEmpty())
            c += QLatin1Char(' ');
        c += QStringLiteral("QSX ") + QLocale::c().toString(double(TxFreqHz) / 1000.0, 'f', 1);
    }
    return c;
}

QString TargetsToText(TSelfSpotTargets ATargets)
{
    QStringList parts;
    if (ATargets.Has(sstDxCluster))
        parts << QStringLiteral("DXC");
    if (ATargets.Has(sstPota))
        parts << QStringLiteral("POTA");
    if (ATargets.Has(sstSota))
        parts << QStringLiteral("SOTA");
    return parts.isEmpty() ? QStringLiteral("None") : parts.join(QStringLiteral(" + "));
}

QStringList ParkList(const QString& AText)
{
    QString t = Up(AText);
    // Blanks and semicolons become commas, so "us-0123; us-0456" also yields an empty piece
    // between the two, which the loop drops. Order and duplicates are kept.
    t.replace(QLatin1Char(';'), QLatin1Char(','));
    t.replace(QLatin1Char(' '), QLatin1Char(','));
    QStringList out;
    for (const QString& piece : t.split(QLatin1Char(',')))
        if (const QString p = TrimLow(piece); !p.isEmpty())
            out << p;
    return out;
}

bool ValidateParkRef(const QString& ARef)
{
    const QStringList parks = ParkList(ARef);
    if (parks.isEmpty())
        return false;
    // One bad reference rejects the whole list. A second dash lands in the number part and fails
    // the digit test there.
    for (const QString& p : parks) {
        const qsizetype dash = p.indexOf(QLatin1Char('-'));
        // Positions count from 1: the dash at 2..5, a prefix of 1 to 4 characters.
        if (dash < 1 || dash > 4)
            return false;
        for (qsizetype i = 0; i < dash; ++i) {
            const QChar c = p[i];
            if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
                return false;
        }
        const QString number = p.mid(dash + 1);
        if (number.size() < 4 || number.size() > 6)
            return false;
        for (const QChar c : number)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
    }
    return true;
}

bool ValidateSummitRef(const QString& ARef)
{
    const QString t = Up(ARef);
    if (t.size() < 7)
        return false;
    const qsizetype slash = t.indexOf(QLatin1Char('/'));
    const qsizetype dash = t.indexOf(QLatin1Char('-'));
    // Tests positions of the first slash and first dash: "W7A/MN-001" has them at 3 and 6, with
    // text after the dash. A missing one gives -1 and fails.
    return slash >= 1 && dash >= slash + 2 && dash < t.size() - 1;
}

} // namespace Model::SelfSpot
