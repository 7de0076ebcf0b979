#include "cli/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>
#include <QMap>
#include <algorithm>
#include <array>
#include <cmath>

namespace keytalk {

namespace {

// The context has to be the one given to QT_TRANSLATE_NOOP in the tables below; with another,
// their texts would not be found and would stay untranslated.
QString tr(const char* text) { return QCoreApplication::translate("keytalk-cli", text); }

// Which options a command takes.
enum class Takes { Nothing, Sound, Listening };

// One row of the command table. The summary and description are untranslated source strings, only
// marked for translation, and go through tr() when help is made. takesFile decides how the words
// are parsed, while the help looks for FILE in the syntax, so the two have to agree.
struct CommandInfo {
    Command command;
    const char* name;
    // commandHelp searches this for FILE, TEXT and MORSE to decide which arguments to explain. It
    // holds a "…", so it is read as UTF-8, not Latin-1 like the name.
    const char* syntax;  // what follows the name
    bool takesFile;
    Takes takes;
    const char* summary;
    const char* description;
};

// The general help lists the commands in this order. findCommand hands out pointers into the
// array, which stay valid because it lives as long as the program.
const std::array kCommands{
    CommandInfo{Command::ToMorse, "to-morse", "[TEXT…]", false, Takes::Nothing,
                QT_TRANSLATE_NOOP("keytalk-cli", "Writes the Morse code of the text."),
                QT_TRANSLATE_NOOP("keytalk-cli",
                                  "Writes the Morse code of TEXT, or of each line of standard input, as \"Text -> "
                                  "Morse\" does:\neach character's group of dots and dashes followed by three spaces, "
                                  "a space as two\nspaces and three, a character without a group (such as \"!\", "
                                  "\"-\" or a tab) as six\nspaces and three. A line holds at most 32,767 "
                                  "characters.")},
    CommandInfo{Command::ToText, "to-text", "[MORSE…]", false, Takes::Nothing,
                QT_TRANSLATE_NOOP("keytalk-cli", "Writes the text of the Morse code."),
                QT_TRANSLATE_NOOP("keytalk-cli",
                                  "Writes the text of MORSE, or of each line of standard input, as \"Text <- Morse\" "
                                  "does:\ngroups are separated by one space, four or more spaces between two "
                                  "characters\nmake a word break, and a group that is not in the table gives "
                                  "nothing. A line\nholds Morse code of at most 32,768 groups (one more than it has "
                                  "spaces).")},
    CommandInfo{Command::Save, "save", "FILE [TEXT…]", true, Takes::Sound,
                QT_TRANSLATE_NOOP("keytalk-cli", "Saves the Morse sound of the text to FILE."),
                QT_TRANSLATE_NOOP("keytalk-cli",
                                  "Saves the Morse sound of TEXT, or of standard input, to FILE, in the format its\n"
                                  "extension names: .wav (WAV, or RF64 past 4 GiB), .flac, .ogg (or .oga) or .mp3.\n"
                                  "Text from standard input is converted a line at a time, and a line break\n"
                                  "sounds as a word gap. An old FILE is replaced only once the new sound is\n"
                                  "complete; if the save fails or is interrupted, it is left as it was.")},
    CommandInfo{Command::Play, "play", "[TEXT…]", false, Takes::Sound,
                QT_TRANSLATE_NOOP("keytalk-cli", "Plays the Morse sound of the text."),
                QT_TRANSLATE_NOOP("keytalk-cli",
                                  "Plays the Morse sound of TEXT, or of standard input, on the default sound\n"
                                  "output, and ends when it has been heard. Text from standard input is\n"
                                  "converted a line at a time, and a line break sounds as a word gap. Ctrl+C\n"
                                  "stops the sound.")},
    CommandInfo{Command::Read, "read", "FILE", true, Takes::Listening,
                QT_TRANSLATE_NOOP("keytalk-cli", "Writes the text of the Morse code in a sound file."),
                QT_TRANSLATE_NOOP("keytalk-cli",
                                  "Reads Morse code from the sound file FILE (WAV, RF64, FLAC, Ogg, MP3, or any\n"
                                  "other file libsndfile reads) and writes its text, or with --morse its Morse\n"
                                  "code. Keytalk finds the tone and the speed by itself; the file should hold\n"
                                  "one clean keyed tone. A recording of any length is converted whole.")},
    CommandInfo{Command::Listen, "listen", "", false, Takes::Listening,
                QT_TRANSLATE_NOOP("keytalk-cli", "Writes the text of the Morse code heard, until Ctrl+C."),
                QT_TRANSLATE_NOOP("keytalk-cli",
                                  "Listens to the default sound input and writes the text of the Morse code it\n"
                                  "hears, or with --morse the Morse code, as it hears it: about a second behind\n"
                                  "the sound at 20 WPM. Ctrl+C or SIGTERM ends it, once it has\n"
                                  "written what it still held back.")},
};

const char* const kAbout = QT_TRANSLATE_NOOP("keytalk-cli",
                                             "Keytalk from the shell: converts between text and Morse code, plays "
                                             "and saves\nMorse sound, and reads Morse code from sound files and "
                                             "from the sound input.");

// Appended to the general help and to the help of each command. The limits and exit statuses are
// written out as words here, so a change to them in code has to be repeated in this text.
const char* const kInputRules =
    QT_TRANSLATE_NOOP("keytalk-cli",
                      "The words after a command are joined with single spaces into one text. Without\n"
                      "them, the command reads standard input a line at a time (UTF-8): each line is\n"
                      "converted on its own, and for to-morse and to-text each result ends with a line\n"
                      "break, so that input of any length goes through as through a filter. One line,\n"
                      "like one conversion in the window, holds at most 32,767 characters of text or\n"
                      "32,768 groups of Morse code; a longer one stops the command with a message.\n"
                      "Arguments made only of dots, dashes and spaces are Morse code, not options\n"
                      "(\"--\" alone still ends the options).\n"
                      "\n"
                      "The sound options default to the settings the window saved; keytalk-cli\n"
                      "never changes them.\n"
                      "\n"
                      "Exit status: 0 when the command worked, 1 when the input could not be\n"
                      "converted or a file or sound device failed, 2 for a command line that\n"
                      "keytalk-cli does not take.");

// The options of all commands, built anew for each parse so that tr() runs then and not at program
// start. The parser is asked about these same members later, which ties a value to its option
// without repeating its name.
struct Options {
    // Has no description here because its meaning depends on the command: the constructor sets one
    // covering both meanings, and commandHelp puts the fitting one in its place.
    QCommandLineOption morse{QStringLiteral("morse")};
    QCommandLineOption wpm{QStringLiteral("wpm"), tr("Speed, 5 to 60 words per minute."), QStringLiteral("wpm")};
    QCommandLineOption farnsworth{QStringLiteral("farnsworth"),
                                  tr("Farnsworth speed, 5 WPM up to the speed: the characters keep the speed, and "
                                     "the gaps between characters and words are stretched."),
                                  QStringLiteral("wpm")};
    QCommandLineOption tone{QStringLiteral("tone"), tr("Tone, 300 to 1200 Hz."), QStringLiteral("Hz")};
    QCommandLineOption volume{QStringLiteral("volume"), tr("Volume, 0 to 100 %."), QStringLiteral("percent")};
    QCommandLineOption listenAt{
        QStringLiteral("listen-at"),
        tr("The tone to listen for, 300 to 1200 Hz: a station within about 50 Hz of it is followed, "
           "and others are filtered out. Or \"auto\" to find the tone and keep to the first station "
           "heard. The setting \"Listen at\" of the window's Sound Settings is the default."),
        QStringLiteral("Hz")};

    Options() {
        morse.setDescription(
            tr("save, play: the input is Morse code, not text. read, listen: write Morse code, "
               "not text."));
    }

    // The options `takes` allows; all of them for nullptr.
    [[nodiscard]] QList<QCommandLineOption> allowed(const CommandInfo* command) const {
        // For nullptr this value is a mere placeholder: each condition below tests for nullptr
        // first. As examples, save gets morse and the four sound options, listen gets morse and
        // listen-at, and to-morse gets an empty list.
        const Takes takes = command != nullptr ? command->takes : Takes::Nothing;
        QList<QCommandLineOption> list;
        if (command == nullptr || takes != Takes::Nothing) {
            list.append(morse);
        }
        if (command == nullptr || takes == Takes::Sound) {
            list.append({wpm, farnsworth, tone, volume});
        }
        if (command == nullptr || takes == Takes::Listening) {
            list.append(listenAt);
        }
        return list;
    }
};

// The description of the morse option for one command.
QString morseDescription(Takes takes) {
    // Takes::Nothing does not get this far, since allowed() gives such a command no morse option
    // to describe.
    return takes == Takes::Sound ? tr("The input is Morse code, not text.") : tr("Write Morse code, not text.");
}

// Arguments made only of dots, dashes and spaces would read as options;
// each is replaced by a stand-in that cannot, and given back afterwards.
struct ProtectedArguments {
    QStringList arguments;
    QMap<QString, QString> morse;  // stand-in to argument

    explicit ProtectedArguments(const QStringList& given) {
        bool optionsEnded = false;
        for (qsizetype i = 0; i < given.size(); ++i) {
            const QString& argument = given[i];
            optionsEnded = optionsEnded || argument == u"--";
            // Index 0 is the program's name and is left alone. A real option such as "--wpm" holds
            // letters and so fails the test on its characters.
            const bool looksLikeMorse = i > 0 && !optionsEnded && argument.startsWith(u'-') &&
                                        std::all_of(argument.cbegin(), argument.cend(),
                                                    [](QChar c) { return c == u'.' || c == u'-' || c == u' '; });
            if (looksLikeMorse) {
                // The leading control character keeps the parser from seeing an option, and the
                // index keeps the keys apart when the same Morse group is given twice.
                const QString standIn = QStringLiteral("\x01morse%1").arg(i);
                morse.insert(standIn, argument);
                arguments.append(standIn);
            } else {
                arguments.append(argument);
            }
        }
    }

    // Undoes the replacement; an argument that was not replaced comes back as it is, so this can
    // be called on any positional argument.
    [[nodiscard]] QString given(const QString& argument) const { return morse.value(argument, argument); }
};

// Matches the whole name, case included; gives nullptr for an unknown one, which the caller has to
// check.
const CommandInfo* findCommand(const QString& name) {
    const auto* const found = std::find_if(kCommands.begin(), kCommands.end(), [&name](const CommandInfo& info) {
        return name == QLatin1StringView(info.name);
    });
    return found == kCommands.end() ? nullptr : &*found;
}

// Works on the parser that did the parsing, since that one already holds all the options to list.
// It adds to that parser, so it runs after parsing, when nothing more is asked of it.
QString generalHelp(QCommandLineParser& parser) {
    QString commands = tr("Commands:") + u'\n';
    for (const CommandInfo& info : kCommands) {
        const QString usage = QStringLiteral("%1 %2").arg(QLatin1StringView(info.name), QString::fromUtf8(info.syntax));
        // Pads the usage to 22 characters so that the summaries line up: "save FILE [TEXT…]" has
        // 17 and gets 5 spaces. A longer usage would not be cut, but would push its summary out of
        // line.
        commands += QStringLiteral("  %1%2\n").arg(usage.leftJustified(22), tr(info.summary));
    }
    parser.setApplicationDescription(tr(kAbout) + QStringLiteral("\n\n") + commands + u'\n' + tr(kInputRules));
    parser.addPositionalArgument(QStringLiteral("command"), tr("One of the commands above."),
                                 QStringLiteral("command [arguments]"));
    return parser.helpText();
}

// Builds a parser of its own that never parses anything: the main one knows the options of all
// commands, and its help would list those this command refuses.
QString commandHelp(const CommandInfo& info, const Options& options) {
    QCommandLineParser parser;
    parser.addHelpOption();
    // A copy, so that the description can be changed while `options` stays const.
    for (QCommandLineOption option : options.allowed(&info)) {
        if (option.names().constFirst() == u"morse") {
            option.setDescription(morseDescription(info.takes));
        }
        parser.addOption(option);
    }
    parser.setApplicationDescription(tr(info.description) + QStringLiteral("\n\n") + tr(kInputRules));
    // Positional arguments appear in the usage line in the order they are added, so the command's
    // name comes first, then the file, then the text.
    parser.addPositionalArgument(QLatin1StringView(info.name), tr("The command."), QLatin1StringView(info.name));
    const QString syntax = QString::fromUtf8(info.syntax);
    if (syntax.contains(u"FILE")) {
        parser.addPositionalArgument(QStringLiteral("FILE"),
                                     info.command == Command::Save
                                         ? tr("The file to save, named .wav, .flac, .ogg or .mp3.")
                                         : tr("The sound file to read."),
                                     QStringLiteral("FILE"));
    }
    if (syntax.contains(u"TEXT")) {
        parser.addPositionalArgument(QStringLiteral("TEXT"),
                                     tr("The text, or with --morse the Morse code; without it, standard input."),
                                     QStringLiteral("[TEXT…]"));
    }
    if (syntax.contains(u"MORSE")) {
        parser.addPositionalArgument(QStringLiteral("MORSE"), tr("The Morse code; without it, standard input."),
                                     QStringLiteral("[MORSE…]"));
    }
    return parser.helpText();
}

// Reads a number within min and max, both included. The C locale makes the point the decimal sign
// whatever the user's language. `complaint` must hold a %1, which receives the text as typed,
// spaces included.
double number(const QString& text, double min, double max, const QString& complaint) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    // The finite check is needed beside the range: "nan" can parse as a number, and since NaN
    // compares false with both bounds, the range alone would let it through.
    if (!ok || !std::isfinite(value) || value < min || value > max) {
        throw UsageError(complaint.arg(text));
    }
    return value;
}

// The main parser accepts each option with any command, so the restriction is made here. For "read
// --wpm 20", the allowed list holds morse and listen-at, wpm is set but not in it, and the error
// names both read and --wpm.
void refuseOptionsNotTaken(const QCommandLineParser& parser, const Options& options, const CommandInfo& command) {
    const QList<QCommandLineOption> allowed = options.allowed(&command);
    for (const QCommandLineOption& option : options.allowed(nullptr)) {
        const QString name = option.names().constFirst();
        const bool takesIt = std::any_of(allowed.begin(), allowed.end(), [&name](const QCommandLineOption& a) {
            return a.names().constFirst() == name;
        });
        if (parser.isSet(option) && !takesIt) {
            throw UsageError(tr("The command %1 takes no --%2.").arg(QLatin1StringView(command.name), name));
        }
    }
}

// An option not given leaves its field empty, which is how soundSettingsFor tells "keep the saved
// value" from a value that happens to equal it.
void readOptionValues(const QCommandLineParser& parser, const Options& options, Request& request) {
    request.morse = parser.isSet(options.morse);
    if (parser.isSet(options.wpm)) {
        request.wpm =
            number(parser.value(options.wpm), kMinWpm, kMaxWpm, tr("--wpm takes a speed from 5 to 60 WPM, not “%1”."));
    }
    if (parser.isSet(options.farnsworth)) {
        // Checks only the fixed range. Whether the value exceeds the speed cannot be known yet, as
        // the speed may come from the saved settings; soundSettingsFor checks that.
        request.farnsworthWpm = number(parser.value(options.farnsworth), kMinWpm, kMaxWpm,
                                       tr("--farnsworth takes a speed from 5 WPM up to the speed, not “%1”."));
    }
    if (parser.isSet(options.tone)) {
        request.toneHz = number(parser.value(options.tone), kMinToneHz, kMaxToneHz,
                                tr("--tone takes a pitch from 300 to 1200 Hz, not “%1”."));
    }
    if (parser.isSet(options.volume)) {
        request.volumePercent =
            number(parser.value(options.volume), 0, 100, tr("--volume takes a volume from 0 to 100 %, not “%1”."));
    }
    if (parser.isSet(options.listenAt)) {
        const QString value = parser.value(options.listenAt);
        // "auto" in any case becomes a default ListenAt, which differs from leaving the field
        // empty: the first is an explicit choice, the second says that nothing was asked for.
        request.listenAt = value.trimmed().compare(u"auto", Qt::CaseInsensitive) == 0
                               ? ListenAt{}
                               : ListenAt{number(value, kMinToneHz, kMaxToneHz,
                                                 tr("--listen-at takes “auto” or a pitch from 300 to 1200 Hz, "
                                                    "not “%1”."))};
    }
}

}  // namespace

// The order of the steps decides which answer wins. An option unknown to the parser fails even
// beside --help; version comes before help; and both come before the checks on the command, so
// "read --wpm 20 --help" prints help instead of refusing --wpm.
ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    const ProtectedArguments given(arguments);
    const Options options;
    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOptions(options.allowed(nullptr));
    // parse() reports failure to the caller, where process() would print a message and end the
    // program itself.
    if (!parser.parse(given.arguments)) {
        throw UsageError(parser.errorText());
    }
    const QStringList positional = parser.positionalArguments();
    const CommandInfo* command = positional.isEmpty() ? nullptr : findCommand(given.given(positional.constFirst()));
    if (parser.isSet(version)) {
        return {std::nullopt, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                            QCoreApplication::applicationVersion())};
    }
    if (parser.isSet(help)) {
        // With no command, or an unknown one, --help falls back to the general help and is not an
        // error.
        QString text = command != nullptr ? commandHelp(*command, options) : generalHelp(parser);
        if (!text.endsWith(u'\n')) {
            text += u'\n';
        }
        return {std::nullopt, text};
    }
    if (positional.isEmpty()) {
        throw UsageError(tr("No command given."));
    }
    if (command == nullptr) {
        throw UsageError(tr("Unknown command “%1”.").arg(given.given(positional.constFirst())));
    }
    refuseOptionsNotTaken(parser, options, *command);

    Request request;
    request.command = command->command;
    QStringList words;
    for (qsizetype i = 1; i < positional.size(); ++i) {
        words.append(given.given(positional[i]));
    }
    // The first word is the file and the rest stays as text: "save a.wav HELLO WORLD" gives the
    // file a.wav and the words HELLO and WORLD. The check for no words has to come first, since
    // takeFirst() needs a non-empty list.
    if (command->takesFile) {
        if (words.isEmpty()) {
            throw UsageError(tr("The command %1 needs the name of a file.").arg(QLatin1StringView(command->name)));
        }
        request.file = words.takeFirst();
    }
    // Runs after the file has been taken out, so for read only surplus words count: "read a.wav
    // b.wav" is refused with b.wav in the message.
    if ((command->command == Command::Read || command->command == Command::Listen) && !words.isEmpty()) {
        throw UsageError(
            tr("The command %1 takes no text: “%2”.").arg(QLatin1StringView(command->name), words.join(u' ')));
    }
    request.words = words;
    readOptionValues(parser, options, request);
    return {request, {}};
}

// Starts from a copy of the saved settings, so what the request does not mention keeps its saved
// value and the saved settings themselves are not touched. The ranges of the options are not
// checked again; readOptionValues has done that.
SoundSettings soundSettingsFor(const Request& request, const SoundSettings& saved) {
    SoundSettings settings = saved;
    // Has to be settled before the Farnsworth speed, which is compared with the resulting speed.
    // With 20 WPM saved, "--farnsworth 25" is refused, but "--wpm 30 --farnsworth 25" is accepted.
    settings.wpm = request.wpm.value_or(saved.wpm);
    if (request.farnsworthWpm) {
        if (*request.farnsworthWpm > settings.wpm) {
            throw UsageError(
                tr("--farnsworth takes a speed from 5 WPM up to the speed (%1 WPM), not %2.")
                    .arg(QLocale::c().toString(settings.wpm), QLocale::c().toString(*request.farnsworthWpm)));
        }
        settings.effectiveWpm = *request.farnsworthWpm;
    } else if (saved.effectiveWpm >= saved.wpm) {
        // Standard timing stays standard at another speed, as in the window.
        settings.effectiveWpm = settings.wpm;
    } else {
        // A saved Farnsworth speed is kept but never exceeds the new speed. With 20 and 10 WPM
        // saved, --wpm 25 leaves it at 10, while --wpm 8 lowers it to 8.
        settings.effectiveWpm = std::min(saved.effectiveWpm, settings.wpm);
    }
    settings.toneHz = request.toneHz.value_or(saved.toneHz);
    if (request.volumePercent) {
        // The option is in percent and the setting is a fraction: 50 becomes 0.5.
        settings.volume = *request.volumePercent / 100;
    }
    return settings;
}

}  // namespace keytalk
