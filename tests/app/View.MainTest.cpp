#include "View.Main.h"

#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

TEST(MainForm, StartCreatesTheStationDatabaseAndClosingEndsTheLoop)
{
    Support::TTempDataDir dd;
    {
        TMainForm form;
        ASSERT_TRUE(QFileInfo(dd.DatabasePath()).isFile());
        form.show();
        QTimer::singleShot(0, &form, &QWidget::close);
        EXPECT_EQ(QApplication::exec(), 0);
    }
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "PRAGMA journal_mode;"), QStringList{"wal"});
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT COUNT(*) FROM ServiceConfigs;"), QStringList{"10"});
}

TEST(MainForm, ADatabaseFileThatIsNotADatabaseStopsTheStartWithSqlitesText)
{
    Support::TTempDataDir dd;
    QFileInfo(dd.DataDir()).dir().mkpath(dd.DataDir());
    QFile junk(dd.DatabasePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    try {
        TMainForm form;
        FAIL() << "the window opened over a damaged database";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "file is not a database");
    }
}
