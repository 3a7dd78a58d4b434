// The codec2 text channel on its own: the line sent, its repetition and
// restart, Latin-1 both ways, and received characters into lines, callsigns
// and log lines (line ends, the 64-character rule, ignored codes, the cap on
// held events).
#include "Model.FreeDVText.h"

#include <gtest/gtest.h>

#include <string>

using namespace Model::FreeDVText;

// Without a beacon the line is made from callsign and grid, leaving out a blank grid; a beacon
// replaces both and is trimmed. Each line ends in a carriage return and one blank. Characters go
// out as Latin-1 bytes, so "ë" becomes 0xEB and "Ω", which Latin-1 lacks, becomes "?".
TEST(FreeDvTextTx, TheLineSentRepeatsAndRestarts)
{
    struct TLineCase
    {
        QString Beacon, Call, Grid;
        std::string Expected;
    };
    const TLineCase lines[] = {
        {{}, QStringLiteral("Q9ZZZ"), QStringLiteral("FN31"), "DE Q9ZZZ FN31\r "},
        {{}, QStringLiteral("Q9ZZZ"), {}, "DE Q9ZZZ\r "},
        {QStringLiteral("  CQ FD Q9ZZZ  "), QStringLiteral("Q9ZZZ"), QStringLiteral("FN31"), "CQ FD Q9ZZZ\r "},
        {QStringLiteral("73 de Zoë"), QStringLiteral("Q9ZZZ"), {}, "73 de Zo\xeb\r "},
        {QStringLiteral("Ω test"), QStringLiteral("Q9ZZZ"), {}, "? test\r "},
    };
    for (const auto& c : lines) {
        TFreeDvVaricodeText t;
        t.SetTxText(BuildVaricodeTxText(c.Beacon, c.Call, c.Grid));
        EXPECT_EQ(t.TxText(), c.Expected);
        std::string sent;
        // Reading twice the length shows that the text wraps straight to its first character, with
        // nothing lost or added at the seam.
        for (std::size_t i = 0; i < 2 * c.Expected.size(); ++i)
            sent += t.NextTxChar();
        EXPECT_EQ(sent, c.Expected + c.Expected);
    }

    TFreeDvVaricodeText t;
    EXPECT_EQ(t.NextTxChar(), ' '); // nothing to send yet
    t.SetTxText(QStringLiteral("ABCDEF"));
    EXPECT_EQ(t.NextTxChar(), 'A');
    EXPECT_EQ(t.NextTxChar(), 'B');
    // Only the position goes back to the start; the text stays set.
    t.RestartTx();
    EXPECT_EQ(t.NextTxChar(), 'A');
    // One character was read after the restart and four more follow, so the position is now 5,
    // past the end of the next text.
    for (int i = 0; i < 4; ++i)
        t.NextTxChar();
    // A shorter text with the position past its end starts over; within it, goes on.
    t.SetTxText(QStringLiteral("XY"));
    EXPECT_EQ(t.NextTxChar(), 'X');
    // Position 1 lies inside the new text, so sending goes on with its second character.
    t.SetTxText(QStringLiteral("PQRS"));
    EXPECT_EQ(t.NextTxChar(), 'Q');
}

TEST(FreeDvTextRx, CharactersBecomeLinesCallsignsAndLogLines)
{
    struct TRxCase
    {
        const char* Name;
        std::string Received;
        std::vector<std::string> Events; // "call|code|tag" or "log|text"
        // Accum is the unfinished line as received, blanks included, while LastText is trimmed:
        // after "hi\r Q9" they are " Q9" and "Q9". LastCall changes only when a callsign is found.
        QString Accum, LastText, LastCall;
    };
    // Without a digit nothing here can pass as a callsign. Two different halves show which 32
    // characters survive the cut.
    const std::string noCall64 = std::string(32, 'a') + std::string(32, 'b');
    // A line end closes the line and raises one event, unless the line is blank. Reaching 64
    // characters forces a look without a line end. A callsign found then raises an event whose
    // text is just "Varicode" and empties the buffer; otherwise the last 32 stay, so a callsign
    // split across the limit can still be completed. In the callsign case 40 + 10 + 14 characters
    // make exactly 64.
    const TRxCase cases[] = {
        {"line with a callsign", "CQ DE Q9ZZZ\r", {"Q9ZZZ|700D|Varicode: CQ DE Q9ZZZ"}, {}, QStringLiteral("CQ DE Q9ZZZ"),
         QStringLiteral("Q9ZZZ")},
        {"beacon line", "DE Q9ZZZ FN31\n", {"Q9ZZZ|700D|Varicode: DE Q9ZZZ FN31"}, {}, QStringLiteral("DE Q9ZZZ FN31"),
         QStringLiteral("Q9ZZZ")},
        {"line without a callsign", "  hello world \r", {"log|RX Text: hello world"}, {}, QStringLiteral("hello world"), {}},
        {"empty lines", " \r\n\r", {}, {}, {}, {}},
        {"text after the line", "hi\r Q9", {"log|RX Text: hi"}, QStringLiteral(" Q9"), QStringLiteral("Q9"), {}},
        {"other codes ignored", std::string("A\x01\x1f\x7f\xe9\tB", 7), {}, QStringLiteral("AB"), QStringLiteral("AB"), {}},
        {"64 without a callsign keeps the last 32", noCall64, {}, QString::fromStdString(std::string(32, 'b')),
         QString::fromStdString(noCall64), {}},
        {"64 with a callsign", std::string(40, 'x') + " DE Q9ZZZ " + std::string(14, 'y'), {"Q9ZZZ|700D|Varicode"}, {},
         QString::fromStdString(std::string(40, 'x') + " DE Q9ZZZ " + std::string(14, 'y')), QStringLiteral("Q9ZZZ")},
    };
    for (const auto& c : cases) {
        TFreeDvVaricodeText t;
        QString lastText, lastCall;
        for (char ch : c.Received)
            t.HandleRxChar(ch, "700D", 4.5f, lastText, lastCall);
        std::vector<TFreeDvTextEvent> events;
        t.TakeEvents(events);
        std::vector<std::string> seen;
        for (const auto& e : events) {
            // Flattening each event to one string lets a single comparison check kind, content,
            // number and order.
            seen.push_back(e.IsCallsign ? (e.Callsign + u'|' + e.ModeCode + u'|' + e.Text).toStdString()
                                        : "log|" + e.Text.toStdString());
            if (e.IsCallsign) {
                // The signal report is checked on callsign events alone, the ones that report a
                // station.
                EXPECT_EQ(e.SnrDb, 4.5f) << c.Name;
            }
        }
        EXPECT_EQ(seen, c.Events) << c.Name;
        EXPECT_EQ(t.RxAccum(), c.Accum) << c.Name;
        EXPECT_EQ(lastText, c.LastText) << c.Name;
        EXPECT_EQ(lastCall, c.LastCall) << c.Name;
        EXPECT_FALSE(t.HasEvents()) << c.Name;
    }
}

TEST(FreeDvTextRx, HeldEventsAreCappedAndTakenInOrder)
{
    TFreeDvVaricodeText t;
    QString lastText, lastCall;
    const int lines = int(TFreeDvVaricodeText::KMaxHeldEvents) + 6;
    for (int i = 0; i < lines; ++i)
        for (char ch : std::to_string(i) + "\r")
            t.HandleRxChar(ch, "700E", 0, lastText, lastCall);
    std::vector<TFreeDvTextEvent> events;
    t.TakeEvents(events);
    // An assert, because front() and back() on an empty vector would be undefined.
    ASSERT_EQ(events.size(), TFreeDvVaricodeText::KMaxHeldEvents);
    EXPECT_EQ(events.front().Text, QStringLiteral("RX Text: 0"));
    EXPECT_EQ(events.back().Text, QStringLiteral("RX Text: 63"));
    // The counter includes the dropped events, so it gives 70 where only 64 could be taken.
    EXPECT_EQ(t.EventsRaised(), std::size_t(lines));
    // Cleared on taking; a receive reset forgets the unfinished line.
    t.TakeEvents(events);
    // The vector still held 64 events before this call, so TakeEvents replaces its content and
    // does not append.
    EXPECT_TRUE(events.empty());
    t.HandleRxChar('Z', "700E", 0, lastText, lastCall);
    // Without the reset, the carriage return would close the line "Z" and raise a log event.
    t.ClearRx();
    t.HandleRxChar('\r', "700E", 0, lastText, lastCall);
    EXPECT_FALSE(t.HasEvents());
}
