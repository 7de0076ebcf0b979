// keytalk-cli's command line: which command, its arguments and options.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "sound/morse_sound.h"
#include "ui/messages.h"
#include "ui/settings.h"

namespace keytalk {

// The command line asks for something keytalk-cli does not do.
class UsageError : public UserError {
public:
    using UserError::UserError;
};

enum class Command { ToMorse, ToText, Save, Play, Read, Listen };

struct Request {
    Command command = Command::ToMorse;
    QString file;        // save and read
    QStringList words;   // the text or Morse code; none to read standard input
    bool morse = false;  // --morse
    std::optional<double> wpm;
    std::optional<double> farnsworthWpm;
    std::optional<double> toneHz;
    std::optional<double> volumePercent;
    std::optional<ListenAt> listenAt;
};

// What the command line comes to: a request to carry out, or help or the
// version to print (and end with status 0).
struct ParsedCommandLine {
    std::optional<Request> request;
    QString output;
};

// `arguments` as QCoreApplication::arguments() gives them, the program's
// name first. Throws UsageError.
[[nodiscard]] ParsedCommandLine parseCommandLine(const QStringList& arguments);

// The sound settings a request asks for: its options over the saved
// settings. Throws UsageError for a Farnsworth speed above the speed.
[[nodiscard]] SoundSettings soundSettingsFor(const Request& request, const SoundSettings& saved);

}  // namespace keytalk
