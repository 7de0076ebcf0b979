#include <QApplication>
#include <QIcon>
#include <csignal>

#include "ui/accessibility.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
#ifdef SIGXFSZ
    // A save that reaches the user's file size limit would otherwise end
    // the program; ignored, the write fails and the save says "File too
    // large", leaving any old file as it was.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication app(argc, argv);
    // Screen readers name the program by this (and the window by its
    // caption); on X11 it is also the window's class.
    QCoreApplication::setApplicationName(QStringLiteral("Keytalk"));
    // Lets the desktop match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Keytalk"));
    const QIcon icon(QStringLiteral(":/icons/keytalk.png"));
    QApplication::setWindowIcon(icon);
    keytalk::installAccessibility();

    keytalk::MainWindow window;
    window.setWindowIcon(icon);
    window.show();
    return QApplication::exec();
}
