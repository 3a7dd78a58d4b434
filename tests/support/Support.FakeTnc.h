#pragma once
// A scripted TNC on loopback for the TNC client's tests, for VARA and ARDOP alike (the
// script holds the protocol): a control and a data listener, one host on each. A
// script is run step by step: expect a control line (byte-exact, CR included), send
// control bytes, send data split at chosen offsets, close either port, stop reading
// either port, wait for data bytes, answer every later line, pause. Everything the
// host sends is recorded as it comes. Plain C++ on the socket layer, so the stand-in
// TNC program (fakeardop/) runs the same script from a file.
#include "Base.Socket.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Support {

struct TFakeTncStep
{
    // expect, send, data, close, stopread, expectdata, answer, sleep, plus ignoreterm,
    // nolisten, exitnow (at once, with a line on its output) and exit (after the
    // script), which only the stand-in program reads.
    std::string Kind;
    std::string Bytes;               // expect / send / data / answer; "control" or "data" for close, stopread
    std::vector<std::size_t> Splits; // data: offsets at which the bytes are cut
    long Number = 0;                 // expectdata: bytes; sleep: ms; exit: code
};
using TFakeTncScript = std::vector<TFakeTncStep>;

// The steps of a script.
namespace TncScript {

// One line of text with its CR added.
inline TFakeTncStep Expect(const std::string& ALine) { return {"expect", ALine + "\r", {}, 0}; }
inline TFakeTncStep Send(const std::string& ALine) { return {"send", ALine + "\r", {}, 0}; }
inline TFakeTncStep SendRaw(const std::string& ABytes) { return {"send", ABytes, {}, 0}; }
inline TFakeTncStep Data(const std::string& ABytes, std::vector<std::size_t> ASplits = {})
{
    return {"data", ABytes, std::move(ASplits), 0};
}
inline TFakeTncStep Close(const std::string& APort) { return {"close", APort, {}, 0}; }
inline TFakeTncStep StopReading(const std::string& APort) { return {"stopread", APort, {}, 0}; }
inline TFakeTncStep ExpectData(std::size_t ABytes) { return {"expectdata", {}, {}, long(ABytes)}; }
inline TFakeTncStep AnswerEvery(const std::string& ALine) { return {"answer", ALine + "\r", {}, 0}; }
inline TFakeTncStep Sleep(long AMs) { return {"sleep", {}, {}, AMs}; }
inline TFakeTncStep Option(const std::string& AKind, long ANumber = 0) { return {AKind, {}, {}, ANumber}; }

} // namespace TncScript

// An ARDOP data-port frame as the TNC sends it: length of tag + data, big-endian.
std::string ArdopRxFrame(const std::string& ATag, const std::string& APayload);

// Text form, one step a line; bytes C-escaped (\r \n \\ \xHH).
std::string ScriptToText(const TFakeTncScript& AScript);
TFakeTncScript ScriptFromText(const std::string& AText);
std::string Escape(const std::string& ABytes);
std::string Unescape(const std::string& AText);

class TFakeTnc
{
public:
    TFakeTnc() = default;
    ~TFakeTnc();
    TFakeTnc(const TFakeTnc&) = delete;
    TFakeTnc& operator=(const TFakeTnc&) = delete;

    // Port 0: a free one. A data port of 0 with a control port given is the control port + 1.
    bool Listen(std::uint16_t AControlPort = 0, std::uint16_t ADataPort = 0);
    std::uint16_t ControlPort() const { return FControlListen.Port(); }
    std::uint16_t DataPort() const { return FDataListen.Port(); }

    // Starts the script on a thread of its own; it first takes one host on each port.
    void Run(TFakeTncScript AScript);
    // Ends the thread and closes everything.
    void Stop();

    // True once the script ran to its end or failed.
    bool WaitDone(std::chrono::milliseconds ATimeout = std::chrono::seconds(10));
    std::vector<std::string> Failures() const;
    // Every control line received so far, raw (CR included).
    std::vector<std::string> ControlLines() const;
    std::string DataReceived() const;
    std::size_t DataCount() const;
    bool WaitControlLines(std::size_t ACount, std::chrono::milliseconds ATimeout = std::chrono::seconds(5));
    bool WaitDataBytes(std::size_t ACount, std::chrono::milliseconds ATimeout = std::chrono::seconds(5));
    // Whether both hosts were taken.
    bool Accepted() const;

    // Called on the fake's thread for each control line received (raw).
    std::function<void(const std::string&)> OnLine;
    // Data received is counted but not kept (a fast reader for throughput runs).
    bool DiscardData = false;

private:
    void Loop(TFakeTncScript AScript);
    void Fail(const std::string& AText);
    void Pump(int ATimeoutMs);

    Base::Socket::TTcpListener FControlListen, FDataListen;
    Base::Socket::TTcpSocket FControl, FData;
    Base::Socket::TWakeEvent FWake;
    std::thread FThread;
    bool FReadControl = true, FReadData = true;
    std::string FLineBuf;
    std::vector<std::string> FPending; // lines not yet matched by an expect step
    std::string FAnswer;

    mutable std::mutex FLock;
    std::condition_variable FCv;
    bool FDone = false;
    bool FAccepted = false;
    std::vector<std::string> FFailures;
    std::vector<std::string> FLines;
    std::string FDataIn;
    std::size_t FDataCount = 0;
};

} // namespace Support
