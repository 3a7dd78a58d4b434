/*
 * Pins the byte stream that carries chat, files and plain text lines over an ARQ link, from
 * building a record to parsing it on the other side. The sending tests compare exact bytes, sizes
 * and status texts. The parsing tests feed frames to a TParser, whose buffer keeps incomplete
 * input between calls, and then check the last chat, the last file, the log lines and the bytes
 * still waiting. Received file data is inflated up to a cap if compression is on, then checked
 * against its CRC and handed to a saver that only stores it in memory. Both ends must agree on
 * compression, since the record does not say which form its data has.
 */
#include "Model.ArqStream.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

using namespace Model::ArqStream;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the expected
// strings only group the fields.
QByteArray Hex(const char* AHex)
{
    return QByteArray::fromHex(AHex);
}

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
// Such data hardly compresses, which keeps a deflated stream about as long as its input.
QByteArray Random(qsizetype ASize, unsigned ASeed)
{
    std::mt19937 gen(ASeed);
    QByteArray out(ASize, Qt::Uninitialized);
    for (char& c : out)
        c = char(gen());
    return out;
}

// A failed Deflate is recorded as a test failure but does not stop the caller, which goes on with
// whatever is in the result.
QByteArray Compressed(const QByteArray& AData)
{
    QByteArray out;
    QString why;
    EXPECT_TRUE(Deflate(AData, out, why)) << why.toStdString();
    return out;
}

// Size and CRC describe the file before compression, so the receiver can check them only after
// inflating. An empty file stays without data even with compression on, as a zlib stream of
// nothing would still have a header and a check value.
QByteArray FileRecord(const QByteArray& AName, const QByteArray& AFile, bool ACompress)
{
    const QByteArray data = ACompress && !AFile.isEmpty() ? Compressed(AFile) : AFile;
    return BuildRecord(kKindFile, BuildFileBody(AName, std::uint32_t(AFile.size()), Crc32(AFile), data));
}

// A record with any kind and length field, for what no sender of ours writes.
QByteArray RawRecord(char AKind, std::uint32_t ALengthField, const QByteArray& ABody)
{
    // The length field is independent of the real body size, so a test can announce 4194305 bytes
    // and send three. The escape ends at the S, which is no hex digit, and so gives the two bytes
    // 01 53.
    QByteArray out = QByteArrayLiteral("\x01S");
    out.append(AKind);
    // Writes the length with its highest byte first: 4194305 is 0x00400001 and goes out as 00 40
    // 00 01.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(ALengthField >> shift));
    return out + ABody;
}

// Joining a list into one string lets a single comparison cover the number, order and text of its
// lines, and a failure prints them all.
std::string Show(const QStringList& AList)
{
    return AList.join(QStringLiteral(" | ")).toStdString();
}

// A saver that keeps what it was given.
struct TSaved
{
    QString Name;
    QByteArray Bytes;
};

// A receiving end for the tests: the stream buffer, the options and a fake saver. The saver
// captures this, so a parser must stay where it was built; a copy would still store into the
// original.
struct TParser
{
    QByteArray Buffer;
    std::vector<TSaved> Saved;
    TArqStreamRxOptions Options;
    // Read when a file is saved and not at construction, so a test can set it on a finished
    // parser.
    bool SaveFails = false;

    TParser(bool ACompress = true, bool AAutoSave = true)
    {
        Options.RemoteCall = QStringLiteral("Q9XYZ");
        Options.CompressTransfers = ACompress;
        Options.AutoSaveRxFiles = AAutoSave;
        // Follows the saver's contract: true with the path filled in, or false with the reason.
        // Nothing touches the disk, and the made-up folder /dl/ lets the tests recognise the
        // reported path.
        Options.SaveFile = [this](const QString& AName, const QByteArray& ABytes, QString& APath, QString& AWhy) {
            if (SaveFails) {
                AWhy = QStringLiteral("disk full");
                return false;
            }
            Saved.push_back({AName, ABytes});
            APath = QStringLiteral("/dl/") + AName;
            return true;
        };
    }
    // The same Buffer goes into each call, so a record split over several frames is completed by a
    // later one.
    TArqStreamRxResult Feed(const QByteArray& ABytes) { return ParseAppStream(Buffer, ABytes, Options); }
};

} // namespace

// ---------------------------------------------------------------- records

TEST(ArqStreamRecords, AreWrittenByteForByte)
{
    struct TRow
    {
        const char* What;
        QByteArray Got;
        QByteArray Want;
    };
    // A record is the mark 01 53, a kind byte (43 for chat, 46 for a file), four length bytes and
    // the body. A file body is one byte of name length, the name, four bytes of size, four of CRC
    // and the data, so the empty file "e" has 1 + 1 + 4 + 4 = 10 bytes, 0000000a. An outside TNC
    // gets bare UTF-8 text with CR LF in place of a record.
    const TRow rows[] = {
        {"chat", BuildChatRecord(QStringLiteral("hi")), Hex("0153430000000268 69")},
        {"empty chat", BuildChatRecord(QString()), Hex("01534300000000")},
        {"chat, non-ASCII as UTF-8", BuildChatRecord(QStringLiteral("73 \u00D8")), Hex("015343000000053733 20c398")},
        {"chat through the native link", ChatPayload(QStringLiteral("hi"), false), Hex("01534300000002 6869")},
        {"chat through an outside TNC", ChatPayload(QStringLiteral("hi \u00E9"), true), Hex("686920c3a9 0d0a")},
        {"file body", BuildFileBody("a.txt", 3, 0x352441C2, "abc"), Hex("05 612e747874 00000003 352441c2 616263")},
        {"file record of an empty file", FileRecord("e", QByteArray(), true),
         Hex("015346 0000000a 01 65 00000000 00000000")},
        {"length past 16 bits", BuildRecord(kKindFile, QByteArray(0x012345, 'z')).left(7), Hex("01534600012345")},
        {"file name cut to 120 bytes", BuildFileBody(QByteArray(130, 'n'), 0, 0, {}).left(2), Hex("786e")},
    };
    for (const TRow& r : rows)
        EXPECT_EQ(r.Got.toHex(' ').toStdString(), r.Want.toHex(' ').toStdString()) << r.What;
}

TEST(ArqStreamRecords, TheSentNameIsTheFileNamePartCutToItsFirst120Bytes)
{
    EXPECT_EQ(FileNameForSend(QStringLiteral("/home/op/logs/report.txt")), QByteArray("report.txt"));
    EXPECT_EQ(FileNameForSend(QStringLiteral("/x/") + QString(130, QLatin1Char('a'))), QByteArray(120, 'a'));
    // Cut by bytes, so a character may be split: the receiver decodes what is left.
    const QByteArray cut = FileNameForSend(QStringLiteral("/x/") + QString(119, QLatin1Char('a')) + QStringLiteral("\u00E9z"));
    // The 119 letters leave room for one more byte, and that is C3, the first of the two UTF-8
    // bytes of the accented letter.
    EXPECT_EQ(cut.size(), 120);
    EXPECT_EQ(cut.right(1), QByteArray("\xC3"));
}

// ---------------------------------------------------------------- zlib

TEST(ArqStreamZlib, Crc32IsTheCommonOne)
{
    EXPECT_EQ(Crc32(QByteArray()), 0u);
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u); // the published check value
    EXPECT_EQ(Crc32("abc"), 0x352441C2u);
}

TEST(ArqStreamZlib, DeflateWritesAZlibStreamAtTheHighestLevelThatInflatesBack)
{
    const QByteArray text = QByteArray("CQ CQ de Q9XYZ ").repeated(2000);
    const QByteArray stream = Compressed(text);
    // Must stop the test on failure, because the next checks index the first two bytes.
    ASSERT_GE(stream.size(), 2);
    // RFC 1950 header: deflate with a 32 KiB window, FLEVEL 3 (maximum compression).
    EXPECT_EQ(quint8(stream[0]), 0x78);
    EXPECT_EQ(quint8(stream[1]) >> 6, 3);
    // The text has 15 * 2000 = 30000 bytes, so the stream has to stay under 1500.
    EXPECT_LT(stream.size(), text.size() / 20);
    QByteArray back;
    QString why;
    ASSERT_TRUE(InflateCapped(stream, kMaxFileBytes, back, why)) << why.toStdString();
    EXPECT_EQ(back, text);
}

TEST(ArqStreamZlib, InflateStopsAtTheCapAndRefusesBrokenStreams)
{
    struct TRow
    {
        const char* What;
        QByteArray Stream;
        bool Ok;
        const char* Reason = "";
    };
    // This pair sets the limit: 262144 bytes still inflate, 262145 are refused.
    const QByteArray atCap = Compressed(QByteArray(kMaxFileBytes, 'a'));
    const QByteArray pastCap = Compressed(QByteArray(kMaxFileBytes + 1, 'a'));
    const QByteArray bomb = Compressed(QByteArray(4 * 1024 * 1024, '\0'));
    const QByteArray text = Compressed(Random(5000, 1));
    // A zlib stream ends with a four-byte check value. Dropping two of them leaves all the
    // compressed data in place and must still count as cut short, or damaged data could pass as
    // complete.
    const TRow rows[] = {
        {"exactly at the cap", atCap, true},
        {"one byte past it", pastCap, false, "the file inflates past 262144 bytes"},
        {"4 MB of zeros in a few kB", bomb, false, "the file inflates past 262144 bytes"},
        {"cut short", text.left(text.size() / 2), false, "the zlib stream ends before its end mark"},
        {"without its check value", text.left(text.size() - 2), false, "the zlib stream ends before its end mark"},
        {"nothing at all", QByteArray(), false, "the zlib stream ends before its end mark"},
        {"raw bytes", QByteArray("hello, not zlib"), false, "incorrect header check"},
    };
    EXPECT_LT(bomb.size(), 10000);
    for (const TRow& r : rows) {
        QByteArray out;
        QString why;
        EXPECT_EQ(InflateCapped(r.Stream, kMaxFileBytes, out, why), r.Ok) << r.What;
        if (r.Ok) {
            // Holds because the one accepted row is the stream at the cap; another accepted row
            // would need its own expected size.
            EXPECT_EQ(out.size(), kMaxFileBytes) << r.What;
        } else {
            EXPECT_EQ(why.toStdString(), r.Reason) << r.What;
            // A refused stream leaves no partial output behind, so a caller cannot take the first
            // 262144 bytes for the file.
            EXPECT_TRUE(out.isEmpty()) << r.What;
        }
    }
}

// ---------------------------------------------------------------- sending

TEST(ArqStreamSend, AChatLineIsTrimmedAndABlankOneRefused)
{
    struct TRow
    {
        const char* In;
        bool Ok;
        const char* Text;
    };
    const TRow rows[] = {{"", false, ""}, {" \t\r\n ", false, ""}, {"  hello there \r\n", true, "hello there"}};
    for (const TRow& r : rows) {
        QString text, status;
        EXPECT_EQ(CheckChatText(QString::fromUtf8(r.In), text, status), r.Ok) << r.In;
        // Checked for refused lines too: the text comes back empty when there is nothing to send,
        // and the status stays empty on success.
        EXPECT_EQ(text.toStdString(), r.Text);
        EXPECT_EQ(status.toStdString(), r.Ok ? "" : "Type a chat message first.");
    }
}

TEST(ArqStreamSend, AFileRecordCarriesNameSizeCrcAndDataAndTheQueuedStatusSaysWhatWent)
{
    const QByteArray text = QByteArray("line of a log\n").repeated(100);
    struct TRow
    {
        const char* What;
        QByteArray File;
        bool Compress;
        bool Compressed;
    };
    const TRow rows[] = {
        {"raw", text, false, false},
        {"compressed", text, true, true},
        {"empty, never compressed", QByteArray(), true, false},
    };
    for (const TRow& r : rows) {
        TArqFileSend send;
        QString status;
        ASSERT_TRUE(PrepareFileSend(QStringLiteral("/tmp/x/log.txt"), r.File, r.Compress, send, status)) << r.What;
        // Builds the expected data with the same Deflate call, which works because equal input and
        // settings give equal bytes.
        const QByteArray data = r.Compressed ? Compressed(r.File) : r.File;
        EXPECT_EQ(send.Record,
                  BuildRecord(kKindFile, BuildFileBody("log.txt", std::uint32_t(r.File.size()), Crc32(r.File), data)))
            << r.What;
        // Counts the data part alone, without the record header, name, size and CRC. The raw row
        // therefore reports 1400 B -> 1400 B, and the empty file 0 B -> 0 B.
        EXPECT_EQ(send.DataBytes, data.size()) << r.What;
        EXPECT_EQ(send.QueuedStatus.toStdString(), "Queued \"log.txt\" (" + std::to_string(r.File.size()) + " B -> " +
                                                       std::to_string(data.size()) + " B ARQ payload).")
            << r.What;
    }
}

TEST(ArqStreamSend, TheLimitIs262144BytesPerFile)
{
    TArqFileSend send;
    QString status;
    // Random bytes grow a little when deflated, so this passes only if the limit is applied to the
    // file itself and not to its compressed form.
    EXPECT_TRUE(PrepareFileSend(QStringLiteral("big.bin"), Random(kMaxFileBytes, 2), true, send, status));
    EXPECT_EQ(send.FileBytes, 262144);
    EXPECT_FALSE(PrepareFileSend(QStringLiteral("big.bin"), Random(kMaxFileBytes + 1, 2), true, send, status));
    EXPECT_EQ(status.toStdString(), "HF ARQ file transfer limit is 256 KB per file.");
    // The same send object held the accepted record a moment ago, so a refusal has to clear it as
    // well as return false.
    EXPECT_TRUE(send.Record.isEmpty());
}

// ---------------------------------------------------------------- parsing

// Each row feeds its frames one by one; per frame the chat text reported ("-" for
// none), and over all frames the log lines and what is left in the buffer.
TEST(ArqStreamParse, LinesRecordsAndBrokenBytesFollowTheStreamRules)
{
    // The record is 7 header bytes plus 5 letters. The first row cuts it after the mark and again
    // after the first letter, giving frames of 2, 6 and 4 bytes.
    const QByteArray hello = BuildChatRecord(QStringLiteral("hello"));
    const QByteArray second = BuildChatRecord(QStringLiteral("second"));
    // Chats needs one entry per frame, since both lists are read with the same index.
    struct TRow
    {
        const char* What;
        std::vector<QByteArray> Frames;
        std::vector<const char*> Chats;
        QStringList Log = {};
        // Bytes still in the buffer after the last frame; 0 means that everything was used or
        // dropped.
        qsizetype Left = 0;
        bool NoRemoteCall = false;
    };
    // The lengths decide these cases. 0xFFFFFFFF reads as -1 and clears the buffer, including the
    // good record behind it, but the next frame parses normally. A length of exactly 4194304 is
    // accepted, so its 7 header and 3 body bytes wait, 10 in all. A file body needs at least 1 + 4
    // + 4 = 9 bytes, so 8 are too few; the 12-byte body states a 4-byte name and would need 13.
    // The literal with FF is split because the following b would be read as a hex digit.
    const TRow rows[] = {
        {"a chat record over three frames, reported once at its last byte",
         {hello.left(2), hello.mid(2, 6), hello.mid(8)},
         {"-", "-", "hello"}},
        {"two chat records in one frame: the second wins", {hello + second}, {"second"}},
        {"non-ASCII chat text exactly", {BuildChatRecord(QStringLiteral("73 \u00C5ke \u2713"))}, {"73 \u00C5ke \u2713"}},
        {"an empty chat record", {BuildChatRecord(QString())}, {""}},
        {"CR LF logs once", {"GM de Q9XYZ\r\n"}, {"-"}, {"RX < GM de Q9XYZ"}},
        {"text is trimmed; blank lines are dropped", {"  a  \n\n \t \r\rb\n"}, {"-"}, {"RX < a", "RX < b"}},
        {"a line over two frames", {"hal", "f\n"}, {"-", "-"}, {"RX < half"}},
        {"300 bytes without a line end are logged at once",
         {QByteArray(300, 'x')},
         {"-"},
         {QStringLiteral("RX < ") + QString(300, QLatin1Char('x'))}},
        {"200 bytes wait", {QByteArray(200, 'x')}, {"-"}, {}, 200},
        {"256 bytes wait", {QByteArray(256, 'x')}, {"-"}, {}, 256},
        {"the 257th byte lets them go", {QByteArray(256, 'x'), "y"},
         {"-", "-"},
         {QStringLiteral("RX < ") + QString(256, QLatin1Char('x')) + QStringLiteral("y")}},
        {"invalid UTF-8 is decoded with replacement", {"a\xFF" "b\n"}, {"-"}, {QStringLiteral("RX < a\uFFFDb")}},
        {"text, a record and text in one frame", {"one\n" + hello + "two\n"}, {"hello"}, {"RX < one", "RX < two"}},
        {"stray record marks in front of a record are skipped one by one", {"\x01\x01\x01" + hello}, {"hello"}},
        {"a record mark with fewer than 7 bytes waits", {"\x01Sxy"}, {"-"}, {}, 4},
        {"...and one with an odd second byte waits for 7 bytes too", {"\x01\x01", hello}, {"-", "hello"}, {}},
        {"a negative length empties the buffer, the rest of the frame too",
         {RawRecord('C', 0xFFFFFFFF, "x") + hello, hello},
         {"-", "hello"}},
        {"a length past 4194304 empties the buffer", {RawRecord('C', 4194305, "abc")}, {"-"}},
        {"a length of 4194304 waits for its body", {RawRecord('C', 4194304, "abc")}, {"-"}, {}, 10},
        {"other kinds are skipped", {RawRecord('X', 3, "abc") + hello}, {"hello"}},
        {"a file record too short for its header is skipped",
         {RawRecord('F', 8, Hex("0000000000000000")) + RawRecord('F', 12, Hex("04 616263 0000000000000000")) + hello},
         {"hello"}},
        {"the remote call is PEER when unknown", {hello}, {"hello"}, {}, 0, true},
    };
    for (const TRow& r : rows) {
        // A new parser for each row, so bytes left over from one case cannot reach the next.
        TParser p;
        if (r.NoRemoteCall)
            p.Options.RemoteCall.clear();
        QStringList log;
        for (std::size_t i = 0; i < r.Frames.size(); ++i) {
            const TArqStreamRxResult got = p.Feed(r.Frames[i]);
            // The dash keeps "no chat" apart from an empty chat record, which is reported with an
            // empty text.
            const std::string chat = got.LastChat ? got.LastChat->Text.toStdString() : "-";
            EXPECT_EQ(chat, QString::fromUtf8(r.Chats[i]).toStdString()) << r.What << ", frame " << i;
            if (got.LastChat) {
                EXPECT_EQ(got.LastChat->From.toStdString(), r.NoRemoteCall ? "PEER" : "Q9XYZ") << r.What;
            }
            EXPECT_FALSE(got.LastFile) << r.What;
            // Lines are gathered over all frames, so the row states what is logged but not which
            // frame caused it.
            log += got.LogLines;
        }
        EXPECT_EQ(Show(log), Show(r.Log)) << r.What;
        EXPECT_EQ(p.Buffer.size(), r.Left) << r.What;
    }
}

TEST(ArqStreamParse, AWholeBodyOfTheLargestLengthArrivesInSmallFramesWithTheBufferBounded)
{
    // Compression is off on both sides, so the data length is known exactly and the record can be
    // made to fill the largest allowed body.
    TParser p(false);
    // Leaves room for the name length byte, the two four-byte fields and the three letters of
    // "big".
    const QByteArray file(kMaxRecordBodyBytes - 9 - 3, 'q');
    const QByteArray record = FileRecord("big", file, false);
    ASSERT_EQ(record.size(), kRecordHeaderBytes + kMaxRecordBodyBytes);
    qsizetype most = 0;
    TArqStreamRxResult got;
    // The last piece is shorter, as mid() stops at the end of the record. Until then no frame may
    // report a file; afterwards got holds the result of the frame that completed it.
    for (qsizetype at = 0; at < record.size(); at += 4000) {
        got = p.Feed(record.mid(at, 4000));
        most = std::max(most, p.Buffer.size());
        if (at + 4000 < record.size()) {
            ASSERT_FALSE(got.LastFile) << at;
        }
    }
    ASSERT_TRUE(got.LastFile);
    EXPECT_EQ(got.LastFile->Bytes, file.size());
    // The size is taken after each call, so this bounds what the parser keeps between frames: one
    // full record at most.
    EXPECT_LE(most, kRecordHeaderBytes + kMaxRecordBodyBytes);
    EXPECT_TRUE(p.Buffer.isEmpty());
}

// Per row: the sender's and the receiver's compression, the file, and what the
// receiver reports, saves and logs.
TEST(ArqStreamParse, FilesAreCheckedInflatedSavedAndReported)
{
    const QByteArray text = QByteArray("The quick brown fox. ").repeated(500);
    const QByteArray noise = Random(3000, 7);
    struct TRow
    {
        const char* What;
        QByteArray Name;
        QByteArray File;
        bool SenderCompresses;
        bool ReceiverCompresses;
        bool AutoSave;
        const char* SavedAs; // nullptr: nothing reported
        QStringList Log = {};
    };
    // In the mismatched rows the receiver applies its own setting. Without inflating, it computes
    // the CRC over the compressed bytes and compares it with the CRC of the original. With
    // inflating, the raw noise fails at its first two bytes, which depends on seed 7 not giving a
    // valid zlib header.
    const TRow rows[] = {
        {"compressed both sides", "fox.txt", text, true, true, true, "fox.txt"},
        {"raw both sides", "noise.bin", noise, false, false, true, "noise.bin"},
        {"an empty file travels with size 0 and CRC 0", "empty.txt", {}, true, true, true, "empty.txt"},
        {"a folder part is dropped", "C:\\Users\\op/x\\fox.txt", text, true, true, true, "fox.txt"},
        {"an empty name", "", text, true, true, true, "arq_rx_file.bin"},
        {"auto-save off still reports", "fox.txt", text, true, true, false, nullptr},
        {"sender compresses, receiver does not: CRC mismatch",
         "fox.txt", text, true, false, true, nullptr, {"[FILE] CRC32 mismatch on incoming file fox.txt"}},
        {"sender raw, receiver compresses: the inflate fails",
         "noise.bin", noise, false, true, true, nullptr, {"[FILE] Decompress error: incorrect header check"}},
    };
    for (const TRow& r : rows) {
        TParser p(r.ReceiverCompresses, r.AutoSave);
        const TArqStreamRxResult got = p.Feed(FileRecord(r.Name, r.File, r.SenderCompresses));
        EXPECT_EQ(Show(got.LogLines), Show(r.Log)) << r.What;
        // A null SavedAs is not enough to expect no report: with auto-save off nothing is saved,
        // but the file is still announced.
        const bool reported = r.SavedAs || !r.AutoSave;
        // Stops the test on a mismatch, because the lines below read through LastFile.
        ASSERT_EQ(bool(got.LastFile), reported) << r.What;
        if (!reported) {
            EXPECT_TRUE(p.Saved.empty()) << r.What;
            continue;
        }
        EXPECT_EQ(got.LastFile->From.toStdString(), "Q9XYZ");
        EXPECT_EQ(got.LastFile->Bytes, r.File.size()) << r.What;
        if (!r.AutoSave) {
            EXPECT_EQ(got.LastFile->SavedPath.toStdString(), "(Auto-save disabled)");
            EXPECT_TRUE(p.Saved.empty());
            continue;
        }
        ASSERT_EQ(p.Saved.size(), 1u) << r.What;
        EXPECT_EQ(p.Saved[0].Name.toStdString(), r.SavedAs) << r.What;
        EXPECT_EQ(p.Saved[0].Bytes, r.File) << r.What;
        EXPECT_EQ(got.LastFile->Name.toStdString(), r.SavedAs);
        EXPECT_EQ(got.LastFile->SavedPath.toStdString(), std::string("/dl/") + r.SavedAs);
    }
}

TEST(ArqStreamParse, ABadFileIsDroppedWithOneLineAndTheStreamGoesOn)
{
    const QByteArray good = FileRecord("good.txt", "fine", true);
    QByteArray badCrc = FileRecord("bad.txt", "fine", true);
    // Skips the record header, the name length byte, the 7 letters of "bad.txt" and the 4 size
    // bytes, which leads to the first CRC byte.
    const qsizetype crcAt = kRecordHeaderBytes + 1 + 7 + 4;
    // Flipping one bit of the stated CRC leaves the data intact, so it still inflates and only the
    // comparison fails.
    badCrc[crcAt] = char(badCrc[crcAt] ^ 1);
    // A few kB of zlib that inflate to 4 MB, stating their true size and stating 10 bytes.
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    const QByteArray bombStream = Compressed(zeros);
    // Both records have to end with the same message, which shows that the cap holds whatever size
    // the sender states: neither the honest 4 MB nor the false 10 bytes changes the result.
    const QByteArray bomb = BuildRecord(kKindFile, BuildFileBody("bomb", 4 * 1024 * 1024, Crc32(zeros), bombStream)) +
                            BuildRecord(kKindFile, BuildFileBody("bomb", 10, 0, bombStream));
    // Cutting 40 bytes removes more than the check value, so compressed data is missing too. The
    // CRC of 0 does not matter, since inflating fails before it is compared.
    const QByteArray truncated = [] {
        const QByteArray stream = Compressed(Random(2000, 3));
        return BuildRecord(kKindFile, BuildFileBody("cut", 2000, 0, stream.left(stream.size() - 40)));
    }();

    TParser p;
    // Everything arrives in one call, so the good file and the chat are reached only if each bad
    // record is skipped by exactly its own length.
    const TArqStreamRxResult got =
        p.Feed(badCrc + bomb + truncated + good + BuildChatRecord(QStringLiteral("still here")));
    EXPECT_EQ(Show(got.LogLines), Show({"[FILE] CRC32 mismatch on incoming file bad.txt",
                                        "[FILE] Decompress error: the file inflates past 262144 bytes",
                                        "[FILE] Decompress error: the file inflates past 262144 bytes",
                                        "[FILE] Decompress error: the zlib stream ends before its end mark"}));
    ASSERT_TRUE(got.LastFile);
    EXPECT_EQ(got.LastFile->Name.toStdString(), "good.txt");
    ASSERT_TRUE(got.LastChat);
    EXPECT_EQ(got.LastChat->Text.toStdString(), "still here");
    // Only the good file reached the saver; the four bad ones were dropped before it.
    ASSERT_EQ(p.Saved.size(), 1u);

    // A saver that fails: the write error line, nothing reported.
    TParser failing;
    failing.SaveFails = true;
    const TArqStreamRxResult refused = failing.Feed(good);
    // The saver's own reason ends up in the log line, and the file is not reported although its
    // data was good.
    EXPECT_EQ(Show(refused.LogLines), "[FILE] Decompress error: disk full");
    EXPECT_FALSE(refused.LastFile);
}

TEST(ArqStreamParse, TheLastFileOfABlockWins)
{
    TParser p;
    const TArqStreamRxResult got = p.Feed(FileRecord("one.txt", "1", true) + FileRecord("two.txt", "22", true));
    ASSERT_TRUE(got.LastFile);
    EXPECT_EQ(got.LastFile->Name.toStdString(), "two.txt");
    EXPECT_EQ(p.Saved.size(), 2u); // both are saved; the event carries the last
}

TEST(ArqStreamReceive, PeerNamesAreReducedToASafeFileName)
{
    struct TRow
    {
        QString In;
        const char* Out;
    };
    // The name is what follows the last slash or backslash. If that is empty, "." or "..", or
    // holds a control character, the fixed name replaces it whole: "x/.." ends in ".." and
    // "tab\there" is not repaired. Other leading dots stay, as in "...hidden". The explicit length
    // 3 keeps the zero byte inside the string, which would otherwise end after the a.
    const TRow rows[] = {
        {QStringLiteral("report.txt"), "report.txt"},
        {QStringLiteral("../../x"), "x"},
        {QStringLiteral("a/b\\c.txt"), "c.txt"},
        {QStringLiteral("C:\\Windows\\win.ini"), "win.ini"},
        {QStringLiteral("/etc/passwd"), "passwd"},
        {QStringLiteral(""), "arq_rx_file.bin"},
        {QStringLiteral("."), "arq_rx_file.bin"},
        {QStringLiteral(".."), "arq_rx_file.bin"},
        {QStringLiteral("x/.."), "arq_rx_file.bin"},
        {QStringLiteral("dir/"), "arq_rx_file.bin"},
        {QStringLiteral("\x01x"), "arq_rx_file.bin"},
        {QStringLiteral("tab\there"), "arq_rx_file.bin"},
        {QString::fromUtf8("a\0b", 3), "arq_rx_file.bin"},
        {QStringLiteral("del\x7f"), "arq_rx_file.bin"},
        {QStringLiteral("c1\u0085"), "arq_rx_file.bin"},
        {QStringLiteral("...hidden"), "...hidden"},
        {QStringLiteral("\u00C5ngstr\u00F6m.txt"), "\u00C5ngstr\u00F6m.txt"},
    };
    for (const TRow& r : rows)
        EXPECT_EQ(ReceivedFileName(r.In).toStdString(), QString::fromUtf8(r.Out).toStdString()) << r.In.toStdString();
}

TEST(ArqStreamReceive, TheSessionLogLineOfAReceivedFile)
{
    // The exact wording matters here: quoted name, size in bytes, sender and saved path, in that
    // order.
    EXPECT_EQ(ReceivedFileLogText(QStringLiteral("a.txt"), 1234, QStringLiteral("Q9XYZ"), QStringLiteral("/dl/a.txt"))
                  .toStdString(),
              "[FILE RX] Received \"a.txt\" (1234 bytes, CRC32 OK) from Q9XYZ -> /dl/a.txt");
}
