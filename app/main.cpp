#include <QApplication>
#include <QIcon>

#include "keytalk/version.h"
#include "ui/accessibility.h"
#include "ui/main_window.h"
#include "ui/program_end.h"

int main(int argc, char* argv[]) {
    keytalk::keepRunningPastFileSizeLimit();
    int status = 0;
    {
        QApplication app(argc, argv);
        // Screen readers name the program by this (and the window by its
        // caption); on X11 it is also the window's class.
        QCoreApplication::setApplicationName(QStringLiteral("Keytalk"));
        // Lets the desktop match the window to its entry and icon.
        QGuiApplication::setDesktopFileName(
            QLatin1StringView(keytalk::kApplicationId.data(), static_cast<qsizetype>(keytalk::kApplicationId.size())));
        const QIcon icon(QStringLiteral(":/icons/keytalk.png"));
        QApplication::setWindowIcon(icon);
        keytalk::installAccessibility();

        keytalk::MainWindow window;
        window.setWindowIcon(icon);
        window.show();
        status = QApplication::exec();
    }
    keytalk::endProgram(status);
}
