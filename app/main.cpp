#include <QApplication>
#include <QIcon>

#include "ui/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Lets the desktop match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Keytalk"));
    const QIcon icon(QStringLiteral(":/icons/keytalk.png"));
    QApplication::setWindowIcon(icon);

    keytalk::MainWindow window;
    window.setWindowIcon(icon);
    window.show();
    return QApplication::exec();
}
