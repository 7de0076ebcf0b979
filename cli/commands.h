// keytalk-cli's commands, each given its request and the streams it works
// on. They throw on failure; the caller words the error.
#pragma once

#include <iosfwd>

#include "cli/command_line.h"

namespace keytalk {

struct Streams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // Progress is shown only to a person watching.
    bool errIsTerminal = false;
};

// to-morse and to-text.
void convert(const Request& request, Streams& streams);
// save, play, read and listen.
void save(const Request& request, Streams& streams);
void play(const Request& request, Streams& streams);
void read(const Request& request, Streams& streams);
void listen(const Request& request, Streams& streams);

// Carries out the command line: prints help, the version or the command's
// output, and errors to `streams.err`. Returns the exit status: 0 when it
// worked, 1 when the input or a file or device failed, 2 for a usage error.
int runCommandLine(const QStringList& arguments, Streams& streams);

}  // namespace keytalk
