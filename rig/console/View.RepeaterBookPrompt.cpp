/*
 * Builds two labelled edits and the OK and Cancel buttons in the constructor, which ends by
 * applying the dark theme. The caller can then restyle the dialog with ApplyTheme, fill it with
 * SetValues and read Values once it has finished. Both texts pass through unparsed, so checking
 * the query and the distance is left to the caller.
 */
#include "View.RepeaterBookPrompt.h"

#include "Model.Theme.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace View::RigMemory {

using Theme::Manager::UiFont;

TRepeaterBookPrompt::TRepeaterBookPrompt(QWidget* AParent) : QDialog(AParent)
{
    using View::ConfigWidgets::TRole;
    setObjectName(QStringLiteral("RepeaterBookPrompt"));
    setWindowTitle(QStringLiteral("Import Nearby FM Repeaters (RepeaterBook)"));
    setSizeGripEnabled(false);

    // The three helpers parent what they make to the dialog, which deletes it. Names go through
    // QLatin1String and must stay ASCII; the shown texts are read as UTF-8.
    const auto label = [this](const char* AName, const char* AText) {
        auto* l = new QLabel(QString::fromUtf8(AText), this);
        l->setObjectName(QLatin1String(AName));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    const auto edit = [this](const char* AName) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(AName));
        e->setMinimumHeight(30);
        return e;
    };
    const auto button = [this](const char* AName, const char* AText, TRole ARole) {
        auto* b = new QPushButton(QString::fromUtf8(AText), this);
        b->setObjectName(QLatin1String(AName));
        b->setFixedSize(96, 32);
        View::ConfigWidgets::SetRole(b, ARole);
        return b;
    };
    lblRbQuery = label("lblRbQuery", "State / City / Callsign (e.g. MI, Detroit  or  MI  or  Q9RPT):");
    edtRbQuery = edit("edtRbQuery");
    lblRbDistance = label("lblRbDistance", "Max Distance from Active QTH in miles (0 = no distance limit):");
    edtRbDistance = edit("edtRbDistance");
    btnRbOk = button("btnRbOk", "OK", TRole::Primary);
    btnRbCancel = button("btnRbCancel", "Cancel", TRole::Secondary);
    btnRbOk->setDefault(true);
    lblRbQuery->setBuddy(edtRbQuery);
    lblRbDistance->setBuddy(edtRbDistance);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnRbOk);
    buttons->addSpacing(8);
    buttons->addWidget(btnRbCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);
    layout->addWidget(lblRbQuery);
    layout->addWidget(edtRbQuery);
    layout->addSpacing(6);
    layout->addWidget(lblRbDistance);
    layout->addWidget(edtRbDistance);
    layout->addSpacing(10);
    layout->addLayout(buttons);
    // Ties the dialog to the layout's size hint: the user cannot resize it, and it follows the
    // hint when ApplyTheme changes the fonts.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnRbOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnRbCancel, &QPushButton::clicked, this, &QDialog::reject);
    ApplyTheme(true);
}

// Works before the dialog is shown too: Qt remembers the focus widget and gives it the keyboard
// once the window is active.
void TRepeaterBookPrompt::SetValues(const QString& AQuery, const QString& ADistance)
{
    edtRbQuery->setText(AQuery);
    edtRbDistance->setText(ADistance);
    edtRbQuery->selectAll();
    edtRbQuery->setFocus();
}

// Index 0 is the query and index 1 the distance, untrimmed; an empty or non-numeric distance comes
// back as it stands.
QStringList TRepeaterBookPrompt::Values() const
{
    return {edtRbQuery->text(), edtRbDistance->text()};
}

// Reaches all six children, so the constructor calls it last; it can be repeated whenever the
// theme changes.
void TRepeaterBookPrompt::ApplyTheme(bool AIsDark)
{
    using namespace Theme::Manager;
    const Model::Theme::TThemePalette pal = Model::Theme::GetThemePalette(AIsDark);
    ApplyToolWindowPalette(this, pal, AIsDark);
    for (QLabel* l : {lblRbQuery, lblRbDistance}) {
        l->setFont(UiFont(11, true));
        View::ConfigWidgets::SetTextColor(l, pal.PrimaryText);
    }
    for (QLineEdit* e : {edtRbQuery, edtRbDistance})
        ApplyModernEditStyle(e, AIsDark, 11.8, false);
    for (QPushButton* b : {btnRbOk, btnRbCancel}) {
        View::ConfigWidgets::StyleButton(b, pal);
        b->setFont(UiFont(11.5, true));
    }
}

} // namespace View::RigMemory
