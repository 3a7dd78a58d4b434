#pragma once
// The main window: the composition root that creates, wires and frees every store,
// service and tool window of the program.
#include <QMainWindow>

#include <memory>

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget* AParent = nullptr);
    ~TMainForm() override;
};
