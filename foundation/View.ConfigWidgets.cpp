#include "View.ConfigWidgets.h"

#include "Theme.Manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace View::ConfigWidgets {

namespace {
const char CRoleProperty[] = "qhConfigRole";
}

void SetRole(QWidget* AWidget, TRole ARole)
{
    AWidget->setProperty(CRoleProperty, int(ARole));
}

TRole RoleOf(const QWidget* AWidget)
{
    const QVariant v = AWidget->property(CRoleProperty);
    return v.isValid() ? TRole(v.toInt()) : TRole::None;
}

QLabel* MakeLabel(const QString& AName, const QString& AText, TRole ARole, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    if (!AName.isEmpty())
        l->setObjectName(AName);
    l->setTextFormat(Qt::PlainText);
    SetRole(l, ARole);
    return l;
}

QPushButton* MakeButton(const QString& AName, const QString& AText, TRole ARole, QSize AFixedSize, QWidget* AParent)
{
    auto* b = new QPushButton(AText, AParent);
    b->setObjectName(AName);
    SetRole(b, ARole);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    if (AFixedSize.width() > 0)
        b->setFixedWidth(AFixedSize.width());
    b->setFixedHeight(AFixedSize.height());
    return b;
}

QLineEdit* MakeEdit(const QString& AName, const QString& APrompt, QWidget* AParent)
{
    auto* e = new QLineEdit(AParent);
    e->setObjectName(AName);
    e->setPlaceholderText(APrompt);
    e->setMaxLength(std::numeric_limits<int>::max()); // QLineEdit would cut at 32767
    e->setFixedHeight(32);
    return e;
}

QComboBox* MakeCombo(const QString& AName, QWidget* AParent)
{
    auto* c = new QComboBox(AParent);
    c->setObjectName(AName);
    c->setEditable(false);
    c->setFixedHeight(32);
    return c;
}

QCheckBox* MakeCheck(const QString& AName, const QString& AText, QWidget* AParent)
{
    auto* c = new QCheckBox(AText, AParent);
    c->setObjectName(AName);
    c->setCursor(Qt::PointingHandCursor);
    return c;
}

void FillPickList(QComboBox* ACombo, const Model::ConfigWindow::TPickList& AList)
{
    ACombo->clear();
    ACombo->addItems(AList.Items);
    ACombo->setCurrentIndex(AList.DefaultIndex);
}

void SelectComboItemByText(QComboBox* ACombo, const QString& AText)
{
    QStringList items;
    for (int i = 0; i < ACombo->count(); ++i)
        items << ACombo->itemText(i);
    const int index = Model::ConfigWindow::MatchPickItem(items, AText);
    if (index >= 0)
        ACombo->setCurrentIndex(index);
}

QVBoxLayout* Field(const QString& ACaption, QWidget* AControl, QWidget* AParent, TRole ACaptionRole)
{
    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    col->addWidget(MakeLabel(QString(), ACaption, ACaptionRole, AParent));
    col->addWidget(AControl);
    return col;
}

QVBoxLayout* Field(const QString& ACaption, QLayout* AControls, QWidget* AParent, TRole ACaptionRole)
{
    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    col->addWidget(MakeLabel(QString(), ACaption, ACaptionRole, AParent));
    col->addLayout(AControls);
    return col;
}

QHBoxLayout* FieldRow(std::initializer_list<std::pair<QLayout*, int>> AFields)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    for (const auto& [field, stretch] : AFields)
        row->addLayout(field, stretch);
    return row;
}

void SetTextColor(QWidget* AWidget, Model::Theme::TAlphaColor AColor)
{
    QPalette p = AWidget->palette();
    p.setColor(QPalette::WindowText, Theme::Manager::ToQColor(AColor));
    AWidget->setPalette(p);
}

void StyleButton(QPushButton* AButton, const Model::Theme::TThemePalette& P)
{
    using Model::Theme::ColorToHtmlHex;
    struct
    {
        Model::Theme::TAlphaColor Text, Fill, Border, HoverFill, HoverBorder, DownFill, DownBorder;
    } c{};
    const TRole role = RoleOf(AButton);
    if (role == TRole::Primary)
        c = {P.PrimaryButtonText,  P.PrimaryButtonFill, P.PrimaryButtonFill, P.PrimaryButtonHover,
             P.PrimaryButtonHover, P.PrimaryButtonDown, P.PrimaryButtonDown};
    else if (role == TRole::Danger)
        c = {P.DangerButtonText, P.DangerButtonFill, P.DangerButtonBorder, P.DangerButtonHover,
             P.DangerButtonText, P.DangerButtonDown, P.DangerButtonText};
    else
        c = {P.SecondaryButtonText,        P.SecondaryButtonFill, P.SecondaryButtonBorder,     P.SecondaryButtonHover,
             P.SecondaryButtonHoverBorder, P.SecondaryButtonDown, P.SecondaryButtonHoverBorder};
    AButton->setFont(Theme::Manager::UiFont(12, role == TRole::Primary));
    AButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 0px 12px; outline: none; }"
                       "QPushButton:hover { background-color: %4; border-color: %5; }"
                       "QPushButton:pressed { background-color: %6; border-color: %7; }"
                       "QPushButton:disabled { color: %8; background-color: %9; border-color: %10; }")
            .arg(ColorToHtmlHex(c.Text), ColorToHtmlHex(c.Fill), ColorToHtmlHex(c.Border), ColorToHtmlHex(c.HoverFill),
                 ColorToHtmlHex(c.HoverBorder), ColorToHtmlHex(c.DownFill), ColorToHtmlHex(c.DownBorder),
                 ColorToHtmlHex(P.DisabledText), ColorToHtmlHex(P.DisabledFill))
            .arg(ColorToHtmlHex(P.DisabledBorder)));
}

} // namespace View::ConfigWidgets

TConfigCard::TConfigCard(const QString& AObjectName, TKind AKind, QWidget* AParent)
    : QFrame(AParent), FKind(AKind), FRadius(AKind == TKind::Card || AKind == TKind::Inner ? 8.0 : 0.0)
{
    setObjectName(AObjectName);
    setFrameShape(QFrame::NoFrame);
}

void TConfigCard::SetColors(const QColor& AFill, const QColor& ABorder)
{
    FFill = AFill;
    FBorder = ABorder;
    update();
}

void TConfigCard::SetRadius(qreal ARadius)
{
    FRadius = ARadius;
    update();
}

void TConfigCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(FBorder.isValid() ? QPen(FBorder, 1.0) : QPen(Qt::NoPen));
    p.setBrush(FFill.isValid() ? QBrush(FFill) : QBrush(Qt::NoBrush));
    if (FRadius > 0)
        p.drawRoundedRect(r, FRadius, FRadius);
    else
        p.drawRect(r);
}

TConfigBusyIndicator::TConfigBusyIndicator(const QString& AObjectName, QWidget* AParent)
    : QWidget(AParent), FTimer(new QTimer(this))
{
    setObjectName(AObjectName);
    setFixedSize(24, 24);
    FTimer->setInterval(40);
    connect(FTimer, &QTimer::timeout, this, [this] {
        FAngle = (FAngle + 12) % 360;
        update();
    });
}

void TConfigBusyIndicator::SetColor(const QColor& AColor)
{
    FColor = AColor;
    update();
}

void TConfigBusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    QColor track = FColor;
    track.setAlphaF(0.25f);
    p.setPen(QPen(track, 3.0));
    p.drawEllipse(r);
    p.setPen(QPen(FColor, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, -FAngle * 16, 100 * 16);
}

void TConfigBusyIndicator::showEvent(QShowEvent*)
{
    FTimer->start();
}

void TConfigBusyIndicator::hideEvent(QHideEvent*)
{
    FTimer->stop();
}

TConfigCheckStyle::TConfigCheckStyle(QObject* AOwner)
{
    setParent(AOwner);
}

void TConfigCheckStyle::SetTheme(bool AIsDark)
{
    FIsDark = AIsDark;
}

int TConfigCheckStyle::pixelMetric(PixelMetric AMetric, const QStyleOption* AOption, const QWidget* AWidget) const
{
    if (AMetric == PM_IndicatorWidth || AMetric == PM_IndicatorHeight)
        return 16;
    if (AMetric == PM_CheckBoxLabelSpacing)
        return 8;
    return QProxyStyle::pixelMetric(AMetric, AOption, AWidget);
}

void TConfigCheckStyle::drawPrimitive(PrimitiveElement AElement, const QStyleOption* AOption, QPainter* APainter,
                                      const QWidget* AWidget) const
{
    if (AElement != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
        return;
    }
    using Theme::Manager::ToQColor;
    const Model::Theme::TThemePalette pal = Model::Theme::GetThemePalette(FIsDark);
    const Theme::Manager::TEditColors edit = Theme::Manager::GetEditColors(FIsDark);
    const bool on = AOption->state & (State_On | State_NoChange);
    const bool enabled = AOption->state & State_Enabled;
    const bool hot = AOption->state & (State_MouseOver | State_HasFocus);

    QColor fill = ToQColor(on ? pal.PrimaryButtonFill : edit.Fill);
    QColor border = ToQColor(on ? pal.PrimaryButtonFill : (hot ? edit.HoverBorder : edit.Border));
    if (on && hot)
        fill = border = ToQColor(pal.PrimaryButtonHover);
    if (!enabled) {
        fill = ToQColor(pal.DisabledFill);
        border = ToQColor(pal.DisabledBorder);
    }
    const QRectF r = QRectF(AOption->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    APainter->save();
    APainter->setRenderHint(QPainter::Antialiasing, true);
    APainter->setPen(QPen(border, 1.0));
    APainter->setBrush(fill);
    APainter->drawRoundedRect(r, 4, 4);
    if (on) {
        QPainterPath tick;
        tick.moveTo(r.left() + r.width() * 0.24, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.43, r.top() + r.height() * 0.71);
        tick.lineTo(r.left() + r.width() * 0.77, r.top() + r.height() * 0.32);
        APainter->setPen(QPen(ToQColor(enabled ? pal.PrimaryButtonText : pal.DisabledText), 2.0, Qt::SolidLine,
                              Qt::RoundCap, Qt::RoundJoin));
        APainter->setBrush(Qt::NoBrush);
        APainter->drawPath(tick);
    }
    APainter->restore();
}
