#pragma once
// The frames of the native ARQ link, as bytes in and bytes out: the layout (magic
// 0x5A, type, session, sequence, then a "|"-separated UTF-8 text or, for data, a
// big-endian length and the payload), the builders of every frame type, the
// reader, the codec2 mode each type travels in, the four modem slots, the speed
// level choice and the SNR texts carried inside frames.
//
// Every frame travels alone in one modem frame, which the modem zero-pads to its
// capacity (and cuts when longer): the reader drops the NULs of a control text,
// and a data frame's length field is held to the bytes that are really there.
// Nothing here keeps state; any thread. Numbers in texts are locale-independent.
#include "Model.ArqData.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace Model::ArqFrames {

using Model::ArqData::TArqBandwidth;

inline constexpr std::uint8_t KArqFrameMagic = 0x5A;
inline constexpr int KArqFrameHeaderBytes = 4;
inline constexpr int KArqDataHeaderBytes = 6;
inline constexpr int KArqMaxControlTextBytes = 48;
inline constexpr int KArqMaxBeaconNoteChars = 18;
inline constexpr std::int32_t KArqDefaultFrameBandwidthHz = 500;

enum TArqFrameType : std::uint8_t
{
    aftBeacon = 1,
    aftPing = 2,
    aftPingAck = 3,
    aftConnect = 4,
    aftConnectAck = 5,
    aftDisconnect = 6,
    aftDisconnectAck = 7,
    aftData = 8,
    aftDataAck = 9
};

// codec2 raw-data mode numbers.
inline constexpr std::int32_t KArqModeDatac13 = 19;
inline constexpr std::int32_t KArqModeDatac4 = 18;
inline constexpr std::int32_t KArqModeDatac3 = 12;
inline constexpr std::int32_t KArqModeDatac1 = 10;

// The four modem slots, in the modem's order: slot 0 carries short control
// frames, slots 1..3 are the speed levels. Frame sizes come from the library.
struct TArqSlotInfo
{
    std::int32_t ModeConst;
    std::int32_t GearLevel;
    const char* GearLabel;
    std::int32_t NominalBps;
};
inline constexpr std::array<TArqSlotInfo, 4> KArqSlots = {{{KArqModeDatac13, 0, "CTRL DATAC13", 56},
                                                           {KArqModeDatac4, 1, "SL1 DATAC4", 87},
                                                           {KArqModeDatac3, 2, "SL2 DATAC3", 320},
                                                           {KArqModeDatac1, 3, "SL3 DATAC1", 980}}};

// The slot of a mode number; -1 for a mode that is none of the four.
int ArqSlotOfMode(std::int32_t AModeConst) noexcept;
// The slot a frame type is sent in; a data frame goes in its speed level's slot
// (ASpeedSlot, 1..3), anything outside the table in slot 1.
int ArqFrameSlot(std::uint8_t AType, int ASpeedSlot = 1) noexcept;
inline std::int32_t ArqFrameMode(std::uint8_t AType, int ASpeedSlot = 1) noexcept
{
    return KArqSlots[std::size_t(ArqFrameSlot(AType, ASpeedSlot))].ModeConst;
}

// The speed level (slot 1..3) for data frames: 3 (DATAC1) from 1700 Hz and
// 5.0 dB, 2 (DATAC3) from 500 Hz and -0.5 dB, else 1 (DATAC4). Without an SNR
// 2.0 dB is assumed.
int ChooseSpeedLevel(TArqBandwidth ABandwidth, bool AHasSnr, float ASnrDb) noexcept;

// SNR inside frames: one decimal, a point, no sign for positive values ("7.5",
// "-3.0", "0.0"), whatever the locale; read the same way (nullopt: not a number).
QString FormatFrameSnr(float ASnrDb);
std::optional<float> ParseFrameSnr(const QString& AText) noexcept;

// The beacon's note: the trimmed status text, "CQ ARQ" when empty, cut to 18 characters.
QString ArqBeaconNote(const QString& AStatusText);

// ---- builders

// Header and the text's UTF-8 cut to at most 48 bytes (at a character boundary).
QByteArray BuildControlFrame(std::uint8_t AType, std::uint8_t ASessionId, std::uint8_t ASequence,
                             const QString& AText);
// Header, the payload length big-endian and the payload (at most 65535 bytes are taken).
QByteArray BuildDataFrame(std::uint8_t ASessionId, std::uint8_t ASequence, QByteArrayView APayload);

QByteArray BuildBeaconFrame(const QString& ACall, const QString& AGrid, std::int32_t ABandwidthHz,
                            const QString& ANote);
QByteArray BuildPingFrame(std::uint8_t ASessionId, const QString& ACall, const QString& ATarget,
                          const QString& AGrid);
QByteArray BuildPingAckFrame(std::uint8_t ASessionId, std::uint8_t ASequence, const QString& ACall,
                             const QString& APinger, const QString& AGrid, float ASnrDb);
QByteArray BuildConnectFrame(std::uint8_t ASessionId, const QString& ACall, const QString& ATarget,
                             std::int32_t ABandwidthHz, const QString& AGrid);
QByteArray BuildConnectAckFrame(std::uint8_t ASessionId, const QString& ACall, const QString& ACaller,
                                std::int32_t ABandwidthHz, const QString& AGrid);
QByteArray BuildDisconnectFrame(std::uint8_t ASessionId, const QString& ACall);
QByteArray BuildDisconnectAckFrame(std::uint8_t ASessionId, const QString& ACall);
QByteArray BuildDataAckFrame(std::uint8_t ASessionId, std::uint8_t ASequence, float ASnrDb);

// ---- reader

struct TArqFrame
{
    std::uint8_t Type = 0;
    std::uint8_t SessionId = 0;
    std::uint8_t Sequence = 0;
    std::int32_t Bytes = 0; // length of the frame as received (padding included)
    // Control frames: the text from byte 4 without its NULs, trimmed (invalid
    // UTF-8 replaced), and its "|" fields.
    QString Text;
    QStringList Fields;
    // Data frames: whether the 6-byte header is there, the length field as sent
    // and the payload it names, held to what the frame holds.
    bool HasDataHeader = false;
    std::int32_t DeclaredLength = 0;
    QByteArray Payload;

    // Field n, numbered from 1; empty when the text has fewer fields.
    QString Field(int AIndex) const;
    bool HasField(int AIndex) const { return AIndex >= 1 && AIndex <= Fields.size(); }
    // Field 1 through NormalizeArqCallsign (the sender's call in beacons, pings,
    // ping and connect frames and their acknowledgements).
    QString Call() const;
};

// False (and AFrame untouched) for fewer than 4 bytes or a first byte other than 0x5A.
bool ParseArqFrame(QByteArrayView ABytes, TArqFrame& AFrame);

} // namespace Model::ArqFrames
