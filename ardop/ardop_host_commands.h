#pragma once
// The host command processor and the senders every part uses to put lines on the
// command port. One table holds every command; one function walks it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Ardop {

struct TArdopContext;

inline constexpr std::size_t KMaxHostCommand = 3000;
inline constexpr std::size_t KFaultCap = 100;

// Processes one command line (without its carriage return).
void ProcessCommandFromHost(TArdopContext& ACtx, std::string_view ALine);

void SendCommandToHost(TArdopContext& ACtx, std::string_view AText);
void QueueCommandToHost(TArdopContext& ACtx, std::string_view AText);
void SendCommandToHostQuiet(TArdopContext& ACtx, std::string_view AText);

// Appends host data to the outbound queue and sends "BUFFER %d"; a block that would
// take the queue past 99999 bytes is dropped whole.
void AddDataToDataToSend(TArdopContext& ACtx, const std::uint8_t* AData, std::size_t ALen);
// Empties the queue and sends "BUFFER 0".
void ClearDataToSend(TArdopContext& ACtx);

} // namespace Ardop
