#include <QCoreApplication>
#include <QString>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

// Defined by the build under the sanitizers.
#ifdef KEYTALK_LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

#include "cli/commands.h"
#include "cli/terminal.h"
#include "keytalk/version.h"

namespace {

// Standard error is the user's: what Qt notes on the way ("PulseAudioService:
// pa_context_connect() failed") stays out of it; keytalk-cli says itself
// what failed.
void keepSeriousMessages(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef SIGXFSZ
    // Past the user's file size limit a save fails with "File too large"
    // and leaves any old file as it was, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Buffers of their own, so that a filter does not write line by line
    // when nobody waits for each line.
    std::ios::sync_with_stdio(false);
    qInstallMessageHandler(keepSeriousMessages);
    int status = 0;
    {
        const QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("keytalk-cli"));
        QCoreApplication::setApplicationVersion(
            QLatin1StringView(keytalk::kVersion.data(), static_cast<qsizetype>(keytalk::kVersion.size())));
        keytalk::Streams streams{std::cin, std::cout, std::cerr, keytalk::isTerminal(stderr)};
        status = keytalk::runCommandLine(QCoreApplication::arguments(), streams);
    }
    std::cout.flush();
#ifdef KEYTALK_WITH_QT_MULTIMEDIA
    // As in the window (app/main.cpp): Qt Multimedia 6.4 closes its
    // PulseAudio connection in a static destructor without the lock of the
    // thread that serves it, and now and then aborts the program there; the
    // end of the process does all that static destructors would.
    std::fflush(nullptr);
#ifdef KEYTALK_LEAK_CHECK_AT_EXIT
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
#else
    return status;
#endif
}
