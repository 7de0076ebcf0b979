// The program's single window, Form1: two text boxes, five buttons and the
// commands behind them.
#pragma once

#include <QMessageBox>
#include <QWidget>
#include <memory>

#include "ui/clipboard.h"

class QPushButton;
class QTextEdit;

namespace keytalk {

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // The copy commands use `clipboard`, or the system clipboard when none
    // is given.
    explicit MainWindow(std::unique_ptr<Clipboard> clipboard = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

private:
    using Command = void (MainWindow::*)();

    void connectCommand(QPushButton* button, Command command);
    void runCommand(Command command);
    void showMessage(QMessageBox::Icon icon, const QString& text);
    void copyToClipboard(const QTextEdit& box);

    void cmdText2Morse_Click();
    void cmdMorse2Text_Click();
    void Command1_Click();
    void Morse2Clipboard_Click();
    void cmdQuit_Click();

    std::unique_ptr<Clipboard> clipboard_;

    QPushButton* Command1;
    QPushButton* Morse2Clipboard;
    QPushButton* cmdQuit;
    QPushButton* cmdMorse2Text;
    QPushButton* cmdText2Morse;
    QTextEdit* RTFMorse;
    QTextEdit* RTFText;
};

}  // namespace keytalk
