// How both programs begin and end around what the sound and the sound files
// need of the process. Needs no Qt.
#pragma once

namespace keytalk {

// A save that reaches the user's file size limit would otherwise end the
// program; with the signal ignored the write fails, the save says "File too
// large", and any old file stays as it was. Call first thing in main.
void keepRunningPastFileSizeLimit();

// Ends the process with `status`, once the application object is gone.
[[noreturn]] void endProgram(int status);

}  // namespace keytalk
