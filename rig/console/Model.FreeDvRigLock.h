#pragma once
// The rig-mode lock a digital-voice or ARQ tab asks the rig tab to hold while its
// modem runs, and the sideband customary at a frequency. Pure functions, any
// thread. The digital-voice model reuses these when it is built: it sits above
// the rig console and may include it, never the other way round.
#include <QString>

namespace Model::FreeDvRigLock {

// Ordinals are stored by the digital-voice settings: keep their order. The type is
// fixed so that any stored ordinal read back is a value of it, not undefined.
enum TFreeDvRigLockPolicy : int
{
    fdvRigLockSsb = 0,
    fdvRigLockData = 1,
    fdvRigLockOff = 2
};

// True for the upper sideband: f <= 0, 5000..5500 kHz (60 m) and 10 MHz up.
bool IsUpperSidebandFreqKHz(double AFreqKHz);
// "USB"/"LSB" for SSB (and any ordinal but data and off), "PKTUSB"/"PKTLSB" for
// data, by the customary sideband; empty for off.
QString RigModeForLockPolicy(double AFreqKHz, TFreeDvRigLockPolicy APolicy);
// True when AMode (trimmed, any case) already satisfies the lock at AFreqKHz;
// always for off. Data accepts the usual aliases of the right side only.
bool RigModeMatchesLockPolicy(const QString& AMode, double AFreqKHz, TFreeDvRigLockPolicy APolicy);

} // namespace Model::FreeDvRigLock
