/*
 * Builds the byte frames of the ARQ protocol, reads them back, and picks the slot and speed level
 * they are sent with. Control frames are a four-byte header followed by UTF-8 fields joined with
 * bars, and their builders all end in BuildControlFrame; data frames carry a two-byte length and
 * raw payload instead. ParseArqFrame reverses both forms into a TArqFrame, whose accessors read
 * the fields by position, so the field order in a builder must match what its readers expect. No
 * state is kept between calls.
 */
#include "Model.ArqFrames.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>

namespace Model::ArqFrames {

using Model::ArqData::ArqBandwidthHz;
using Model::ArqData::NormalizeArqCallsign;

namespace {

struct TTypeSlot
{
    std::uint8_t Type;
    int Slot;
};
// Control frames: beacons, pings and the call handshake in DATAC4 (their texts
// need its 54 bytes), the short answers and the disconnect in DATAC13.
constexpr TTypeSlot KTypeSlots[] = {{aftBeacon, 1},     {aftPing, 1},          {aftPingAck, 1},
                                    {aftConnect, 1},    {aftConnectAck, 1},    {aftDisconnect, 0},
                                    {aftDisconnectAck, 0}, {aftDataAck, 0}};

QString Num(std::int32_t AValue)
{
    return QString::number(AValue);
}

QByteArray Header(std::uint8_t AType, std::uint8_t ASessionId, std::uint8_t ASequence)
{
    QByteArray f;
    // Room for the longest control frame, so adding its text needs no new allocation; a larger
    // data frame simply grows the array.
    f.reserve(KArqFrameHeaderBytes + KArqMaxControlTextBytes);
    f.append(char(KArqFrameMagic));
    f.append(char(AType));
    f.append(char(ASessionId));
    f.append(char(ASequence));
    return f;
}

// The longest prefix of at most AMax bytes that ends on a character boundary.
QByteArray CutUtf8(const QByteArray& AUtf8, int AMax)
{
    if (AUtf8.size() <= AMax)
        return AUtf8;
    // n indexes the first byte to be dropped, which exists because the text is longer than AMax.
    // Cutting "abcé" (5 bytes) at 4 finds a continuation byte there, steps back to the lead byte
    // at 3 and keeps "abc".
    int n = AMax;
    // Step back over continuation bytes so that no character is split.
    while (n > 0 && (std::uint8_t(AUtf8[n]) & 0xC0) == 0x80)
        --n;
    return AUtf8.left(n);
}

} // namespace

int ArqSlotOfMode(std::int32_t AModeConst) noexcept
{
    for (std::size_t i = 0; i < KArqSlots.size(); ++i)
        if (KArqSlots[i].ModeConst == AModeConst)
            return int(i);
    return -1;
}

int ArqFrameSlot(std::uint8_t AType, int ASpeedSlot) noexcept
{
    // Only data frames follow the speed slot; one outside 1..3 falls back to slot 1, as does an
    // unknown frame type at the end.
    if (AType == aftData)
        return (ASpeedSlot >= 1 && ASpeedSlot <= 3) ? ASpeedSlot : 1;
    for (const TTypeSlot& r : KTypeSlots)
        if (r.Type == AType)
            return r.Slot;
    return 1;
}

int ChooseSpeedLevel(TArqBandwidth ABandwidth, bool AHasSnr, float ASnrDb) noexcept
{
    const std::int32_t b = ArqBandwidthHz(ABandwidth);
    // Without a measurement 2 dB is assumed: enough for level 2 from 500 Hz upwards, too little
    // for level 3.
    const float s = AHasSnr ? ASnrDb : 2.0f;
    // Tested from fastest to slowest, limits included: 1700 Hz at 3 dB fails here and gets level
    // 2. A NaN SNR fails both comparisons and gives level 1.
    if (b >= 1700 && s >= 5.0f)
        return 3;
    if (b >= 500 && s >= -0.5f)
        return 2;
    return 1;
}

QString FormatFrameSnr(float ASnrDb)
{
    return Model::Numbers::FormatFixed(double(ASnrDb), 1);
}

std::optional<float> ParseFrameSnr(const QString& AText) noexcept
{
    const std::optional<double> v = Model::Numbers::ParseDouble(AText);
    // Text that reads as infinity or NaN counts as no report; the empty optional keeps that apart
    // from a real 0 dB.
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return float(*v);
}

QString ArqBeaconNote(const QString& AStatusText)
{
    QString t = AStatusText.trimmed();
    if (t.isEmpty())
        t = QStringLiteral("CQ ARQ");
    return t.left(KArqMaxBeaconNoteChars);
}

QByteArray BuildControlFrame(std::uint8_t AType, std::uint8_t ASessionId, std::uint8_t ASequence,
                             const QString& AText)
{
    QByteArray f = Header(AType, ASessionId, ASequence);
    // The limit counts UTF-8 bytes, not characters, and the cut falls on the end of the text, so
    // the last field suffers first.
    f.append(CutUtf8(AText.toUtf8(), KArqMaxControlTextBytes));
    return f;
}

QByteArray BuildDataFrame(std::uint8_t ASessionId, std::uint8_t ASequence, QByteArrayView APayload)
{
    // The length field has 16 bits; a longer payload is cut to 65535 bytes so that the stated
    // length still matches. It is sent high byte first: 300 becomes 01 2C.
    const qsizetype n = std::min<qsizetype>(APayload.size(), 0xFFFF);
    QByteArray f = Header(aftData, ASessionId, ASequence);
    f.append(char((n >> 8) & 0xFF));
    f.append(char(n & 0xFF));
    f.append(APayload.data(), n);
    return f;
}

QByteArray BuildBeaconFrame(const QString& ACall, const QString& AGrid, std::int32_t ABandwidthHz,
                            const QString& ANote)
{
    // A beacon belongs to no session, hence the zeros. The note stands last so that an overlong
    // text loses part of it before the call, locator or bandwidth.
    return BuildControlFrame(aftBeacon, 0, 0,
                             QStringLiteral("%1|%2|%3|%4").arg(ACall, AGrid, Num(ABandwidthHz), ANote));
}

QByteArray BuildPingFrame(std::uint8_t ASessionId, const QString& ACall, const QString& ATarget,
                          const QString& AGrid)
{
    return BuildControlFrame(aftPing, ASessionId, 0, QStringLiteral("%1|%2|%3").arg(ACall, ATarget, AGrid));
}

QByteArray BuildPingAckFrame(std::uint8_t ASessionId, std::uint8_t ASequence, const QString& ACall,
                             const QString& APinger, const QString& AGrid, float ASnrDb)
{
    return BuildControlFrame(aftPingAck, ASessionId, ASequence,
                             QStringLiteral("%1|%2|%3|%4").arg(ACall, APinger, AGrid, FormatFrameSnr(ASnrDb)));
}

QByteArray BuildConnectFrame(std::uint8_t ASessionId, const QString& ACall, const QString& ATarget,
                             std::int32_t ABandwidthHz, const QString& AGrid)
{
    return BuildControlFrame(aftConnect, ASessionId, 0,
                             QStringLiteral("%1|%2|%3|%4").arg(ACall, ATarget, Num(ABandwidthHz), AGrid));
}

QByteArray BuildConnectAckFrame(std::uint8_t ASessionId, const QString& ACall, const QString& ACaller,
                                std::int32_t ABandwidthHz, const QString& AGrid)
{
    return BuildControlFrame(aftConnectAck, ASessionId, 0,
                             QStringLiteral("%1|%2|%3|%4").arg(ACall, ACaller, Num(ABandwidthHz), AGrid));
}

QByteArray BuildDisconnectFrame(std::uint8_t ASessionId, const QString& ACall)
{
    return BuildControlFrame(aftDisconnect, ASessionId, 0, ACall);
}

QByteArray BuildDisconnectAckFrame(std::uint8_t ASessionId, const QString& ACall)
{
    return BuildControlFrame(aftDisconnectAck, ASessionId, 0, ACall);
}

QByteArray BuildDataAckFrame(std::uint8_t ASessionId, std::uint8_t ASequence, float ASnrDb)
{
    // The SNR is the whole text here, so Field(1) is the report and Call() has no callsign to
    // read.
    return BuildControlFrame(aftDataAck, ASessionId, ASequence, FormatFrameSnr(ASnrDb));
}

QString TArqFrame::Field(int AIndex) const
{
    // Fields are numbered from 1, and an absent one reads as an empty string.
    return HasField(AIndex) ? Fields[AIndex - 1] : QString();
}

QString TArqFrame::Call() const
{
    return NormalizeArqCallsign(Field(1));
}

bool ParseArqFrame(QByteArrayView ABytes, TArqFrame& AFrame)
{
    // The size test comes first, so the header bytes are read only when they exist.
    if (ABytes.size() < KArqFrameHeaderBytes || std::uint8_t(ABytes[0]) != KArqFrameMagic)
        return false;
    TArqFrame f;
    f.Type = std::uint8_t(ABytes[1]);
    f.SessionId = std::uint8_t(ABytes[2]);
    f.Sequence = std::uint8_t(ABytes[3]);
    f.Bytes = std::int32_t(std::min<qsizetype>(ABytes.size(), INT32_MAX));
    if (f.Type == aftData) {
        // A data frame too short for its length field is still accepted, with HasDataHeader false
        // and an empty payload.
        if (ABytes.size() >= KArqDataHeaderBytes) {
            f.HasDataHeader = true;
            f.DeclaredLength = (std::int32_t(std::uint8_t(ABytes[4])) << 8) | std::uint8_t(ABytes[5]);
            const qsizetype room = ABytes.size() - KArqDataHeaderBytes;
            // DeclaredLength keeps the value as received, while the payload stops at the bytes
            // present: 300 declared with 50 there gives 50 bytes, and the caller can see the
            // difference. Bytes beyond the declared length are dropped.
            const qsizetype n = std::clamp<qsizetype>(f.DeclaredLength, 0, room);
            f.Payload = ABytes.sliced(KArqDataHeaderBytes, n).toByteArray();
        }
    } else {
        QByteArray text = ABytes.sliced(KArqFrameHeaderBytes).toByteArray();
        // Zero bytes, such as padding, are removed first because trimmed() does not treat them as
        // white space and they would stick to the last field.
        text.replace('\0', QByteArray());
        f.Text = QString::fromUtf8(text).trimmed();
        // Empty fields keep their place, so later positions hold; an empty text gives one empty
        // field.
        f.Fields = f.Text.split(QLatin1Char('|'));
    }
    // Assigned only on success: after a false return the caller's frame is unchanged.
    AFrame = std::move(f);
    return true;
}

} // namespace Model::ArqFrames
