#pragma once
// The test-frame sender: the host names any single frame type, with chosen contents,
// and it goes on the air at once outside the protocol, for testing receivers and
// interoperability. The command text is read as the host sent it (frame names are
// case-sensitive); its data parameters are parsed into fixed buffers of the frame
// type's capacity, never past them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Ardop {

struct TArdopContext;

// The command word, the frame name and up to three parameters; later tokens are not read.
inline constexpr std::size_t KTxFrameTokens = 5;
using TTxFrameTokens = std::array<std::string_view, KTxFrameTokens>;

// Splits AText at single blanks (two blanks give an empty token). A token that starts
// with a double quote runs to the next one, quotes included, and the character after
// it is taken as the separator; without a closing quote it runs to the end. "/NONE/"
// is an empty token. The number of tokens stored.
std::size_t parse_params(std::string_view AText, TTxFrameTokens& ATokens);
// ACount bytes from 2 * ACount hexadecimal digits (either case), high digit first:
// 0, or 1 at the first character that is not a digit or when AHex is too short.
int hex2int(std::string_view AHex, std::size_t ACount, std::uint8_t* AOut);
// Encodes and sends the frame ACommand names: 0 when it was sent, 1 on any error
// (logged).
int txframe(TArdopContext& ACtx, std::string_view ACommand);

} // namespace Ardop
