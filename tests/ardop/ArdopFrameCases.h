#pragma once
// Every frame type as a TXFRAME command with fixed contents, and the texts a
// receive-only TNC reports for it: its type, session ID and data.
#include "ardop_decode.h"
#include "ardop_frames.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ArdopTest {

struct TFrameCase
{
    std::string Command;              // after "TXFRAME "
    std::vector<std::string> Reports; // texts the receiver's log holds for it
};

inline std::string Hex(const std::vector<std::uint8_t>& AData, const char* AFormat)
{
    std::string s;
    char b[4];
    for (const auto v : AData) {
        std::snprintf(b, sizeof b, AFormat, v);
        s += b;
    }
    return s;
}

inline std::string Rxo(int ASessionId, const std::string& AText)
{
    char head[32];
    std::snprintf(head, sizeof head, "    [RXO %02X] ", unsigned(ASessionId & 0xFF));
    return head + AText;
}

// Every frame type of the table: each data type filled to capacity, the control
// frames with their parameters; a session ID of its own for each frame that takes one.
inline std::vector<TFrameCase> EveryFrameType()
{
    std::vector<TFrameCase> cases;
    int sid = 0x10;
    for (std::size_t i = 0; i < Ardop::FrameTypeTableSize; ++i) {
        const Ardop::FrameTypeRow& row = Ardop::FrameTypeTable[i];
        if (!Ardop::IsDataType(row.first))
            continue;
        std::vector<std::uint8_t> data(static_cast<std::size_t>(Ardop::FrameSize[row.first]));
        for (std::size_t k = 0; k < data.size(); ++k)
            data[k] = std::uint8_t(k * 37 + row.first);
        const int id = sid++;
        char p[16];
        std::snprintf(p, sizeof p, " 0x%02X", id);
        cases.push_back({std::string(row.name) + " " + Hex(data, "%02X") + p,
                         {Rxo(id, std::string(row.name) + " frame received OK.  frameLen = " +
                                      std::to_string(data.size())),
                          Rxo(id, std::to_string(data.size()) + " bytes of data as hex values:\n" + Hex(data, "%02X ") +
                                      "\n")}});
    }
    const auto plain = [&](const std::string& ACommand, const char* AName, int AId) {
        cases.push_back({ACommand, {Rxo(AId, std::string(AName) + " frame received OK.  frameLen = 0")}});
    };
    plain("DataNAK 50 0x61", "DataNAK", 0x61);
    plain("DataACK 90 0x62", "DataACK", 0x62);
    plain("BREAK 0x63", "BREAK", 0x63);
    plain("IDLE 0x64", "IDLE", 0x64);
    plain("DISC 0x65", "DISC", 0x65);
    plain("END 0x66", "END", 0x66);
    plain("ConRejBusy 0x67", "ConRejBusy", 0x67);
    plain("ConRejBW 0x68", "ConRejBW", 0x68);
    cases.push_back({"DataNAK 50 0x61", {Rxo(0x61, "DataNak FrameType (0x06) indicates decode quality (50/100).")}});
    int ack = 0x70;
    for (const char* bw : {"200", "500", "1000", "2000"}) {
        const int id = ack++;
        char p[32];
        std::snprintf(p, sizeof p, " 120 0x%02X", id);
        cases.push_back({std::string("ConAck") + bw + p,
                         {Rxo(id, std::string("ConAck data is the length (in tens of ms) of the received leader "
                                              "repeated 3 times: 12 12 12")),
                          Rxo(id, std::string("ConAck") + bw + " frame received OK.  frameLen = 1")}});
    }
    // The call frames carry no session: they are reported under the last ID read.
    for (const char* bw : {"200F", "500F", "1000F", "2000F", "200M", "500M", "1000M", "2000M"})
        cases.push_back({std::string("ConReq") + bw + " K2CD", {"ConReq data is callerID targetID", "K1AB K2CD"}});
    cases.push_back({"IDFrame K1AB FN42", {"IDFrame frame received OK.", "ID:K1AB [FN42]:"}});
    cases.push_back({"Ping K2CD", {"Ping data is caller and target callsigns: 'K1AB K2CD'."}});
    cases.push_back({"PingAck 15 80", {"PingAck data is S:N=15 and Quality=80 of the Ping."}});
    return cases;
}

} // namespace ArdopTest
