/*
 * Picks the sideband customary at a frequency, turns it into the rig mode a lock asks for, and
 * checks a reported mode against that lock. Both directions use the same sideband rule, so a
 * requested mode also passes the check.
 */
#include "Model.FreeDvRigLock.h"

#include <QStringList>

namespace Model::FreeDvRigLock {

bool IsUpperSidebandFreqKHz(double AFreqKHz)
{
    // 7100 kHz gives lower, 5357 and 14236 kHz give upper.
    return AFreqKHz <= 0 || (AFreqKHz >= 5000 && AFreqKHz <= 5500) || AFreqKHz >= 10000;
}

QString RigModeForLockPolicy(double AFreqKHz, TFreeDvRigLockPolicy APolicy)
{
    const bool upper = IsUpperSidebandFreqKHz(AFreqKHz);
    switch (APolicy) {
    case fdvRigLockOff:
        return {};
    case fdvRigLockData:
        return upper ? QStringLiteral("PKTUSB") : QStringLiteral("PKTLSB");
    default:
        return upper ? QStringLiteral("USB") : QStringLiteral("LSB");
    }
}

bool RigModeMatchesLockPolicy(const QString& AMode, double AFreqKHz, TFreeDvRigLockPolicy APolicy)
{
    if (APolicy == fdvRigLockOff)
        return true;
    const QString mode = AMode.trimmed().toUpper();
    const bool upper = IsUpperSidebandFreqKHz(AFreqKHz);
    if (APolicy == fdvRigLockData) {
        static const QStringList kUpper = {QStringLiteral("PKTUSB"), QStringLiteral("DATA-U"), QStringLiteral("USB-D"),
                                           QStringLiteral("DIGU")};
        static const QStringList kLower = {QStringLiteral("PKTLSB"), QStringLiteral("DATA-L"), QStringLiteral("LSB-D"),
                                           QStringLiteral("DIGL")};
        // At 7100 kHz "DIGL" passes and "DIGU" fails; plain "LSB" fails too, because the data
        // lists hold only data modes.
        return (upper ? kUpper : kLower).contains(mode);
    }
    return mode == (upper ? QLatin1String("USB") : QLatin1String("LSB"));
}

} // namespace Model::FreeDvRigLock
