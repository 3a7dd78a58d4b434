#pragma once
// TTrafficMonitorPart: the traffic monitor card of the server windows: a bar with
// its header, "Pause Log", the window's own bar buttons and Clear, over a
// read-only monitor that keeps its last lines. It owns its controls and its
// lines; the window reaches them only through the getters below.
// Main thread only.
#include "Model.ThemeKinds.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;
class TConfigCheckStyle;

namespace View {
class TShapePanel;
}

namespace View::TrafficMonitor {

// What the window tells its monitor; object names come from the prefix:
// "Rct" gives pnlRctMonitorCard, recRctMonBar, lblRctMonHdr, chkRctPauseLog,
// btnRctClearLog and memoRctLog.
struct TBarButton
{
    QString Name;
    QString Text;
    QSize Size;
};

struct TMonitorSpec
{
    QString Prefix;
    QString Header;
    QString ClearText;
    QSize ClearSize;
    // The window's own bar buttons, before Clear, in this order.
    QList<TBarButton> Buttons;
    // At this many lines the oldest go, down to KeepLines.
    int KeepAbove = 300;
    int KeepLines = 240;
};

class TTrafficMonitorPart
{
public:
    TTrafficMonitorPart(TMonitorSpec ASpec, QWidget* AParent);

    // The window's bar button at AIndex of its spec.
    QPushButton* BarButton(int AIndex) const { return FButtons.value(AIndex); }
    QWidget* Card() const;
    QCheckBox* PauseCheck() const { return FPause; }
    QPlainTextEdit* Memo() const { return FMemo; }
    bool IsPaused() const;
    const QStringList& Lines() const { return FLines; }

    void SetHeader(const QString& AText);
    // One more line at the bottom, scrolled into view; the oldest go past the limit.
    // Lines() has it at once; the memo shows it within KMemoFlushMs.
    void Append(const QString& ALine);
    // Shows every appended line in the memo now.
    void FlushToMemo();
    static constexpr int KMemoFlushMs = 150;
    void Clear();
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, TConfigCheckStyle* ACheckStyle);

private:
    TMonitorSpec FSpec;
    QStringList FLines;
    View::TShapePanel* FCard = nullptr;
    View::TShapePanel* FBar = nullptr;
    QLabel* FHeader = nullptr;
    QCheckBox* FPause = nullptr;
    QList<QPushButton*> FButtons; // the window's, then Clear
    QPushButton* FClear = nullptr;
    QPlainTextEdit* FMemo = nullptr;
    QTimer* FFlush = nullptr;
    qsizetype FShownLines = 0; // lines of FLines in the memo; -1: rebuild it
};

} // namespace View::TrafficMonitor
