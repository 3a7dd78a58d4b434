#pragma once
// The rigctld server's values: its configuration and statistics, the write
// command a client request becomes, and what such a command does to the
// server's own copy of the rig state. Pure values and functions (Qt Core).
#include "Model.RigControl.Records.h"

#include <QString>

#include <cstdint>

namespace Model::Rigctld {

using Model::RigControl::TRigSnapshot;

struct TRigctldConfig
{
    QString BindAddress = QStringLiteral("127.0.0.1");
    std::uint16_t Port = 4532;
    std::int32_t MaxClients = 8;
    bool AutoStartOnLaunch = false;
    bool AllowTuning = true;
    bool AllowPttControl = true;
    bool AllowOfflineVfo = true;

    static TRigctldConfig CreateDefault() { return {}; }
    // "address:port" of the trimmed bind address ("127.0.0.1" when blank) and
    // APort, or Port when APort is 0 or less.
    QString EndpointDisplayText(int APort) const;
};

struct TRigctldServerStats
{
    bool IsActive = false;
    QString BindAddress;
    std::int32_t BoundPort = 0;
    std::int32_t ConnectedClients = 0;
    std::int64_t TotalCommandsProcessed = 0;
    QString LastErrorText;
};

enum TRigctldActionKind : std::int32_t
{
    rakSetActiveVfo,
    rakSetFreqA,
    rakSetFreqB,
    rakSetModeAndPassband,
    rakSetSplitModeAndPassband,
    rakSetSplitVfo,
    rakSetPtt,
    rakSetRit,
    rakSetXit,
    rakSetRfPowerWatts,
    rakVfoOpCopyAB,
    rakVfoOpSwapAB,
    rakVfoOpTune,
    rakSetFunc,
    rakSetRepeaterShift,
    rakSetRepeaterOffset,
    rakSetCtcssTone,
    rakSetCtcssSql,
    rakSetDcsCode,
    rakRawCat
};

// One write for the rig; fields a kind does not use stay 0, false or empty.
struct TRigctldControlCommand
{
    TRigctldActionKind Kind = rakSetActiveVfo;
    std::int64_t FreqHz = 0;
    QString ModeStr;
    std::int32_t PassbandHz = 0;
    bool BoolVal = false;
    std::int32_t IntVal = 0;
    double FloatVal = 0;
    QString TextVal;

    bool operator==(const TRigctldControlCommand&) const = default;
};

// The kind's name ("rakSetFreqA"), for logs and test output.
const char* ActionKindName(TRigctldActionKind AKind);

// What a write does to the server's copy before it is handed to the rig side,
// so that a client reading back its own write gets what it wrote.
void ApplyCommandToSnapshot(TRigSnapshot& ASnap, const TRigctldControlCommand& ACmd);

// The fields a pushed rig state replaces while writes are still queued to the
// rig side: link state, model and meters; everything a write sets stays.
void MergeLiveFields(TRigSnapshot& ACopy, const TRigSnapshot& AFresh);

// Whether the rig side can carry out a write of the transmit (B) VFO's mode. The
// virtual VFO always can; a connected rig only where the service's VFO B mode
// writer reaches the radio (Elecraft, the dual-receiver Yaesu models, or a rig
// receiving on a VFO B it selects by command) and the dial lock does not stop
// the write. The server refuses what the rig side could not do.
bool CanWriteTransmitVfoMode(const TRigSnapshot& ASnap);
// XIT: the rig control service has no XIT write, so only the virtual VFO takes it.
bool CanWriteXit(const TRigSnapshot& ASnap);
// A receiver or transmitter switch (NB, NR, ANF, COMP, VOX, TUNER, LOCK, FBKIN):
// the virtual VFO takes all; a connected rig only those its family has a command
// for, or a value the switch already has. Other names are not judged here.
bool CanWriteFunc(const TRigSnapshot& ASnap, const QString& AName, bool AOn);
// A VFO frequency: refused on a connected rig whose dial is locked, unless the VFO
// is on it already.
bool FrequencyWritable(const TRigSnapshot& ASnap, bool AVfoB, std::int64_t AHz);

} // namespace Model::Rigctld
