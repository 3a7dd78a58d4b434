#pragma once
// A fake transceiver for tests: answers text CAT (Yaesu NewCAT, Kenwood, Elecraft
// styles, ";"-terminated) or Icom CI-V frames (FE FE to from cmd ... FD) over a
// pseudo-terminal, an existing tty, a loopback TCP listener or a pair of descriptors
// (stdin/stdout under socat EXEC:). State and faults are scriptable from the test
// thread while it runs; every byte received is recorded.
//
// Plain C++ and POSIX, no Qt, so the program can run anywhere a test needs a radio.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Support {

using TByteVec = std::vector<std::uint8_t>;

enum class TFakeCatStyle
{
    fcsYaesu,      // NewCAT: FA 9 digits, "MD0x;", "TX1;"/"TX0;", "SM0nnn;"
    fcsKenwood,    // FA 11 digits, "MDn;", "TX;"/"RX;", "SM0nnnn;"
    fcsElecraft,   // Kenwood-like; "SM;" -> "SMnnnn;"
    fcsIcom,       // CI-V binary frames
    fcsYaesuLegacy // 5-byte binary CAT: four parameter bytes, then the opcode
};

enum class TFakeFault
{
    ffNone,
    ffNoReply,       // take the command, answer nothing
    ffGarbage,       // answer the garbage bytes instead of the reply
    ffSlowReply,     // answer after the reply delay
    ffDropConnection // close the link on receiving the command (TCP: the client; pty: the pty)
};

struct TFakeTrxState
{
    std::int64_t FreqA = 14074000;
    std::int64_t FreqB = 14074000;
    // The family's own mode code: Kenwood/Elecraft digit (2 = USB), Yaesu hex digit
    // (2 = USB), Icom mode byte (1 = USB), 5-byte CAT mode byte (1 = USB). Set by the
    // constructor for the style.
    int Mode = 2;
    int IcomFilter = 1;
    bool IcomData = false; // CI-V data sub-mode (26h)
    bool DataMode = false; // Kenwood "DA"
    int Vfo = 0;           // 0 = A, 1 = B (the receive VFO)
    bool Split = false;    // transmit on the other VFO
    bool Ptt = false;
    // Meters in the family's raw units (Yaesu/Icom 0..255, Kenwood/Elecraft 0..30).
    int SMeter = 0;
    int PowerMeter = 0;
    int SwrMeter = 0;
    int AlcMeter = 0;
    int PowerSetting = 100; // "PC"
    int RitOffset = 0;
    bool Rit = false;
    bool Xit = false;
};

// The radio's own CW keyer, driven over CAT: text pieces append to Sent and set
// Sending until a stop; text that comes after a stop starts it again.
struct TFakeKeyerState
{
    std::string Sent; // every piece, in order, as the radio took it
    bool Sending = false;
    int Wpm = 0; // text families: "KS"; CI-V: the 14 0C level (0..255)
    int Pieces = 0;
    int Stops = 0;
    std::string Memory; // Yaesu "KM5" text until "KYA;"
};

class TFakeTrx
{
public:
    explicit TFakeTrx(TFakeCatStyle AStyle = TFakeCatStyle::fcsKenwood);
    ~TFakeTrx();
    TFakeTrx(const TFakeTrx&) = delete;
    TFakeTrx& operator=(const TFakeTrx&) = delete;

    TFakeCatStyle Style() const { return FStyle; }
    // Text families: digits of the FA/FB frequency (default 9 for Yaesu, else 11).
    void SetFreqDigits(int ADigits);
    // CI-V: the radio's address (default 94h) and whether each frame is echoed back
    // first, as on a one-wire CI-V bus.
    void SetCivAddress(std::uint8_t AAddress);
    void SetCivEcho(bool AEcho);

    // Transports; one at a time (Stop() before starting another).
    // A new pseudo-terminal; returns the path of the end a port opens ("" on failure).
    std::string StartPty();
    // Serves an existing tty (one end of a socat pty pair).
    bool StartDevice(const std::string& APath);
    // Listens on 127.0.0.1 (APort 0 = any free port); returns the port, 0 on failure.
    // One client at a time; a new client replaces the old one.
    std::uint16_t StartTcp(std::uint16_t APort = 0);
    // Reads AInFd, writes AOutFd (not owned); ends when AInFd reaches end of file.
    bool StartFds(int AInFd, int AOutFd);
    void Stop();
    bool IsRunning() const;
    // True once the worker has ended by itself (end of input, dropped pty).
    bool WaitFinished(std::chrono::milliseconds ATimeout) const;

    std::string PtyPath() const;
    // The master end of StartPty(): line-setting requests on it read the settings the
    // port end was given (tcgetattr), so tests can check what a port applied.
    int PtyMasterFd() const;
    std::uint16_t TcpPort() const;

    // State.
    TFakeTrxState State() const;
    void SetState(const TFakeTrxState& AState);
    void Update(const std::function<void(TFakeTrxState&)>& AChange);
    // Text families: a two-letter command answered from a table: "XX;" gives
    // "XX<value>;", "XX<value>;" stores the value. Covers anything not built in.
    void SetTextValue(const std::string& ACommand, const std::string& AValue);
    std::string TextValue(const std::string& ACommand) const;
    // Text families: a two-letter command that never answers (a radio's plain
    // writes, such as "RC;" or "BD05;"); its argument is kept as its TextValue.
    void SetTextWriteOnly(const std::string& ACommand);
    // Any family: a command, byte for byte ("DA;", or a CI-V frame), that the radio
    // takes and never answers, as firmware without that command does (a CI-V echo
    // still comes back: the bus gives it); or answers AInstead ("?;") when given.
    void SetUnanswered(const TByteVec& ACommand, const TByteVec& AInstead = {});
    // CI-V: a command with its sub-command bytes answered from a table, ahead of
    // the built-in commands: the bare command reads "<command><value>", the
    // command followed by data stores the data as the value and answers FB.
    void SetCivValue(const TByteVec& ACommand, const TByteVec& AValue);
    TByteVec CivValue(const TByteVec& ACommand) const;

    TFakeKeyerState Keyer() const;

    // Faults. ACount < 0: every following command; else the next ACount commands.
    void SetFault(TFakeFault AFault, int ACount = -1);
    TFakeFault Fault() const;
    void SetReplyDelay(std::chrono::milliseconds ADelay); // for ffSlowReply (default 300 ms)
    void SetGarbage(const TByteVec& ABytes);              // for ffGarbage (default "#$%&")
    // Replies leave in pieces of AChunk bytes, AGap apart (0 = whole replies).
    void SetReplyChunking(std::size_t AChunk, std::chrono::milliseconds AGap);
    // Holds the reply to the next command received whose bytes are ACommand ("TX;"):
    // answered as the radio stood when the command came, it leaves only at
    // ReleaseHeldReply(), and every reply queued behind it waits with it.
    void HoldNextReply(const std::string& ACommand);
    bool WaitForHeldReply(std::chrono::milliseconds ATimeout) const;
    void ReleaseHeldReply();
    // Closes the current link now (TCP client or pty).
    void DropConnection();
    // Sends bytes unasked.
    void SendRaw(const TByteVec& ABytes);

    // Records.
    TByteVec Received() const;
    std::vector<TByteVec> Commands() const; // complete frames, terminator included
    std::vector<std::string> TextCommands() const;
    std::size_t CommandCount() const;
    std::size_t ConnectionCount() const; // TCP clients accepted so far
    void ClearRecords();
    bool WaitForCommands(std::size_t ACount, std::chrono::milliseconds ATimeout) const;
    bool WaitForConnections(std::size_t ACount, std::chrono::milliseconds ATimeout) const;
    // Called on the worker thread with every chunk received.
    void SetOnReceived(std::function<void(const std::uint8_t*, std::size_t)> AHandler);

    // The protocol alone, without I/O: feeds bytes, returns the reply bytes of every
    // command completed, faults applied except delay and drop (which need a link).
    TByteVec Process(const std::uint8_t* AData, std::size_t ASize);

private:
    struct TOutgoing
    {
        std::chrono::steady_clock::time_point Due;
        TByteVec Bytes;
        bool Held = false; // waits for ReleaseHeldReply()
    };
    enum class TKind
    {
        tkNone,
        tkPty,
        tkDevice,
        tkTcp,
        tkFds
    };

    bool StartWorker(TKind AKind);
    void Run();
    void CloseLink();
    void HandleInput(const std::uint8_t* AData, std::size_t ASize, bool& ADrop);
    // Under FLock: takes one complete command out of FPending.
    bool TakeFrame(TByteVec& ACmd);
    // Under FLock: one complete command; appends the answer to AReply.
    void HandleCommand(const TByteVec& ACmd, TByteVec& AReply, bool& ADrop, bool& ASlow);
    TByteVec AnswerText(const std::string& ACmd);
    // Under FLock: a text command none of the built-in ones takes, from the value table.
    TByteVec AnswerTextValue(const std::string& AName, const std::string& AArg);
    TByteVec AnswerCiv(const TByteVec& AFrame);
    TByteVec AnswerLegacy(const TByteVec& AFrame);
    // Under FLock: the keyer commands; false when ACmd is none of them.
    bool AnswerKeyerText(const std::string& ACmd, TByteVec& AReply);
    bool AnswerKeyerCiv(const TByteVec& AFrame, TByteVec& AReply);
    // Under FLock: the answer from the CI-V value table; false when no entry fits.
    bool AnswerCivValue(const TByteVec& AFrame, TByteVec& AReply);
    TFakeFault TakeFault();
    void QueueReply(TByteVec ABytes, bool ASlow, bool AHeld);
    // Under FLock: whether the next reply may leave now, and if not, in how many
    // milliseconds (-1: not before something changes).
    int MsUntilNextReply() const;
    void WriteAll(const TByteVec& ABytes);

    const TFakeCatStyle FStyle;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    TFakeTrxState FState;
    TFakeKeyerState FKeyer;
    std::map<std::string, std::string> FTextValues;
    std::map<TByteVec, TByteVec> FCivValues;
    std::set<std::string> FTextWriteOnly;
    std::map<TByteVec, TByteVec> FUnanswered;
    int FFreqDigits = 0; // 0: the style's own
    std::uint8_t FCivAddress = 0x94;
    bool FCivEcho = false;
    TFakeFault FFault = TFakeFault::ffNone;
    int FFaultCount = -1;
    std::chrono::milliseconds FReplyDelay{300};
    TByteVec FGarbage{'#', '$', '%', '&'};
    std::size_t FChunk = 0;
    std::chrono::milliseconds FChunkGap{0};
    TByteVec FPending; // bytes of an incomplete command
    TByteVec FReceived;
    std::vector<TByteVec> FCommands;
    std::size_t FConnections = 0;
    std::function<void(const std::uint8_t*, std::size_t)> FOnReceived;
    std::deque<TOutgoing> FOut;
    std::string FHoldCommand; // the next command whose reply is held
    bool FHolding = false;
    bool FDropRequested = false;
    bool FFinished = false;

    TKind FKind = TKind::tkNone;
    std::thread FThread;
    int FWakeFd = -1;
    bool FStop = false;
    int FListenFd = -1;
    int FIoFd = -1;    // pty master, device, TCP client or input descriptor
    int FOutFd = -1;   // where replies go (same as FIoFd except for tkFds)
    int FSlaveFd = -1; // the pty end kept open so the master never sees a hang-up
    std::string FPtyPath;
    std::uint16_t FTcpPort = 0;
};

const char* FaultName(TFakeFault AFault);

} // namespace Support
