// A quick-log card with catalogue-named controls; the real hint manager, stepped by
// its clock and pointer seams, rests on the callsign edit until its tooltip shows.
#include "Screenshot.Hints.h"

#include "Screenshot.Gallery.h"
#include "View.ControlHints.h"
#include "Theme.Manager.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <cstdio>
#include <memory>

namespace Screenshot {

namespace {

// Builds a small form of labelled edits and a mode combo, then saves one picture of it with a
// hover hint open. Edit makes each text field: the object name is set first, then the modern style
// for the chosen theme. SaveHintOverControl lays the fields out, shows the window, hands it to a
// hint manager and drives that manager by hand, so neither the real mouse nor real waiting decides
// the result. The finished window goes to SaveWithPopups with the hint still visible.
QLineEdit* Edit(const char* AName, const char* AText, const char* APrompt, bool AIsDark)
{
    auto* edit = new QLineEdit(QString::fromUtf8(AText));
    edit->setObjectName(QString::fromLatin1(AName));
    edit->setPlaceholderText(QString::fromUtf8(APrompt));
    edit->setFixedHeight(30);
    Theme::Manager::ApplyModernEditStyle(edit, AIsDark, 12.5, false);
    return edit;
}

} // namespace

bool SaveHintOverControl(const QString& AFolder, bool AIsDark)
{
    using namespace Theme::Manager;
    const TThemePalette p = GetThemePalette(AIsDark);
    // The window owns the layout and each control put into it, so the early return below frees
    // them all.
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("frmHintSample"));
    window->setPalette(ToQPalette(p));
    window->setAutoFillBackground(true);
    window->setFont(UiFont(12));
    auto* grid = new QGridLayout(window.get());
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    QLineEdit* callsign = Edit("edtLogCallsign", "Q9ZZZ", "", AIsDark);
    grid->addWidget(Caption(p, QStringLiteral("Callsign")), 0, 0);
    grid->addWidget(callsign, 0, 1);
    grid->addWidget(Caption(p, QStringLiteral("Frequency (kHz)")), 1, 0);
    grid->addWidget(Edit("edtLogFreq", "14074.0", "", AIsDark), 1, 1);
    auto* mode = new QComboBox;
    mode->setObjectName(QStringLiteral("cmbLogMode"));
    mode->addItems({QStringLiteral("FT8"), QStringLiteral("SSB"), QStringLiteral("CW")});
    mode->setFixedHeight(30);
    ApplyModernComboStyle(mode, AIsDark);
    grid->addWidget(Caption(p, QStringLiteral("Mode")), 2, 0);
    grid->addWidget(mode, 2, 1);
    grid->addWidget(Caption(p, QStringLiteral("Notes")), 3, 0);
    grid->addWidget(Edit("edtLogNotes", "", "Optional notes", AIsDark), 3, 1);
    // Row 4 holds nothing and takes the spare height, which keeps the four real rows together at
    // the top.
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    window->resize(660, 250);
    window->move(0, 0);
    window->show();
    QApplication::processEvents();

    View::ControlHints::TControlHintManager hints;
    hints.ApplyTheme(AIsDark);
    hints.RegisterForm(window.get());
    std::uint64_t now = 1000;
    // The layout must have run before this, or the point would be mapped from a position the edit
    // does not keep.
    const QPoint cursor = callsign->mapToGlobal(QPoint(40, callsign->height() / 2));
    // The clock reads now by reference, so adding to the variable below is enough to move the
    // manager's time on.
    hints.SetClock([&now] { return now; });
    hints.SetPointerSource([cursor] { return std::optional(View::ControlHints::TPointerState{cursor, false}); });
    hints.HoverTimerTick();
    // The first tick sees the pointer arrive at 1000; the second comes one full rest time plus one
    // poll interval later, with the pointer unmoved.
    now += Model::ControlHints::HintRestMs + Model::ControlHints::HintPollIntervalMs;
    hints.HoverTimerTick();
    if (!hints.IsHintVisible()) {
        std::fprintf(stderr, "screenshot: the hint over %s did not show\n", qPrintable(callsign->objectName()));
        return false;
    }
    // The tooltip is a popup-kind window: SaveWithPopups draws it in at its place.
    return SaveWithPopups(*window, AFolder,
                          AIsDark ? QStringLiteral("hint-dark.png") : QStringLiteral("hint-light.png"));
}

} // namespace Screenshot
