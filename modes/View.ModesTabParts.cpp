/*
 * Builds named widgets, reads and fills them, and carries the event handling and teardown behind a
 * tab controller's page. The parts meet at the splitter: AdoptSplitter moves it into the tab's
 * split, FilterPageEvent feeds its events to the drag, and FreeOwnedCards takes it out again
 * before the split is deleted. Nothing is kept here between calls; the drag state and the widgets
 * come from the caller.
 */
#include "View.ModesTabParts.h"

#include "Theme.Manager.h"
#include "View.CardSplitter.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace View::Modes::TabParts {

bool TKeyFilter::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Set only once the handler has returned, so after a throw it is still false and the key goes
    // on to the edit.
    bool consumed = false;
    Platform::RunContained(FCategory, "key", [&] { consumed = FOnEvent(AEvent); });
    return consumed || QObject::eventFilter(AWatched, AEvent);
}

View::TElidedLabel* NewLabel(const QString& AName, const char* AText, QWidget* AParent)
{
    auto* l = new View::TElidedLabel(AParent, 2);
    l->setText(QString::fromUtf8(AText));
    l->setObjectName(AName);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* NewButton(const QString& AName, const char* AText, QWidget* AParent)
{
    auto* b = new QPushButton(QString::fromUtf8(AText), AParent);
    b->setObjectName(AName);
    // In a dialog, an auto-default button could be pressed by an Enter typed in a line edit.
    b->setAutoDefault(false);
    return b;
}

QComboBox* NewCombo(const QString& AName, QWidget* AParent)
{
    auto* b = new QComboBox(AParent);
    b->setObjectName(AName);
    return b;
}

QCheckBox* NewCheck(const QString& AName, const char* AText, QWidget* AParent)
{
    auto* b = new QCheckBox(QString::fromUtf8(AText), AParent);
    b->setObjectName(AName);
    return b;
}

QLineEdit* NewEdit(const QString& AName, const char* APrompt, QWidget* AParent)
{
    auto* e = new QLineEdit(AParent);
    e->setObjectName(AName);
    e->setPlaceholderText(QString::fromUtf8(APrompt));
    return e;
}

bool IsEnter(QEvent* AEvent)
{
    // The cast below is valid only for key events, so the type is checked first.
    if (AEvent->type() != QEvent::KeyPress)
        return false;
    const int k = static_cast<QKeyEvent*>(AEvent)->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter;
}

void Place(QWidget* AW, int AX, int AY, int AWidth, int AHeight)
{
    if (AW)
        AW->setGeometry(AX, AY, std::max(0, AWidth), std::max(0, AHeight));
}

void StyleLabel(QWidget* AL, Model::Theme::TAlphaColor AColor, double ASize, bool ABold)
{
    if (!AL)
        return;
    AL->setFont(Theme::Manager::UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(AL, AColor);
    if (auto* l = qobject_cast<QLabel*>(AL))
        l->setAutoFillBackground(false);
}

void FillCombo(QComboBox* ACombo, const QStringList& AItems)
{
    if (!ACombo)
        return;
    // Clearing drops the selection, and filling an empty list selects its first item. Both can
    // emit index signals, so a caller that needs the old choice must restore it.
    ACombo->clear();
    ACombo->addItems(AItems);
}

QStringList Items(const QComboBox* ACombo)
{
    QStringList out;
    if (ACombo)
        for (int i = 0; i < ACombo->count(); ++i)
            out << ACombo->itemText(i);
    return out;
}

int Selected(const QComboBox* ACombo)
{
    return ACombo ? ACombo->currentIndex() : -1;
}

QString Trimmed(const QLineEdit* AEdit)
{
    return AEdit ? AEdit->text().trimmed() : QString();
}

bool FilterPageEvent(QObject* AWatched, QEvent* AEvent, const QWidget* AToolbar, QWidget* ASplitter,
                     View::TCardSplitterDrag& ADrag, bool AIsDark, const TGuard& AGuard,
                     const std::function<void()>& ALayout)
{
    // A resize is only observed: the function goes on to return false, so the page still gets the
    // event.
    if (AEvent->type() == QEvent::Resize && AToolbar && AWatched == AToolbar->parentWidget())
        AGuard("layout", ALayout);
    if (ASplitter && AWatched == ASplitter) {
        bool handled = false;
        AGuard("splitter", [&] { handled = ADrag.HandleEvent(ASplitter, AEvent, AIsDark); });
        return handled;
    }
    return false;
}

QWidget* AdoptSplitter(QWidget* ASplitter, QWidget* AMainSplit)
{
    if (ASplitter) {
        ASplitter->setParent(AMainSplit);
        // Qt hides a widget when its parent changes, so it must be shown again.
        ASplitter->show();
    }
    return ASplitter;
}

void AppendLine(QPlainTextEdit* AMemo, const QString& ALine)
{
    if (!AMemo)
        return;
    AMemo->appendPlainText(ALine);
    if (QScrollBar* bar = AMemo->verticalScrollBar())
        bar->setValue(bar->maximum());
}

void FreeOwnedCards(QObject* AFilter, const TOwnedCards& ACards)
{
    if (!ACards.Toolbar)
        return;
    // Read before the deletes, since the page is reached only through the toolbar.
    QWidget* tab = ACards.Toolbar->parentWidget();
    if (ACards.Splitter) {
        // The splitter may be a child of MainSplit (see AdoptSplitter), and deleting a widget
        // deletes its children. It has to move to the page before that.
        ACards.Splitter->removeEventFilter(AFilter);
        ACards.Splitter->hide();
        ACards.Splitter->setParent(tab);
    }
    if (tab)
        tab->removeEventFilter(AFilter);
    // A null card is fine here, but none may be a descendant of one deleted before it, or it would
    // be freed twice.
    delete ACards.Toolbar;
    delete ACards.Deck;
    delete ACards.MainSplit;
    delete ACards.QuickLog;
}

} // namespace View::Modes::TabParts
