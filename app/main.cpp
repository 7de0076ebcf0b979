#include <QApplication>
#include <QIcon>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "keytalk/version.h"
#include "ui/accessibility.h"
#include "ui/main_window.h"

#ifdef KEYTALK_WITH_QT_MULTIMEDIA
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
#endif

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
#ifdef KEYTALK_WITH_QT_MULTIMEDIA
    // Ends the process without static destructors and atexit handlers, and
    // so without what they would write, such as gcov's coverage counts; the
    // window and the application are gone by now and the clipboard is
    // handed over, so the user loses nothing.
    //
    // One of those destructors must not run: Qt Multimedia 6.4 closes its
    // PulseAudio connection there without the lock of the thread that
    // serves the connection (helgrind shows the race). A small Qt program
    // that listened for 150 ms and returned from main aborted in 3 of 400
    // exits under load, with "Assertion 'm->io_events_please_scan == 0'
    // failed at pulse/mainloop.c"; ending with _Exit, in none of 400.
    //
    // This can go, and main return, with a Qt whose PulseAudio backend
    // closes its connection under its own lock; that trial tells.
    std::fflush(nullptr);
#ifdef KEYTALK_LEAK_CHECK_AT_EXIT
    // The leak check would have run at exit.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
#else
    return status;
#endif
}
