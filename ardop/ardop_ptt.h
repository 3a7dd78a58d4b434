#pragma once
// Keying the transmitter: RTS or DTR of a serial port, CAT command bytes, a CM108
// chip's GPIO pin through hidraw, or a rigctld network address; without any of them
// the host is told "PTT TRUE"/"PTT FALSE" and keys the radio itself. Also the serial
// read and write behind RADIOHEX and the CAT relay of the host link.
//
// Port names are device paths; a baud suffix is taken only when the text after the
// last ":" is all digits, so /dev/serial/by-path names (which hold colons) open as
// given. A port used only to key keeps HUPCL, so the kernel drops RTS and DTR should
// the TNC die; a port carrying CAT clears it.
#include "Base.Socket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ardop {

struct TArdopContext;

// One HID device as the enumeration reports it.
struct THidDeviceInfo
{
    std::string Path;
    std::string ProductName;
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
};

// The five HID calls CM108 keying uses (hidapi, hidraw backend); a test puts a
// recording fake in their place.
class IHidBinding
{
public:
    virtual ~IHidBinding() = default;
    virtual std::vector<THidDeviceInfo> Enumerate() = 0;
    // Nothing (nullptr) when the device cannot be opened.
    virtual void* OpenPath(const std::string& APath) = 0;
    // Bytes written, -1 on failure.
    virtual int Write(void* ADevice, const std::uint8_t* AData, std::size_t ALen) = 0;
    virtual void Close(void* ADevice) = 0;
    // The last failure's text (for the device, or the library's with nullptr).
    virtual std::string ErrorText(void* ADevice) = 0;
};

std::unique_ptr<IHidBinding> CreateHidapiBinding();

struct TPttState
{
    int hPTTDevice = -1;
    int hCATDevice = -1;
    // The CAT port's far end hung up: the main loop's rest no longer watches it.
    bool CatHungUp = false;
    // The CM108 chip's hidraw path (empty: not used).
    std::string CM108Device;
    bool useHamLib = false;
    std::string HamlibHost;
    std::uint16_t HamlibPort = 0;
    Base::Socket::TTcpSocket Hamlib;
    std::string HamlibReply; // what rigctld sent and no full line yet
    bool blnLastPTT = false;
    std::uint64_t dttStartRTMeasure = 0;

    // The serial layer's modem-line call (ptys refuse it: tests record it instead).
    std::function<bool(int AFd, int ALine, bool AOn)> SetLine;
    std::shared_ptr<IHidBinding> Hid; // empty: hidapi, made when first needed
    // The last CM108 report written (for the display and tests).
    std::vector<std::uint8_t> LastCm108Report;
};

// "name[:baud]": the baud only when the text after the last ":" is all digits.
void SplitPortBaud(std::string_view AText, std::string& AName, std::optional<std::int32_t>& ABaud);
// A vendor and product number, each decimal, octal with a leading 0 or hex with "0x",
// one separator character between them.
bool ParseVidPid(std::string_view AText, std::uint16_t& AVid, std::uint16_t& APid);

// PTT and CAT set-up at start.
void SetupPTT(TArdopContext& ACtx);
// Closes the serial ports and the rigctld connection.
void ClosePTT(TArdopContext& ACtx);

// Opens a serial port (-1 when it cannot be opened or set up). AKeyOnly: the port
// only keys (HUPCL kept).
int OpenCOMPort(TArdopContext& ACtx, const std::string& AName, std::int32_t ABaud, bool ASetDTR, bool ASetRTS,
                bool AQuiet, bool AKeyOnly);
bool WriteCOMBlock(TArdopContext& ACtx, int AFd, const std::uint8_t* AData, std::size_t ALen);
std::size_t ReadCOMBlock(int AFd, std::uint8_t* ABuffer, std::size_t AMax);

bool KeyPTT(TArdopContext& ACtx, bool AOn);
void RadioPTT(TArdopContext& ACtx, bool AOn);
// Unkeys only when keyed: the stop and device-failure paths, which may meet a
// transmission at any point.
void ReleasePTT(TArdopContext& ACtx);

void DecodeCM108(TArdopContext& ACtx, const std::string& AText);
void CM108_set_ptt(TArdopContext& ACtx, bool AOn);

// Reads rigctld's answers without waiting; a line other than "RPRT 0" is logged.
void PollHamlib(TArdopContext& ACtx);
// Bytes the radio sent on the CAT port, to the host as "RADIOHEX ..." when asked for.
void RelayCatToHost(TArdopContext& ACtx);

} // namespace Ardop
