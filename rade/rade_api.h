#pragma once

// The context behind the exported rade_ interface (quillhaven_rade.h): the flags
// it was opened with and the transmitter and receiver of both generations, of
// which only the chosen one is initialised (the other stays zero).

#include "quillhaven_rade.h"
#include "rade_rx.h"
#include "rade_rx_v2.h"
#include "rade_tx.h"
#include "rade_tx_v2.h"

#include <cstdint>

struct rade
{
    std::int32_t flags;
    std::int32_t auxdata;
    std::int32_t bottleneck;
    rade_tx_state tx;
    rade_rx_state rx;
    rade_tx_v2_state tx_v2;
    rade_rx_v2_state rx_v2;
    std::int32_t v2_verbose;
};

static_assert(sizeof(rade_stats) == 24);

// The V2 verbosity the flags ask for: 0x08 silences, else 0x40 gives 3, 0x20 gives 2.
int rade_v2_verbosity(int flags);
