/*
 * Formats the server's listening endpoint as display text, with fallbacks for a blank address or
 * no port.
 */
#include "Model.Rigctld.h"

namespace Model::Rigctld {

QString TRigctldConfig::EndpointDisplayText(int APort) const
{
    QString addr = BindAddress.trimmed();
    if (addr.isEmpty())
        addr = QStringLiteral("127.0.0.1");
    return QStringLiteral("%1:%2").arg(addr).arg(APort > 0 ? APort : int(Port));
}

} // namespace Model::Rigctld
