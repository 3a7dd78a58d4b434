#pragma once
// The rigctld server's values: its configuration and statistics, and (from the
// rig service) the write command a client request becomes. Pure values (Qt Core).
#include "Model.Rigctld.Command.h"

#include <QString>

#include <cstdint>

namespace Model::Rigctld {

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

} // namespace Model::Rigctld
