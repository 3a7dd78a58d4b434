#pragma once
// A widget test fixture's hands on a window's controls, found by object name: a
// control that is missing fails the test where it is asked for. The fixture
// says which window.
#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace Support {

class TNamedControls
{
public:
    virtual ~TNamedControls() = default;

    template <typename T = QWidget> T* Get(const char* AName) const
    {
        T* w = Window()->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_TRUE(w) << AName;
        return w;
    }
    // Chooses an item as the operator does.
    void Choose(const char* ACombo, const QString& AText) const
    {
        auto* c = Get<QComboBox>(ACombo);
        const int i = c->findText(AText);
        ASSERT_GE(i, 0) << ACombo << ": " << AText.toStdString();
        c->setCurrentIndex(i);
        emit c->activated(i);
    }
    void Click(const char* AButton) const { QTest::mouseClick(Get<QPushButton>(AButton), Qt::LeftButton); }

protected:
    virtual QWidget* Window() const = 0;
};

} // namespace Support
