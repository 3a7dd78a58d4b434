// The main window's own controls: banner, tool tabs, footer and timers, and the
// window's look. Subsystems that arrive later place their controls inside these.
#include "App.Paths.h"
#include "Model.Product.h"
#include "View.Chrome.h"
#include "View.ElidedLabel.h"
#include "View.Main.h"
#include "View.RigControl.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QTimer* NewTimer(QObject* AParent, const char* AName, int AIntervalMs)
{
    auto* t = new QTimer(AParent);
    t->setObjectName(QString::fromLatin1(AName));
    t->setInterval(AIntervalMs);
    return t;
}

} // namespace

void TMainForm::BuildFormControls()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainClient"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    FChrome.BuildBanner(central, column);

    tabMainTools = new QTabWidget(central);
    tabMainTools->setObjectName(QStringLiteral("tabMainTools"));
    tabMainTools->setDocumentMode(true);
    tabRigControl = new QWidget();
    tabRigControl->setObjectName(QStringLiteral("tabRigControl"));
    tabContactLog = new QWidget();
    tabContactLog->setObjectName(QStringLiteral("tabContactLog"));
    tabMainTools->addTab(tabRigControl, QStringLiteral("Rig Control"));
    tabMainTools->addTab(tabContactLog, QStringLiteral("Contact Log"));
    column->addWidget(tabMainTools, 1);

    FChrome.BuildFooter(central, column);
    FMenu.BuildButton(FChrome.Banner());
    FChrome.BuildControls(column);
    FMenu.BuildHamburgerMenu();

    setCentralWidget(central);
    FResponsiveLayout.BuildControls(tabRigControl, tabContactLog);
    connect(tabMainTools, &QTabWidget::currentChanged, this, &TMainForm::tabMainToolsChange);

    // Their handlers are bound by the parts that tick them; they stay off until then.
    FTheme.CreateWatcher(this);
    tmrBandActivity = NewTimer(this, "tmrBandActivity", 1000);
    tmrSolarWeather = NewTimer(this, "tmrSolarWeather", 1000);
}

void TMainForm::ApplyMainWindowTheme()
{
    using namespace Theme::Manager;
    const TThemePalette p = GetThemePalette(IsDark());
    setPalette(ToQPalette(p));
    setAutoFillBackground(true);

    FChrome.ApplyBannerTheme(p);
    FMenu.ApplyMenuTheme(p);
    FChrome.ApplyFooterTheme(p);
    ApplyModernTabStyle(tabMainTools, IsDark(), 174, 38, 16);
    FResponsiveLayout.ApplyLayoutControlsTheme(p);
    FChrome.LayoutBannerControls();
    // The rig tab's own look goes over the layout's.
    if (FRig.RigControl())
        FRig.RigControl()->Theme().ApplyTheme(IsDark());
}
