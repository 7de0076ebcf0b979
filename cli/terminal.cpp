#include "cli/terminal.h"

#include <csignal>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace keytalk {

namespace {

// Written only by the handler; 0 until a signal comes.
volatile std::sig_atomic_t caught = 0;

extern "C" void noteSignal(int signal) { caught = signal; }

}  // namespace

bool isTerminal(std::FILE* stream) noexcept {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#elif defined(__unix__) || defined(__APPLE__)
    return isatty(fileno(stream)) != 0;
#else
    (void)stream;
    return false;
#endif
}

Interruption::Interruption() {
    caught = 0;
    std::signal(SIGINT, noteSignal);
    std::signal(SIGTERM, noteSignal);
}

Interruption::~Interruption() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool Interruption::interrupted() noexcept { return caught != 0; }

void Interruption::endAsInterrupted() {
    const int signal = caught != 0 ? static_cast<int>(caught) : SIGINT;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    // Where raising does not end the process, the usual status for it.
    std::_Exit(128 + signal);
}

}  // namespace keytalk
