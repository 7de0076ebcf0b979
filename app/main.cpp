#include <QApplication>
#include <QIcon>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEYTALK_LEAK_CHECK_AT_EXIT
#endif
#elif defined(__SANITIZE_ADDRESS__) && defined(__GNUC__)
#define KEYTALK_LEAK_CHECK_AT_EXIT
#endif
#ifdef KEYTALK_LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

#include "keytalk/version.h"
#include "ui/accessibility.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
#ifdef SIGXFSZ
    // A save that reaches the user's file size limit would otherwise end
    // the program; ignored, the write fails and the save says "File too
    // large", leaving any old file as it was.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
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
    // The window and the application are gone and the clipboard is handed
    // over; what static destructors would still do, the end of the process
    // does too. One of them must not run: Qt Multimedia 6.4 closes its
    // PulseAudio connection there without the lock of the thread that serves
    // it, and now and then aborts the program as it ends.
    std::fflush(nullptr);
#ifdef KEYTALK_LEAK_CHECK_AT_EXIT
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}
