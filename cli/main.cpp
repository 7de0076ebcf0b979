#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <iostream>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "keytalk/version.h"
#include "ui/program_end.h"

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
    keytalk::keepRunningPastFileSizeLimit();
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
    keytalk::endProgram(status);
}
