#pragma once
// Links the program hands to the desktop's browser. Only http and https
// addresses with a host are opened; the address is rebuilt from its
// percent-encoded parts, without any user name or password, so that neither a
// stored text nor outside data can make the desktop run something else.
#include <QString>
#include <QUrl>

namespace Model::WebLink {

// The web address of AText (trimmed), or an invalid QUrl when it is not a
// well-formed http or https address with a host.
QUrl SafeWebUrl(const QString& AText);

} // namespace Model::WebLink
