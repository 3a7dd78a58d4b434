/*
 * Turns CW keyer requests into the bytes of four CAT families. Speed and text go through the
 * shared writers, and a family outside the four sends nothing. The text writers cut to length but
 * don't clean, so a text has to pass CleanKeyerText first and a speed ClampKeyerWpm. One stop list
 * feeds both the sink route and the plain byte run, which keeps the two alike.
 */
#include "Service.RigControl.Keyer.h"

#include "Model.Numbers.h"

namespace Service::RigControl::Operations {

using namespace Model::RigControl;
using Model::Numbers::ClampLo;

namespace {

// Puts the FE FE preamble, radio address and controller address E0 before the body and FD after
// it: address 94 with body 17 FF gives FE FE 94 E0 17 FF FD.
QByteArray CivFrame(std::uint8_t AAddr, const QByteArray& ABody)
{
    QByteArray f = QByteArray::fromHex("FEFE");
    f.append(char(AAddr));
    f.append(char(0xE0));
    f += ABody;
    f.append(char(0xFD));
    return f;
}

// The stop commands in order; each is sent on its own.
QList<QByteArray> StopCommands(TCustomCatFamily AFamily)
{
    switch (AFamily) {
    case ccfYaesuNewCat:
        return {QByteArray("KY0;"), QByteArray("TX0;")};
    case ccfKenwoodAscii:
        return {QByteArray("KY0;"), QByteArray("RX;")};
    case ccfElecraftAscii:
        // The hex escape ends at ";", which is no hex digit, so this is two bytes.
        return {QByteArray("\x04;"), QByteArray("RX;")};
    default:
        return {};
    }
}

} // namespace

bool IsCatKeyerFamily(TCustomCatFamily AFamily)
{
    return AFamily == ccfYaesuNewCat || AFamily == ccfKenwoodAscii || AFamily == ccfElecraftAscii ||
           AFamily == ccfIcomCiV;
}

QString CleanKeyerText(const QString& AText)
{
    QString t = AText.trimmed().toUpper();
    // A ";" inside the text would end the CAT command early. Blanks put in here stay, as trimming
    // came before.
    for (QChar& c : t)
        if (c == u';' || c.unicode() < 32 || c.unicode() > 126)
            c = u' ';
    return t;
}

int ClampKeyerWpm(int AWpm)
{
    return ClampLo(AWpm, 4, 60);
}

void RunKeyerSpeed(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, int AWpm)
{
    switch (AFamily) {
    case ccfYaesuNewCat:
    case ccfKenwoodAscii:
        Writers::SendAsciiWrite(ASink, QStringLiteral("KS") + Writers::PadDigits(AWpm, 3) + u';');
        break;
    case ccfElecraftAscii:
        Writers::SendAsciiWrite(ASink, QStringLiteral("KS") + Writers::PadDigits(ClampLo(AWpm, 8, 50), 3) + u';');
        break;
    case ccfIcomCiV: {
        // Scales 6..48 WPM to 0..1, so 27 WPM gives 21 / 42 = 0.5.
        Writers::SendCivLevel(ASink, ACivAddr, 0x14, 0x0C, (ClampLo(AWpm, 6, 48) - 6) / 42.0);
        break;
    }
    default:
        break;
    }
}

void RunKeyerText(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, const QString& AText)
{
    switch (AFamily) {
    case ccfYaesuNewCat:
        // The order matters: the first command carries the text, the second starts it.
        Writers::SendAsciiWrite(ASink, QStringLiteral("KM5") + AText.left(48) + u';');
        Writers::SendAsciiWrite(ASink, QStringLiteral("KYA;"));
        break;
    case ccfKenwoodAscii:
        // Short text is filled with blanks to 24 characters; "CQ" gets 22 of them.
        Writers::SendAsciiWrite(ASink, QStringLiteral("KY ") + AText.left(24).leftJustified(24, u' ') + u';');
        break;
    case ccfElecraftAscii:
        Writers::SendAsciiWrite(ASink, QStringLiteral("KY ") + AText.left(24) + u';');
        break;
    case ccfIcomCiV:
        Writers::SendCivCommand(ASink, ACivAddr, QByteArray(1, char(0x17)) + AText.left(30).toLatin1());
        break;
    default:
        break;
    }
}

void RunKeyerStop(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr)
{
    if (!ASink)
        return;
    if (AFamily == ccfIcomCiV) {
        Writers::SendCivCommand(ASink, ACivAddr, QByteArray::fromHex("17FF"));
        return;
    }
    for (const QByteArray& c : StopCommands(AFamily))
        ASink->SendCustom(c, 0, QByteArray());
}

QByteArray KeyerStopBytes(TCustomCatFamily AFamily, std::uint8_t ACivAddr)
{
    // No writer adds the frame on this route, so it is built here.
    if (AFamily == ccfIcomCiV)
        return CivFrame(ACivAddr, QByteArray::fromHex("17FF"));
    QByteArray all;
    for (const QByteArray& c : StopCommands(AFamily))
        all += c;
    return all;
}

} // namespace Service::RigControl::Operations
