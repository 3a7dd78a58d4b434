#pragma once
// The codec2 text channel of the voice modem: the station's beacon line sent
// over and over during an over, and the received characters gathered into lines
// and searched for callsigns. No lock and no delivery: the modem service calls
// it under its own lock from inside codec2's calls and hands the events it
// holds to the main thread after the block, with the lock released.
//
// Text is 8-bit Latin-1 both ways; a character to send outside Latin-1 goes out
// as "?".
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace Model::FreeDVText {

// What a received line raised.
struct TFreeDvTextEvent
{
    bool IsCallsign = false; // false: a log line
    QString Callsign;
    QString ModeCode;
    float SnrDb = 0;
    QString Text; // the source tag of a callsign, or the log line
};

// The line sent: ABeacon trimmed, or "DE call grid" ("DE call" without a grid),
// then a carriage return and a space.
QString BuildVaricodeTxText(const QString& ABeacon, const QString& ACallsign, const QString& AGrid);

class TFreeDvVaricodeText
{
public:
    // Held events past this many are dropped (a receive block completes a few
    // lines at most; the service takes them after every block).
    static constexpr std::size_t KMaxHeldEvents = 64;
    static constexpr int KAccumLimit = 64;
    static constexpr int KAccumKeep = 32;

    TFreeDvVaricodeText();

    // Sets the text to send; a position beyond its end returns to 1.
    void SetTxText(const QString& AText);
    bool TxTextEmpty() const { return FTx.empty(); }
    const std::string& TxText() const { return FTx; }
    // The next character to send (a space while there is no text); repeats.
    char NextTxChar();
    // Every over starts at the beginning of the text.
    void RestartTx() { FTxPos = 1; }

    // One received character. ALastText and ALastCallsign are the telemetry
    // fields it keeps up to date; events are held for TakeEvents.
    void HandleRxChar(char AChar, const char* AModeCode, float ASnrDb, QString& ALastText, QString& ALastCallsign);
    void ClearRx() { FRxAccum.clear(); }
    const QString& RxAccum() const { return FRxAccum; }

    // Moves the held events, in arrival order, to AOut (emptied first).
    void TakeEvents(std::vector<TFreeDvTextEvent>& AOut);
    bool HasEvents() const { return !FEvents.empty(); }
    // Lines and callsigns raised since the channel was made (dropped ones included).
    std::size_t EventsRaised() const { return FRaised; }

private:
    void Hold(TFreeDvTextEvent AEvent);

    std::string FTx;
    int FTxPos = 1; // 1-based
    QString FRxAccum;
    std::vector<TFreeDvTextEvent> FEvents;
    std::size_t FRaised = 0;
};

} // namespace Model::FreeDVText
