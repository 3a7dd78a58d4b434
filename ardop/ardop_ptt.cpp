/*
 * Turns key and unkey requests into line changes, bytes or messages, and picks the means from the
 * command-line settings. SetupPTT must run first: it fills the descriptors, the HID path or the
 * network address in TPttState and sets RadioControl. KeyPTT then follows that flag, either into
 * RadioPTT, which tries each means whose bit is set in PTTMode, or into a message to the host. The
 * CAT descriptor may be the PTT descriptor itself, so closing has to compare the two. PollHamlib
 * and RelayCatToHost take in what comes back, and ClosePTT ends the use of the ports.
 */
#include "ardop_ptt.h"

#include "Base.Serial.h"
#include "ardop_context.h"
#include "ardop_host_commands.h"
#include "ardop_host_link.h"
#include "ardop_text.h"

#include <hidapi.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <thread>

namespace Ardop {

namespace {

using namespace std::chrono_literals;

// An empty text counts as not digits, so a port name that merely ends in ":" keeps its colon and
// yields no baud.
bool AllDigits(std::string_view AText)
{
    return !AText.empty() && AText.find_first_not_of("0123456789") == std::string_view::npos;
}

// Folds ASCII letters only and ignores the locale, so "0X10" passes for the prefix "0x".
bool StartsWithNoCase(std::string_view AText, std::string_view APrefix)
{
    if (AText.size() < APrefix.size())
        return false;
    for (std::size_t i = 0; i < APrefix.size(); ++i) {
        auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
        if (lower(AText[i]) != lower(APrefix[i]))
            return false;
    }
    return true;
}

// strtoul with base 0: decimal, octal after a leading 0, hex after "0x".
bool ReadNumber(std::string_view AText, std::size_t& APos, std::uint16_t& AValue)
{
    const std::string text(AText.substr(APos));
    char* end = nullptr;
    // strtoul reports an out-of-range value through errno and never clears it, so an old error
    // left there would reject a good number.
    errno = 0;
    // Parsing stops at the first character that cannot belong to the number. For "0x10:32" from
    // position 0 that is the ":", so AValue becomes 16 and APos 4. On failure neither is changed.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (end == text.c_str() || errno != 0 || v > 0xFFFF)
        return false;
    AValue = std::uint16_t(v);
    APos += std::size_t(end - text.c_str());
    return true;
}

// Takes each wchar_t as one whole code point, as on Linux, and a null pointer as an empty text.
// hidapi may hand out null for a product string. For example 0x20AC falls in the three-byte range
// and becomes E2 82 AC.
std::string Utf8FromWide(const wchar_t* AText)
{
    std::string out;
    if (!AText)
        return out;
    for (; *AText; ++AText) {
        const auto c = std::uint32_t(*AText);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Ties hidapi's process-wide init and exit to the lifetime of one object. When hid_init fails,
// FReady stays false: enumeration is then empty, every open gives nullptr, and hid_exit is not
// called.
class THidapiBinding final : public IHidBinding
{
public:
    THidapiBinding() { FReady = ::hid_init() == 0; }
    ~THidapiBinding() override
    {
        if (FReady)
            ::hid_exit();
    }

    std::vector<THidDeviceInfo> Enumerate() override
    {
        std::vector<THidDeviceInfo> list;
        if (!FReady)
            return list;
        // Zero for vendor and product matches every device. The list belongs to hidapi, so path
        // and name are copied into strings before it is freed.
        hid_device_info* all = ::hid_enumerate(0, 0);
        for (const hid_device_info* d = all; d; d = d->next)
            list.push_back({d->path ? d->path : "", Utf8FromWide(d->product_string), d->vendor_id, d->product_id});
        ::hid_free_enumeration(all);
        return list;
    }
    void* OpenPath(const std::string& APath) override { return FReady ? ::hid_open_path(APath.c_str()) : nullptr; }
    int Write(void* ADevice, const std::uint8_t* AData, std::size_t ALen) override
    {
        return ::hid_write(static_cast<hid_device*>(ADevice), AData, ALen);
    }
    void Close(void* ADevice) override { ::hid_close(static_cast<hid_device*>(ADevice)); }
    std::string ErrorText(void* ADevice) override
    {
        return Utf8FromWide(::hid_error(static_cast<hid_device*>(ADevice)));
    }

private:
    bool FReady = false;
};

// Creates the hidapi binding on first use, so hid_init does not run in a set-up without CM108
// keying. A binding placed in Ptt.Hid beforehand is kept.
IHidBinding& Hid(TArdopContext& ACtx)
{
    if (!ACtx.Ptt.Hid)
        ACtx.Ptt.Hid = CreateHidapiBinding();
    return *ACtx.Ptt.Hid;
}

// The single way to the modem lines, so a hook in Ptt.SetLine sees every change. A negative
// descriptor is refused here, which lets RadioPTT call it without checking that a port is open.
bool SetLine(TArdopContext& ACtx, int AFd, int ALine, bool AOn)
{
    if (AFd < 0)
        return false;
    return ACtx.Ptt.SetLine ? ACtx.Ptt.SetLine(AFd, ALine, AOn) : Base::Serial::SetModemLine(AFd, ALine, AOn);
}

// The unkey bytes must be on the line before the main loop goes on (and before the
// program exits on a stop): the driver queue empties within a bounded wait, then the
// UART's own FIFO drains (tcdrain is safe once the queue reads 0).
void DrainBounded(int AFd)
{
    // A pseudo terminal has no UART behind it to drain.
    if (Base::Serial::IsPseudoTerminal(AFd))
        return;
    const auto until = std::chrono::steady_clock::now() + 200ms;
    while (Base::Serial::OutputQueue(AFd) > 0) {
        // Leaves without the final drain when bytes are stuck after 200 ms, since tcdrain on a
        // queue that does not move would hold up the main loop without limit.
        if (std::chrono::steady_clock::now() >= until)
            return;
        std::this_thread::sleep_for(1ms);
    }
    Base::Serial::DrainOutput(AFd);
}

bool ConnectHamlib(TArdopContext& ACtx)
{
    TPttState& p = ACtx.Ptt;
    // Half a line left from an earlier connection would otherwise be joined to the first answer of
    // the new one.
    p.HamlibReply.clear();
    if (!p.Hamlib.Connect(p.HamlibHost, p.HamlibPort, 1000ms)) {
        ACtx.Log.Write(LOGWARNING, "", "Unable to connect to Hamlib at %s:%u: %s", p.HamlibHost.c_str(),
                       unsigned(p.HamlibPort), p.Hamlib.LastErrorText().c_str());
        return false;
    }
    p.Hamlib.SetSendTimeout(200ms);
    return true;
}

// Sends one key or unkey command, reconnecting first if need be. The answer is not awaited here; a
// later PollHamlib reads it, so a refusal by rigctld shows up only in the log.
void HamlibPtt(TArdopContext& ACtx, bool AOn)
{
    TPttState& p = ACtx.Ptt;
    // Polling first notices a connection the other end has closed and closes it here too, so the
    // next test reconnects within this same call and the command does not go into a dead socket.
    PollHamlib(ACtx);
    if (!p.Hamlib.IsOpen() && !ConnectHamlib(ACtx))
        return;
    const char* cmd = AOn ? "T 1\n" : "T 0\n";
    if (!p.Hamlib.SendAll(cmd, 4)) {
        ACtx.Log.Write(LOGWARNING, "", "Hamlib PTT command not sent: %s",
                       Base::Socket::ErrorMessage(p.Hamlib.LastSendError()).c_str());
        // After a failed send part of the command may be out, so the stream cannot be continued.
        // Closing makes the next keying start on a new connection.
        p.Hamlib.Close();
    }
}

} // namespace

std::unique_ptr<IHidBinding> CreateHidapiBinding()
{
    return std::make_unique<THidapiBinding>();
}

// Cuts at the last colon: "/dev/ttyUSB0:9600" gives the name "/dev/ttyUSB0" and 9600. Without a
// baud suffix ABaud is left empty, whatever it held before, so the caller can keep its own
// setting.
void SplitPortBaud(std::string_view AText, std::string& AName, std::optional<std::int32_t>& ABaud)
{
    ABaud.reset();
    const auto at = AText.rfind(':');
    if (at != std::string_view::npos && AllDigits(AText.substr(at + 1))) {
        ABaud = std::int32_t(LeadingNumber(AText.substr(at + 1)));
        AText = AText.substr(0, at);
    }
    AName = std::string(AText);
}

// "0x10:32" gives 16 and 32. The separator may be any character that ends the first number, and
// the second number must reach the end of the text. AVid may already be written when the result is
// false, so use the values only on true.
bool ParseVidPid(std::string_view AText, std::uint16_t& AVid, std::uint16_t& APid)
{
    std::size_t pos = 0;
    if (!ReadNumber(AText, pos, AVid) || pos >= AText.size())
        return false;
    ++pos; // one separator character
    return ReadNumber(AText, pos, APid) && pos == AText.size();
}

// AQuiet silences only the failure to open; a port that opens but cannot be configured is still
// reported. A baud of zero or less falls back to 19200.
int OpenCOMPort(TArdopContext& ACtx, const std::string& AName, std::int32_t ABaud, bool ASetDTR, bool ASetRTS,
                bool AQuiet, bool AKeyOnly)
{
    Base::Serial::TLineSettings settings;
    settings.BaudRate = ABaud > 0 ? ABaud : 19200;
    settings.HangUpOnClose = AKeyOnly;
    int fd = -1;
    int err = 0;
    switch (Base::Serial::OpenDevice(AName, settings, fd, err)) {
    case Base::Serial::TOpenResult::orOk:
        break;
    case Base::Serial::TOpenResult::orOpenFailed:
        if (!AQuiet) {
            std::printf(" %s could not be opened \r\n ", AName.c_str());
            std::fflush(stdout);
            ACtx.Log.Write(LOGERROR, "", "%s could not be opened: %s", AName.c_str(),
                           Base::Socket::ErrorMessage(err).c_str());
        }
        return -1;
    case Base::Serial::TOpenResult::orConfigureFailed:
        std::printf("%s Setup Failed %d ", AName.c_str(), err);
        std::fflush(stdout);
        return -1;
    }
    if (ASetDTR)
        SetLine(ACtx, fd, Base::Serial::mlDtr, true);
    if (ASetRTS)
        SetLine(ACtx, fd, Base::Serial::mlRts, true);
    return fd;
}

bool WriteCOMBlock(TArdopContext& ACtx, int AFd, const std::uint8_t* AData, std::size_t ALen)
{
    if (AFd < 0)
        return false;
    int err = 0;
    const std::size_t n = Base::Serial::WriteAll(AFd, {AData, ALen}, 500, err);
    if (n == ALen)
        return true;
    ACtx.Log.Write(LOGDEBUG, "", "Serial write of %zu bytes stopped after %zu: %s", ALen, n,
                   Base::Socket::ErrorMessage(err).c_str());
    return false;
}

std::size_t ReadCOMBlock(int AFd, std::uint8_t* ABuffer, std::size_t AMax)
{
    if (AFd < 0)
        return 0;
    int err = 0;
    const long n = Base::Serial::ReadSome(AFd, {ABuffer, AMax}, 0, err);
    // An error and an empty line both come back as 0, so callers cannot tell them apart.
    return n > 0 ? std::size_t(n) : 0;
}

// Resolves the text to a device path, tries to open it, and only then records the path and
// switches PTTMode and RadioControl. On any earlier return those settings stay as they were.
void DecodeCM108(TArdopContext& ACtx, const std::string& AText)
{
    TPttState& p = ACtx.Ptt;
    std::uint16_t vid = 0, pid = 0;
    std::string path;
    // A hidraw path (or a longer text) is the device itself; a short one a VID:PID pair.
    const bool isPath = AText.size() > 16 || (!AText.empty() && AText[0] == '/');
    if (isPath) {
        path = AText;
    } else {
        if (!ParseVidPid(AText, vid, pid))
            return;
        for (const THidDeviceInfo& d : Hid(ACtx).Enumerate()) {
            ACtx.Log.Write(LOGINFO, "", "HID Device %s VID %04x PID %04x %s", d.ProductName.c_str(),
                           unsigned(d.VendorId), unsigned(d.ProductId), d.Path.c_str());
            if (d.VendorId == vid && d.ProductId == pid)
                path = d.Path; // the last match wins
        }
        if (path.empty())
            return;
    }
    void* dev = Hid(ACtx).OpenPath(path);
    if (!dev) {
        // Taken at once, before the logging below can overwrite errno.
        const int err = errno;
        if (isPath)
            ACtx.Log.Write(LOGERROR, "", "Unable to open CM108 device %s Error %d", path.c_str(), err);
        else
            ACtx.Log.Write(LOGERROR, "", "Unable to open CM108 device %x %x Error %d", unsigned(vid), unsigned(pid),
                           err);
        return;
    }
    // The open was only a trial. CM108_set_ptt opens the device anew for each change, so no handle
    // is held between them.
    Hid(ACtx).Close(dev);
    p.CM108Device = path;
    ACtx.Cmd.PTTMode = PTTCM108;
    ACtx.Cmd.RadioControl = 1;
    if (isPath)
        ACtx.Log.Write(LOGINFO, "", "Using CM108 device %s for PTT", path.c_str());
    else
        ACtx.Log.Write(LOGINFO, "", "Using CM108 device %04x:%04x for PTT", unsigned(vid), unsigned(pid));
}

void CM108_set_ptt(TArdopContext& ACtx, bool AOn)
{
    TPttState& p = ACtx.Ptt;
    // hidapi takes the first byte as the report number, so four data bytes follow it. Keyed and
    // unkeyed reports differ only in the fourth byte of the array.
    const std::uint8_t report[5] = {0, 0, 0x04, std::uint8_t(AOn ? 0x04 : 0x00), 0};
    void* dev = Hid(ACtx).OpenPath(p.CM108Device);
    if (!dev) {
        std::printf("unable to open device\n");
        std::fflush(stdout);
        return;
    }
    if (Hid(ACtx).Write(dev, report, sizeof report) < 0)
        ACtx.Log.Write(LOGERROR, "", "Unable to write(): %s", Hid(ACtx).ErrorText(dev).c_str());
    else
        p.LastCm108Report.assign(report, report + sizeof report);
    Hid(ACtx).Close(dev);
}

// Chooses the means of keying from the form of the PTT port text, then opens the CAT port. The CAT
// name is split first because the PTT port's hang-up setting depends on whether both name the same
// device.
void SetupPTT(TArdopContext& ACtx)
{
    TCommandLineSettings& c = ACtx.Cmd;
    TPttState& p = ACtx.Ptt;
    std::string pttName;
    std::string catName;
    std::optional<std::int32_t> catBaud;
    if (!c.CATPort.empty())
        SplitPortBaud(c.CATPort, catName, catBaud);

    if (!c.PTTPort.empty()) {
        const std::string& text = c.PTTPort;
        if (StartsWithNoCase(text, "0x") || text.rfind("\\\\", 0) == 0 || text.rfind("/dev/hidraw", 0) == 0) {
            DecodeCM108(ACtx, text);
        } else {
            const auto colon = text.find(':');
            if (colon != std::string::npos && colon + 1 < text.size() &&
                Base::Socket::IsIPv4Literal(std::string_view(text).substr(0, colon))) {
                p.HamlibHost = text.substr(0, colon);
                const std::string port = text.substr(colon + 1);
                p.HamlibPort = std::uint16_t(LeadingNumber(port));
                p.useHamLib = true;
                ACtx.Log.Write(LOGINFO, "", "Using Hamlib at %s:%s for PTT", p.HamlibHost.c_str(), port.c_str());
                c.RadioControl = 1;
                c.PTTMode = PTTHAMLIB;
                // The result is not needed: if rigctld is not up yet, HamlibPtt tries again at
                // each keying.
                ConnectHamlib(ACtx);
            } else {
                std::optional<std::int32_t> baud;
                SplitPortBaud(text, pttName, baud);
                if (baud)
                    c.PTTBAUD = *baud;
                // A port that also carries CAT is a CAT port: it clears HUPCL.
                p.hPTTDevice = OpenCOMPort(ACtx, pttName, c.PTTBAUD, false, false, false, pttName != catName);
            }
        }
    }

    if (!c.CATPort.empty()) {
        // One device for both uses is opened once and shared, with the baud rate of the PTT port.
        // If the PTT open failed, the CAT port is opened on its own below.
        if (p.hPTTDevice >= 0 && catName == pttName) {
            p.hCATDevice = p.hPTTDevice;
        } else {
            if (catBaud)
                c.CATBAUD = *catBaud;
            p.hCATDevice = OpenCOMPort(ACtx, catName, c.CATBAUD, false, false, false, false);
        }
    }
    if (p.hCATDevice < 0) {
        if (c.PTTOffCmdLen != 0)
            ACtx.Log.Write(LOGWARNING, "", "Warning PTT Off string defined but no CAT port");
    } else {
        ACtx.Run.CatPortOpen = true;
        ACtx.Log.Write(LOGINFO, "", "CAT Control on port %s", catName.c_str());
        if (c.PTTOffCmdLen != 0) {
            ACtx.Log.Write(LOGINFO, "", "PTT using CAT Port");
            // An unkey command is what makes CAT count as a means of keying. Without one, an open
            // CAT port alone leaves RadioControl as it was.
            c.RadioControl = 1;
        }
    }
    if (p.hPTTDevice >= 0) {
        ACtx.Log.Write(LOGINFO, "", "Using RTS on port %s for PTT", pttName.c_str());
        // Opening a serial port can raise RTS and DTR, which would key the radio, so both are
        // dropped at once. A shared CAT port gets the same treatment.
        SetLine(ACtx, p.hPTTDevice, Base::Serial::mlRts, false);
        SetLine(ACtx, p.hPTTDevice, Base::Serial::mlDtr, false);
        c.RadioControl = 1;
    }
}

void ClosePTT(TArdopContext& ACtx)
{
    TPttState& p = ACtx.Ptt;
    // A shared descriptor is closed once, through the PTT branch; a second close could hit an
    // unrelated file that had since been given the same number.
    if (p.hCATDevice >= 0 && p.hCATDevice != p.hPTTDevice)
        Base::Serial::CloseDevice(p.hCATDevice);
    if (p.hPTTDevice >= 0)
        Base::Serial::CloseDevice(p.hPTTDevice);
    p.hCATDevice = p.hPTTDevice = -1;
    ACtx.Run.CatPortOpen = false;
    p.Hamlib.Close();
}

// PTTMode is a set of bits, so several means can act on one call. Means that are selected but have
// no port, path or address behind them are passed over.
void RadioPTT(TArdopContext& ACtx, bool AOn)
{
    TCommandLineSettings& c = ACtx.Cmd;
    TPttState& p = ACtx.Ptt;
    if (c.PTTMode & PTTRTS)
        SetLine(ACtx, p.hPTTDevice, Base::Serial::mlRts, AOn);
    if (c.PTTMode & PTTDTR)
        SetLine(ACtx, p.hPTTDevice, Base::Serial::mlDtr, AOn);
    if ((c.PTTMode & PTTCAT) && p.hCATDevice >= 0) {
        const std::uint8_t* bytes = AOn ? c.PTTOnCmd.data() : c.PTTOffCmd.data();
        const std::size_t len = AOn ? c.PTTOnCmdLen : c.PTTOffCmdLen;
        // Only the unkey command waits for the line to empty, and only when it was written in
        // full.
        if (len > 0 && WriteCOMBlock(ACtx, p.hCATDevice, bytes, len) && !AOn)
            DrainBounded(p.hCATDevice);
    }
    if ((c.PTTMode & PTTCM108) && !p.CM108Device.empty())
        CM108_set_ptt(ACtx, AOn);
    if ((c.PTTMode & PTTHAMLIB) && p.useHamLib)
        HamlibPtt(ACtx, AOn);
}

bool KeyPTT(TArdopContext& ACtx, bool AOn)
{
    TPttState& p = ACtx.Ptt;
    // Stamped only on the change from keyed to unkeyed, so a repeated unkey does not move the
    // start of the measurement. blnLastPTT must therefore be updated after this test.
    if (!AOn && p.blnLastPTT)
        p.dttStartRTMeasure = ACtx.NowMs();
    if (ACtx.Cmd.RadioControl)
        RadioPTT(ACtx, AOn);
    else
        SendCommandToHostQuiet(ACtx, AOn ? "PTT TRUE" : "PTT FALSE");
    ACtx.Log.Write(LOGDEBUG, "", "[Main.KeyPTT]  PTT-%s", AOn ? "TRUE" : "FALSE");
    p.blnLastPTT = AOn;
    SetLED(ACtx, 0, AOn ? 1 : 0);
    wg_send_pttled(ACtx, 0, AOn);
    return true;
}

void ReleasePTT(TArdopContext& ACtx)
{
    if (ACtx.Ptt.blnLastPTT)
        KeyPTT(ACtx, false);
}

// Reads until the socket has nothing more, then handles the complete lines. A partial line stays
// in HamlibReply for the next call.
void PollHamlib(TArdopContext& ACtx)
{
    TPttState& p = ACtx.Ptt;
    if (!p.Hamlib.IsOpen())
        return;
    char buf[256];
    for (;;) {
        const std::ptrdiff_t n = p.Hamlib.Receive(buf, sizeof buf);
        // Zero means the other end closed the connection. EAGAIN or EWOULDBLOCK only means nothing
        // is waiting; any other error counts as a loss.
        if (n == 0 || (n < 0 && p.Hamlib.LastRecvError() != EAGAIN && p.Hamlib.LastRecvError() != EWOULDBLOCK)) {
            ACtx.Log.Write(LOGWARNING, "", "Hamlib connection lost");
            p.Hamlib.Close();
            return;
        }
        if (n < 0)
            break;
        p.HamlibReply.append(buf, std::size_t(n));
        // Keeps the newest 4096 bytes, so a peer that never ends a line cannot make the buffer
        // grow without bound.
        if (p.HamlibReply.size() > 4096)
            p.HamlibReply.erase(0, p.HamlibReply.size() - 4096);
    }
    for (auto at = p.HamlibReply.find('\n'); at != std::string::npos; at = p.HamlibReply.find('\n')) {
        std::string line = p.HamlibReply.substr(0, at);
        p.HamlibReply.erase(0, at + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line != "RPRT 0")
            ACtx.Log.Write(LOGWARNING, "", "Hamlib PTT answer: %s", line.c_str());
    }
}

void RelayCatToHost(TArdopContext& ACtx)
{
    const int fd = ACtx.Ptt.hCATDevice;
    if (fd < 0 || !ACtx.Link.CONNECTED)
        return;
    std::uint8_t buf[256];
    const std::size_t n = ReadCOMBlock(fd, buf, sizeof buf);
    // The bytes are read before this test, so what the radio sends while the host has not asked
    // for it is dropped and does not turn up later as stale data.
    if (n > 0 && ACtx.Host.EnableHostCATRX)
        SendCommandToHost(ACtx, "RADIOHEX " + HexUpper(buf, n));
}

} // namespace Ardop
