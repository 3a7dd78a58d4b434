/*
 * Builds one monitor card and keeps its text twice: a list of lines that is current at once, and a
 * memo that lags behind and is brought up to date in batches. Append changes only the list and
 * starts a one-shot timer, whose timeout copies the new lines to the memo. A count of lines
 * already copied links the two, and a negative count asks for a full rebuild because old lines
 * were dropped.
 */
#include "View.TrafficMonitor.h"

#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ShapePanel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace View::TrafficMonitor {

using View::ConfigWidgets::TRole;

TTrafficMonitorPart::TTrafficMonitorPart(TMonitorSpec ASpec, QWidget* AParent) : FSpec(std::move(ASpec))
{
    // ASpec has been moved from by now, so everything below reads FSpec.
    const QString p = FSpec.Prefix;
    FCard = new View::TShapePanel(QStringLiteral("pnl%1MonitorCard").arg(p), View::TShapePanel::TShape::Card, AParent);
    auto* column = new QVBoxLayout(FCard);
    column->setContentsMargins(1, 1, 1, 10);
    column->setSpacing(8);
    FBar = new View::TShapePanel(QStringLiteral("rec%1MonBar").arg(p), View::TShapePanel::TShape::Card, FCard);
    FBar->setFixedHeight(44);
    auto* bar = new QHBoxLayout(FBar);
    bar->setContentsMargins(14, 4, 10, 4);
    bar->setSpacing(10);
    FHeader = new QLabel(FSpec.Header, FBar);
    FHeader->setObjectName(QStringLiteral("lbl%1MonHdr").arg(p));
    FHeader->setTextFormat(Qt::PlainText);
    FHeader->setMinimumWidth(160);
    FPause = View::ConfigWidgets::MakeCheck(QStringLiteral("chk%1PauseLog").arg(p), QStringLiteral("Pause Log"), FBar);
    for (const TBarButton& b : FSpec.Buttons)
        FButtons.append(View::ConfigWidgets::MakeButton(b.Name, b.Text, TRole::Secondary, b.Size, FBar));
    FClear = View::ConfigWidgets::MakeButton(QStringLiteral("btn%1ClearLog").arg(p), FSpec.ClearText, TRole::Secondary,
                                             FSpec.ClearSize, FBar);
    bar->addWidget(FHeader, 1);
    bar->addWidget(FPause);
    for (QPushButton* b : FButtons)
        bar->addWidget(b);
    bar->addWidget(FClear);
    column->addWidget(FBar);
    FMemo = new QPlainTextEdit(FCard);
    FMemo->setObjectName(QStringLiteral("memo%1Log").arg(p));
    FMemo->setReadOnly(true);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* memoRow = new QHBoxLayout;
    memoRow->setContentsMargins(10, 0, 10, 0);
    memoRow->addWidget(FMemo);
    column->addLayout(memoRow, 1);
    // This class is no QObject, so the card is the context of both connections and they end when
    // it is deleted.
    QObject::connect(FClear, &QPushButton::clicked, FCard, [this] { Clear(); });
    FFlush = new QTimer(FCard);
    // Append starts the timer only while it is idle, so the first line of a burst sets the
    // deadline and later lines can't push it back.
    FFlush->setSingleShot(true);
    FFlush->setInterval(KMemoFlushMs);
    QObject::connect(FFlush, &QTimer::timeout, FCard, [this] { FlushToMemo(); });
}

QWidget* TTrafficMonitorPart::Card() const
{
    return FCard;
}

bool TTrafficMonitorPart::IsPaused() const
{
    return FPause->isChecked();
}

void TTrafficMonitorPart::SetHeader(const QString& AText)
{
    FHeader->setText(AText);
}

void TTrafficMonitorPart::Append(const QString& ALine)
{
    // With the defaults, the append that finds 300 lines drops 60 and ends at 241. Trimming in
    // blocks keeps the costly memo rebuild to one per block. KeepLines must not exceed KeepAbove,
    // or the count to drop could turn negative.
    if (FLines.size() >= FSpec.KeepAbove) {
        const qsizetype gone = FLines.size() - FSpec.KeepLines;
        FLines.erase(FLines.begin(), FLines.begin() + gone);
        FShownLines = -1; // the memo is rebuilt
    }
    FLines.append(ALine);
    // A busy server logs thousands of lines a second: the memo takes them a few
    // times a second, each time at once, instead of one layout pass per line.
    if (!FFlush->isActive())
        FFlush->start();
}

void TTrafficMonitorPart::FlushToMemo()
{
    // A direct call makes the pending timeout needless.
    FFlush->stop();
    if (FShownLines < 0 || FShownLines > FLines.size()) {
        FMemo->setPlainText(FLines.join(u'\n'));
    } else if (FShownLines < FLines.size()) {
        // With 5 lines shown out of 8, the last 3 go in as one joined block.
        FMemo->appendPlainText(QStringList(FLines.mid(FShownLines)).join(u'\n'));
    }
    FShownLines = FLines.size();
    FMemo->verticalScrollBar()->setValue(FMemo->verticalScrollBar()->maximum());
}

void TTrafficMonitorPart::Clear()
{
    FFlush->stop();
    FLines.clear();
    // Zero matches the emptied memo and also cancels a rebuild that was still due.
    FShownLines = 0;
    FMemo->clear();
}

void TTrafficMonitorPart::ApplyTheme(const Model::Theme::TThemePalette& APalette, TConfigCheckStyle* ACheckStyle)
{
    using namespace Theme::Manager;
    FCard->SetColors(ToQColor(APalette.CardBackground), ToQColor(APalette.CardBorder));
    FBar->SetColors(ToQColor(APalette.SubtleSurface), QColor());
    FHeader->setFont(UiFont(11, true));
    View::ConfigWidgets::SetTextColor(FHeader, APalette.AccentText);
    ApplyModernMemoStyle(FMemo, APalette.IsDark, 11.2);
    FMemo->setFont(MonoFont(11.2));
    // Qt does not take ownership of a widget's style, so ACheckStyle must outlive the check box.
    if (ACheckStyle && FPause->style() != ACheckStyle)
        FPause->setStyle(ACheckStyle);
    FPause->setFont(UiFont(11.2, true));
    View::ConfigWidgets::SetTextColor(FPause, APalette.PrimaryText);
    // FButtons holds only the buttons from the spec, so Clear is added here to get the same look.
    for (QPushButton* b : FButtons + QList<QPushButton*>{FClear}) {
        View::ConfigWidgets::StyleButton(b, APalette);
        b->setFont(UiFont(11.5, true));
    }
}

} // namespace View::TrafficMonitor
