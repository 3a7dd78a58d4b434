/*
 * Stateless helpers that compare, mask, search, reverse and convert byte arrays.
 */
#include "OmniRig.ByteFuns.h"

#include <algorithm>

namespace OmniRig::ByteFuns {

bool BytesEqual(const TBytes& A, const TBytes& B)
{
    // The size test comes first: std::equal walks B for as many bytes as A has and would run past
    // a shorter B.
    return A.size() == B.size() && std::equal(A.cbegin(), A.cend(), B.cbegin());
}

TBytes BytesAnd(const TBytes& A, const TBytes& B)
{
    const qsizetype n = std::min(A.size(), B.size());
    TBytes r(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        r[i] = char(quint8(A[i]) & quint8(B[i]));
    return r;
}

qsizetype BytesPos(const TBytes& Pattern, const TBytes& Data)
{
    // indexOf finds an empty pattern at index 0, so that case is turned into -1 here.
    if (Pattern.isEmpty() || Pattern.size() > Data.size())
        return -1;
    return Data.indexOf(Pattern);
}

void ReverseBytes(TBytes& A)
{
    if (A.size() < 2)
        return;
    std::reverse(A.begin(), A.end());
}

QString BytesToStr(const TBytes& A)
{
    return QString::fromLatin1(A);
}

TBytes StrToBytes(const QString& S)
{
    TBytes r(S.size(), '\0');
    for (qsizetype i = 0; i < S.size(); ++i)
        r[i] = char(S[i].unicode() & 0xFF);
    return r;
}

QString BytesToHex(const TBytes& A)
{
    return QString::fromLatin1(A.toHex().toUpper());
}

} // namespace OmniRig::ByteFuns
