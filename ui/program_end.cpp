#include "ui/program_end.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#if defined(KEYTALK_WITH_QT_MULTIMEDIA) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEYTALK_LEAK_CHECK_AT_EXIT
#endif
#elif defined(KEYTALK_WITH_QT_MULTIMEDIA) && defined(__SANITIZE_ADDRESS__)
#define KEYTALK_LEAK_CHECK_AT_EXIT
#endif
#ifdef KEYTALK_LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

namespace keytalk {

void keepRunningPastFileSizeLimit() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void endProgram(int status) {
    std::fflush(nullptr);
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
#ifdef KEYTALK_LEAK_CHECK_AT_EXIT
    // The leak check would have run at exit.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
#else
    std::exit(status);
#endif
}

}  // namespace keytalk
