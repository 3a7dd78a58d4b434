#pragma once
// TAboutForm: the small fixed-size window with the product's name, version,
// credit and web page, and the buttons "Check for Updates", "Visit ..." and
// "Close". It does no work itself: opening the web page, the update check and
// help are events the main window handles. Closing hides it; it is reused.
// Its colours are re-applied before its next show when the theme changed while
// it was hidden, at once while it is visible. Main thread only.
#include "Model.ThemeKinds.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class TAboutCanvas;

class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int KClientWidth = 492;
    static constexpr int KClientHeight = 304;

    using TOpenUrlEvent = std::function<void(const QString& AUrl)>;
    using TNotifyEvent = std::function<void(QObject* ASender)>;

    explicit TAboutForm(QWidget* AOwner = nullptr);
    ~TAboutForm() override;

    // Records the theme; restyles at once while visible, else before the next show.
    void ApplyTheme(bool AIsDark);
    // Shows the window, brings it to the front.
    void OpenWindow();

    TOpenUrlEvent OnOpenUrl;
    TNotifyEvent OnRequestHelp;
    TNotifyEvent OnCheckUpdates;

    bool IsDark() const { return FIsDark; }
    bool IsThemeDirty() const { return FThemeDirty; }
    // How often the colours were applied (a theme switch restyles once).
    int RestyleCount() const { return FRestyleCount; }
    // The web page the "Visit" button opens.
    static QString WebsiteUrl();

    // Esc and the title bar close hide the window.
    void reject() override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void RefreshAboutTheme();
    void btnAboutCheckUpdatesClick();
    void btnAboutWebsiteClick();

    bool FIsDark = true;
    bool FThemeDirty = true;
    int FRestyleCount = 0;

    TAboutCanvas* pnlAboutCanvas = nullptr;
    QLabel* lblAboutTitle = nullptr;
    QLabel* lblAboutSubtitle = nullptr;
    QLabel* lblAboutVersion = nullptr;
    QLabel* lblAboutAuthor = nullptr;
    QLabel* lblAboutWebsite = nullptr;
    QLabel* lblAboutCopyright = nullptr;
    QPushButton* btnAboutCheckUpdates = nullptr;
    QPushButton* btnAboutWebsite = nullptr;
    QPushButton* btnAboutClose = nullptr;
};
