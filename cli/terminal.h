// What keytalk-cli asks of the system beyond standard C++: whether a stream
// is a terminal, and an interruption by Ctrl+C or SIGTERM that a command
// can answer tidily.
#pragma once

#include <cstdio>

namespace keytalk {

// False where the platform cannot tell.
[[nodiscard]] bool isTerminal(std::FILE* stream) noexcept;

// While one lives, SIGINT and SIGTERM no longer end the process at once;
// they are noted, and the command looks at interrupted() as it goes.
class Interruption {
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    [[nodiscard]] static bool interrupted() noexcept;

    // Once the command has tidied up: ends the process as the signal would
    // have, so that a shell sees it interrupted (and a script stops).
    [[noreturn]] static void endAsInterrupted();
};

}  // namespace keytalk
