/*
 * Feeds a repeating text line to the modem one character at a time, and turns received characters
 * into lines, callsigns and held events. The send side keeps a position in the text. The receive
 * side gathers printable characters until a line end or the length limit, searches them for a
 * callsign and queues the outcome until the caller collects it.
 */
#include "Model.FreeDVText.h"

#include "Model.FreeDV.h"

namespace Model::FreeDVText {

QString BuildVaricodeTxText(const QString& ABeacon, const QString& ACallsign, const QString& AGrid)
{
    QString text = ABeacon.trimmed();
    if (text.isEmpty()) {
        text = QStringLiteral("DE ") + ACallsign;
        if (!AGrid.isEmpty())
            text += u' ' + AGrid;
    }
    return text + QStringLiteral("\r ");
}

TFreeDvVaricodeText::TFreeDvVaricodeText()
{
    FEvents.reserve(KMaxHeldEvents);
}

void TFreeDvVaricodeText::SetTxText(const QString& AText)
{
    FTx = AText.toLatin1().toStdString();
    // A position that still fits is kept, so a text changed during an over carries on from the
    // same index.
    if (FTxPos > int(FTx.size()))
        FTxPos = 1;
}

char TFreeDvVaricodeText::NextTxChar()
{
    if (FTx.empty())
        return ' ';
    if (FTxPos <= 0 || FTxPos > int(FTx.size()))
        FTxPos = 1;
    return FTx[std::size_t(FTxPos++ - 1)];
}

void TFreeDvVaricodeText::HandleRxChar(char AChar, const char* AModeCode, float ASnrDb, QString& ALastText,
                                       QString& ALastCallsign)
{
    const auto code = static_cast<unsigned char>(AChar);
    if (code == '\r' || code == '\n') {
        const QString line = FRxAccum.trimmed();
        FRxAccum.clear();
        if (line.isEmpty())
            return;
        ALastText = line;
        const QString call = Model::FreeDV::ExtractCallsignFromText(line);
        if (!call.isEmpty()) {
            ALastCallsign = call;
            Hold({true, call, QLatin1String(AModeCode), ASnrDb, QStringLiteral("Varicode: ") + line});
        } else {
            Hold({false, {}, {}, 0, QStringLiteral("RX Text: ") + line});
        }
        return;
    }
    if (code < 32 || code > 126)
        return;
    FRxAccum += QChar(char16_t(code));
    ALastText = FRxAccum.trimmed();
    if (FRxAccum.size() < KAccumLimit)
        return;
    const QString call = Model::FreeDV::ExtractCallsignFromText(FRxAccum);
    if (!call.isEmpty()) {
        ALastCallsign = call;
        FRxAccum.clear();
        Hold({true, call, QLatin1String(AModeCode), ASnrDb, QStringLiteral("Varicode")});
    } else {
        // Drops the oldest 32 of the 64 characters; the newest 32 stay, so a callsign cut by the
        // limit can still be completed.
        FRxAccum.remove(0, KAccumKeep);
    }
}

void TFreeDvVaricodeText::Hold(TFreeDvTextEvent AEvent)
{
    ++FRaised;
    if (FEvents.size() < KMaxHeldEvents)
        FEvents.push_back(std::move(AEvent));
}

void TFreeDvVaricodeText::TakeEvents(std::vector<TFreeDvTextEvent>& AOut)
{
    // Clear before the swap: AOut's old storage becomes the held list, and leftover entries would
    // be delivered again.
    AOut.clear();
    AOut.swap(FEvents);
    FEvents.reserve(KMaxHeldEvents);
}

} // namespace Model::FreeDVText
