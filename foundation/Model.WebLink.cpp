/*
 * Takes a link text apart with QUrl in strict mode and builds a new address from the accepted
 * parts; a refusal returns an invalid QUrl, which callers must test for.
 */
#include "Model.WebLink.h"

#include "Model.Text.h"

namespace Model::WebLink {

QUrl SafeWebUrl(const QString& AText)
{
    const QUrl in(Model::Text::TrimLow(AText), QUrl::StrictMode);
    if (!in.isValid() || in.isRelative())
        return QUrl();
    const QString scheme = Model::Text::LowerAscii(in.scheme());
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QUrl();
    const QString host = in.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return QUrl();
    QUrl out;
    out.setScheme(scheme);
    out.setHost(host, QUrl::StrictMode);
    // port() is -1 when the address names none, and setPort(-1) leaves it unset.
    out.setPort(in.port());
    out.setPath(in.path(QUrl::FullyEncoded), QUrl::StrictMode);
    if (in.hasQuery())
        out.setQuery(in.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (in.hasFragment())
        out.setFragment(in.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return out.isValid() ? out : QUrl();
}

} // namespace Model::WebLink
