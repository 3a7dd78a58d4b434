#pragma once
// What the Modes console's tab controllers (CW, FreeDV, ARQ) share: the key
// filter of their line edits, small helpers over controls that may be missing
// (each does nothing for a null control), the guard around their handlers, the
// events of their page and splitter, and the teardown of the controls a
// controller built for itself. Each tab keeps its own names, texts and looks.
// Main thread only.
#include "Model.Theme.h"
#include "Platform.Contained.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

class QCheckBox;
class QComboBox;
class QEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace View {
class TCardSplitterDrag;
class TElidedLabel;
} // namespace View

namespace View::Modes::TabParts {

// A tab's logging category (the function Q_LOGGING_CATEGORY defines).
using TLogCategory = const QLoggingCategory& (*)();

// Events of a line edit go to the controller first; true consumes them. A
// handler that throws is logged and consumes nothing.
class TKeyFilter : public QObject
{
public:
    TKeyFilter(QObject* AParent, TLogCategory ACategory, std::function<bool(QEvent*)> AOnEvent)
        : QObject(AParent), FCategory(ACategory), FOnEvent(std::move(AOnEvent))
    {
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    TLogCategory FCategory;
    std::function<bool(QEvent*)> FOnEvent;
};

// A key press of Return or Enter.
bool IsEnter(QEvent* AEvent);

// The tab's controls under their object names (texts in UTF-8): a label that
// elides over two lines, a button that is never the default, a list, a check
// box, and an edit with its prompt.
View::TElidedLabel* NewLabel(const QString& AName, const char* AText, QWidget* AParent);
QPushButton* NewButton(const QString& AName, const char* AText, QWidget* AParent);
QComboBox* NewCombo(const QString& AName, QWidget* AParent);
QCheckBox* NewCheck(const QString& AName, const char* AText, QWidget* AParent);
QLineEdit* NewEdit(const QString& AName, const char* APrompt, QWidget* AParent);

// Sets the geometry; a negative width or height is taken as 0.
void Place(QWidget* AW, int AX, int AY, int AWidth, int AHeight);

// A label's face and colour over the card behind it.
void StyleLabel(QWidget* AL, Model::Theme::TAlphaColor AColor, double ASize, bool ABold);

void FillCombo(QComboBox* ACombo, const QStringList& AItems);
QStringList Items(const QComboBox* ACombo);
// The selected index, or -1 without a list or a selection.
int Selected(const QComboBox* ACombo);
QString Trimmed(const QLineEdit* AEdit);

// Runs AWork so that nothing escapes: an exception's text is logged and handed
// to AReport (itself contained), which shows it to the operator.
template <class F, class R> void Guarded(TLogCategory ACategory, const char* AWhat, F&& AWork, R&& AReport) noexcept
{
    bool failed = false;
    QString message;
    Platform::RunContained(ACategory, AWhat, [&] {
        try {
            AWork();
        } catch (const std::exception& AError) {
            failed = true;
            message = QString::fromUtf8(AError.what());
        }
    });
    if (failed)
        Platform::RunContained(ACategory, "status", [&] {
            qCWarning(ACategory) << AWhat << "failed:" << message;
            AReport(message);
        });
}

// A controller's own guard: runs the work under the name given.
using TGuard = std::function<void(const char* AWhat, const std::function<void()>& AWork)>;

// The controller's event filter over its page (a resize lays the tab out again)
// and the splitter (its drag); true when the splitter took the event.
bool FilterPageEvent(QObject* AWatched, QEvent* AEvent, const QWidget* AToolbar, QWidget* ASplitter,
                     View::TCardSplitterDrag& ADrag, bool AIsDark, const TGuard& AGuard,
                     const std::function<void()>& ALayout);

// The console's splitter moves into the tab's split and shows; returns it.
QWidget* AdoptSplitter(QWidget* ASplitter, QWidget* AMainSplit);

// Appends a line to a log and scrolls to it.
void AppendLine(QPlainTextEdit* AMemo, const QString& ALine);

// The outer cards a controller built in its page (the toolbar's parent is the page).
struct TOwnedCards
{
    QWidget* Toolbar = nullptr;
    QWidget* Deck = nullptr;
    QWidget* MainSplit = nullptr;
    QWidget* QuickLog = nullptr;
    QWidget* Splitter = nullptr;
};

// Frees the cards: the splitter is the console's and goes back to the page,
// hidden, and AFilter no longer watches it or the page.
void FreeOwnedCards(QObject* AFilter, const TOwnedCards& ACards);

// Drops the modem's events that reach the controller, then the modem itself
// (events left out, such as PTT requests, still reach their target as it goes).
template <class TModem, class... TEvents> void DropModem(std::unique_ptr<TModem>& AModem, TEvents TModem::*... AEvents)
{
    if (AModem)
        ((AModem.get()->*AEvents = {}), ...);
    AModem.reset();
}

// A controller over controls built for it: they are freed with it.
template <class TController, class... TArgs> std::unique_ptr<TController> MakeOwning(TArgs&&... AArgs)
{
    auto c = std::make_unique<TController>(std::forward<TArgs>(AArgs)...);
    c->OwnControls();
    return c;
}

} // namespace View::Modes::TabParts
