#pragma once
// The main window: the composition root that creates, wires and frees every store,
// service and tool window of the program.
#include <QMainWindow>

#include <memory>

namespace Storage {
class TConfigStorage;
}

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // Raises when the station database cannot be opened; the program start shows it.
    explicit TMainForm(QWidget* AParent = nullptr);
    ~TMainForm() override;

private:
    std::unique_ptr<Storage::TConfigStorage> FConfigStorage;
};
