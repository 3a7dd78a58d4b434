// The main window's own controls: banner, tool tabs, footer and timers. Parts
// that arrive later place their controls inside these.
#include "App.Paths.h"
#include "Model.Product.h"
#include "View.ElidedLabel.h"
#include "View.Main.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel* NewLabel(QWidget* AParent, const char* AName)
{
    auto* l = new QLabel(AParent);
    l->setObjectName(QString::fromLatin1(AName));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QTimer* NewTimer(QObject* AParent, const char* AName, int AIntervalMs)
{
    auto* t = new QTimer(AParent);
    t->setObjectName(QString::fromLatin1(AName));
    t->setInterval(AIntervalMs);
    return t;
}

} // namespace

TPaintedFrame::TPaintedFrame(QWidget* AParent) : QFrame(AParent) {}

void TPaintedFrame::paintEvent(QPaintEvent* AEvent)
{
    QFrame::paintEvent(AEvent);
    if (!OnAfterDraw)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    try {
        OnAfterDraw(p, QRectF(rect()));
    } catch (...) {
        // A painting fault leaves the panel as drawn so far.
    }
}

void TPaintedFrame::resizeEvent(QResizeEvent* AEvent)
{
    QFrame::resizeEvent(AEvent);
    if (!OnResized)
        return;
    try {
        OnResized();
    } catch (...) {
        // A layout fault leaves the children where they were.
    }
}

void TMainForm::BuildFormControls()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainClient"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    recAppBanner = new TPaintedFrame(central);
    recAppBanner->setObjectName(QStringLiteral("recAppBanner"));
    recAppBanner->OnAfterDraw = [this](QPainter& APainter, const QRectF& ARect) {
        if (ARect.width() > 0)
            Theme::Manager::DrawAppLogo(&APainter, QRectF(QPointF(58, 11), QPointF(92, 45)), FIsDark);
    };
    recAppBanner->setFixedHeight(56);
    lblAppTitle = NewLabel(recAppBanner, "lblAppTitle");
    lblAppTitle->setTextFormat(Qt::RichText);
    lblAppTitle->setText(QStringLiteral("<b>Quillhaven</b>"));
    lblAppTitle->setGeometry(104, 4, 200, 28);
    // The subtitle ends in "..." where the banner's buttons begin on narrow windows.
    lblAppSubtitle = new View::TElidedLabel(recAppBanner);
    lblAppSubtitle->setObjectName(QStringLiteral("lblAppSubtitle"));
    lblAppSubtitle->setGeometry(104, 30, 640, 20);
    column->addWidget(recAppBanner);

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

    recAppFooter = new QFrame(central);
    recAppFooter->setObjectName(QStringLiteral("recAppFooter"));
    recAppFooter->setFixedHeight(30);
    auto* footerRow = new QHBoxLayout(recAppFooter);
    footerRow->setContentsMargins(14, 0, 14, 0);
    lblFooterCredit = NewLabel(recAppFooter, "lblFooterCredit");
    lblFooterCredit->setText(
        QStringLiteral("\u00A9 %1 %2").arg(Model::Product::CreditYear(), Model::Product::CreditHolder()));
    lblFooterDataFolder = NewLabel(recAppFooter, "lblFooterDataFolder");
    lblFooterDataFolder->setTextFormat(Qt::RichText);
    FDataFolderText = App::Paths::GetDefaultDataDir();
    lblFooterDataFolder->setText(QStringLiteral("Data folder: ") + FDataFolderText.toHtmlEscaped());
    footerRow->addWidget(lblFooterCredit);
    footerRow->addStretch(1);
    footerRow->addWidget(lblFooterDataFolder);
    column->addWidget(recAppFooter);
    BuildChromeControls(column);

    setCentralWidget(central);
    BuildLayoutControls();

    // Their handlers are bound by the parts that tick them; they stay off until then.
    tmrThemeWatcher = NewTimer(this, "tmrThemeWatcher", 3000);
    tmrBandActivity = NewTimer(this, "tmrBandActivity", 1000);
    tmrSolarWeather = NewTimer(this, "tmrSolarWeather", 1000);
}
