#pragma once
// A fixture over the real main window against the fake services, opened on one
// of the Modes console's tabs: its controls by name and the logbook file's rows.
#include "View.Main.h"

#include "Support.AppDataDir.h"
#include "Support.FakeServices.h"
#include "Support.NamedControls.h"
#include "Support.Sqlite3Cli.h"
#include "View.Modes.h"

#include <gtest/gtest.h>

#include <memory>

namespace Support {

class TModesTabWindow : public ::testing::Test, public TNamedControls
{
protected:
    TAppDataDir FData;
    TFakeServices FFake;
    std::unique_ptr<TMainForm> FForm;

    // Opens the window, then the tab (AOpen is the console's opener of it).
    void Open(void (View::Modes::TModesForm::*AOpen)())
    {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash")};
        options.ServiceBaseUrl = FFake.BaseUrl();
        options.ShowMessage = [](const QString&, bool) {};
        FForm = std::make_unique<TMainForm>(std::move(options));
        (FForm->Modes().ModesForm()->*AOpen)();
    }
    QWidget* Window() const override { return FForm.get(); }
    QStringList Rows(const char* ASql) const { return Sqlite3Lines(FData.DatabasePath(), QString::fromUtf8(ASql)); }
};

} // namespace Support
