/*
 * Carries out a parsed command: it converts, saves, plays, reads or listens, and turns the outcome
 * into an exit status. Results go to the output stream, while messages and progress go to the
 * error stream, so that output can be piped. The commands throw on failure and leave the wording
 * to runCommandLine(), which catches everything in one place. Long work either polls the
 * interruption flag through its progress callback or runs an event loop with a timer that does so.
 * Save and play share the step that gathers Morse from words or standard input.
 */
#include "cli/commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "cli/line_input.h"
#include "cli/morse_stream.h"
#include "cli/terminal.h"
#include "morse/morse_codec.h"
#include "morse/morse_facts.h"
#include "morse/morse_table.h"
#include "sound/morse_sound.h"
#include "ui/messages.h"
#include "ui/morse_listener.h"
#include "ui/settings.h"
#include "ui/sound_output.h"
#include "ui/sound_player.h"
#ifdef KEYTALK_HAS_SOUND_FILES
#include "soundfile/sound_file.h"
#include "ui/sound_file_reading.h"
#endif

namespace keytalk {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("keytalk-cli", text); }

// How often playing and listening look for Ctrl+C.
constexpr std::chrono::milliseconds kInterruptCheck(50);

void write(std::ostream& out, QStringView text) {
    const QByteArray bytes = text.toUtf8();
    out.write(bytes.constData(), bytes.size());
}

void write(std::ostream& out, const QString& text) { write(out, QStringView(text)); }

void write(std::ostream& out, std::u16string_view text) {
    write(out, QStringView(text.data(), static_cast<qsizetype>(text.size())));
}

// Needed beside the view overloads: a std::u16string converts to both view types, so the call
// would otherwise be ambiguous.
void write(std::ostream& out, const std::u16string& text) { write(out, std::u16string_view(text)); }

void say(std::ostream& err, const QString& message) {
    write(err, QStringLiteral("%1: %2\n").arg(QCoreApplication::applicationName(), message));
}

// The failures keytalk-cli words itself, in the window's words where the
// window has them.
[[maybe_unused]] UserError noSoundFiles() {
    // Translated in the context of another class, so that the translation made there serves here
    // too.
    return UserError(QCoreApplication::translate("keytalk::SoundFileCommands",
                                                 "This Keytalk was built without sound files, so it can neither save "
                                                 "sound nor read Morse code from a sound file."));
}

UserError nothingToSound() { return UserError(tr("There is no Morse code to play.")); }

// A line of standard input that one conversion does not take.
UserError lineTooLong(std::size_t line, const ConversionOverflow& overflow) {
    return UserError(tr("Line %1: %2").arg(QString::number(line), Messages::conversionOverflow(overflow)));
}

std::u16string joinedWords(const Request& request) { return request.words.join(u' ').toStdU16String(); }

[[maybe_unused]] std::filesystem::path pathOf(const QString& file) { return QFileInfo(file).filesystemFilePath(); }

[[maybe_unused]] QString nameOf(const std::filesystem::path& file) {
    return QDir::toNativeSeparators(QFileInfo(file).filePath());
}

// The Morse text that save and play sound: of the words, or of standard
// input a line at a time, a line break sounding as a word gap. In text a
// line break is a character without a group, as in the window; between
// lines of Morse code it is a word break.
std::u16string morseToSound(const Request& request, std::istream& in) {
    // Words given on the command line win, and standard input is then not touched. An overflow
    // here leaves without a line number, as there is no line to name.
    if (!request.words.isEmpty()) {
        return request.morse ? joinedWords(request) : TextToMorse(joinedWords(request));
    }
    const std::u16string lineBreak = request.morse
                                         ? std::u16string(kWordBreakSpaces, u' ')
                                         : std::u16string(Char2Morse(u'\n')) + std::u16string(kGroupTerminator);
    LineReader lines(*in.rdbuf());
    std::u16string morse;
    try {
        // The break goes before each line but the first, so two lines have one break between them
        // and none after the last.
        for (bool first = true;; first = false) {
            const std::optional<std::u16string> line = request.morse ? lines.nextWhole() : lines.nextText();
            if (!line) {
                break;
            }
            if (!first) {
                morse += lineBreak;
            }
            // Morse lines are taken as they stand. Everything is gathered in memory before any
            // sound is made, so play starts once the input has ended.
            morse += request.morse ? *line : TextToMorse(*line);
        }
    } catch (const ConversionOverflow& overflow) {
        // The reader still stands at the line that failed, so its number is the one to report.
        throw lineTooLong(lines.lineNumber(), overflow);
    }
    return morse;
}

// How far a save or a read has got, on one line of a terminal, once it has
// taken long enough to be worth watching; and whether to go on.
class ProgressLine {
public:
    ProgressLine(Streams& streams, QString label) : streams_(streams), label_(std::move(label)) {}
    ~ProgressLine() {
        // Overwrites the line with spaces and returns to its start, so that the next message
        // begins on an empty line. Nothing is written if no progress was shown.
        if (shownLength_ > 0) {
            write(streams_.err, QLatin1Char('\r') + QString(shownLength_, u' ') + QLatin1Char('\r'));
            streams_.err.flush();
        }
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool update(std::uint64_t done, std::uint64_t total) {
        constexpr auto kQuietFor = std::chrono::milliseconds(500);
        constexpr int kPercent = 100;
        // Rounded down, so 1 of 3 is 33 %. An unknown total of 0 counts as 0 %, which also avoids
        // dividing by zero.
        const int percent = total > 0 ? static_cast<int>(done * kPercent / total) : 0;
        // Drawing again only when the percentage changes keeps frequent calls cheap, and short
        // jobs finish before the half second is over.
        if (streams_.errIsTerminal && percent != shownPercent_ && Clock::now() - start_ >= kQuietFor) {
            const QString line = QStringLiteral("%1 %2%").arg(label_).arg(percent);
            write(streams_.err, QLatin1Char('\r') + line);
            streams_.err.flush();
            // The longest line drawn so far is kept, so that the destructor wipes all of it.
            shownLength_ = std::max(shownLength_, line.size());
            shownPercent_ = percent;
        }
        // Answered on every call, drawn or not: false tells the caller's save or read to stop.
        return !Interruption::interrupted();
    }

private:
    using Clock = std::chrono::steady_clock;
    Streams& streams_;
    QString label_;
    Clock::time_point start_ = Clock::now();
    // No percentage equals -1, so 0 % can be drawn as well.
    int shownPercent_ = -1;
    qsizetype shownLength_ = 0;
};

// Runs the event loop until `done` quits it or Ctrl+C comes; true when
// interrupted.
bool runUntilDoneOrInterrupted(QEventLoop& done) {
    QTimer watch;
    watch.setInterval(kInterruptCheck);
    // The loop is the context object, so the connection ends with it. An interruption is noticed
    // at the next tick, up to about 50 ms later.
    QObject::connect(&watch, &QTimer::timeout, &done, [&done] {
        if (Interruption::interrupted()) {
            done.quit();
        }
    });
    watch.start();
    done.exec();
    // Asks the flag again instead of noting why the loop ended, so Ctrl+C counts even if it comes
    // just as the work finishes.
    return Interruption::interrupted();
}

}  // namespace

void convert(const Request& request, Streams& streams) {
    const bool toMorse = request.command == Command::ToMorse;
    const auto conversion = [toMorse](std::u16string_view input) {
        return toMorse ? TextToMorse(input) : MorseToText(input);
    };
    if (!request.words.isEmpty()) {
        write(streams.out, conversion(joinedWords(request)));
        streams.out << '\n';
        return;
    }
    LineReader lines(*streams.in.rdbuf());
    try {
        // Ends when the output fails, so that endless input is not read for nothing; the flush in
        // runCommandLine() then reports the failure.
        while (streams.out) {
            // What has been written goes out before waiting for more, so
            // that the filter answers each line typed or piped in.
            if (lines.wouldWait()) {
                streams.out.flush();
            }
            const std::optional<std::u16string> line = toMorse ? lines.nextText() : lines.nextMorse();
            if (!line) {
                return;
            }
            write(streams.out, conversion(*line));
            // Written for each line, so output lines match input lines one to one.
            streams.out << '\n';
        }
    } catch (const ConversionOverflow& overflow) {
        // Results of the lines before the failing one have been written by now and stay.
        throw lineTooLong(lines.lineNumber(), overflow);
    }
}

void save(const Request& request, Streams& streams) {
#ifdef KEYTALK_HAS_SOUND_FILES
    const std::filesystem::path file = pathOf(request.file);
    const std::optional<SoundFileFormat> format = formatForFileName(file);
    // Checked before standard input is read, so a bad file name fails at once and not after all
    // the text has been typed.
    if (!format) {
        throw UsageError(tr("The name “%1” does not say which kind of sound file to save: end it in .wav, .flac, "
                            ".ogg or .mp3.")
                             .arg(request.file));
    }
    const SoundSettings settings = soundSettingsFor(request, loadSoundSettings());
    std::u16string morse = morseToSound(request, streams.in);
    if (!hasSound(morse)) {
        throw nothingToSound();
    }
    MorseSound sound(std::move(morse), settings, kSaveSampleRate);
    // The length decides the container: a WAV too long for its format becomes RF64, and the user
    // is told before the saving starts.
    if (containerFor(*format, sound.totalSamples()) == SoundFileFormat::Rf64) {
        say(streams.err, tr("This sound is longer than a WAV file can hold (4 GiB), so it is saved as RF64, a WAV "
                            "format for large files that sox and ffmpeg read."));
    }
    const Interruption interruption;
    Completion completion = Completion::Done;
    {
        // The inner scope ends the progress line before anything else happens, so that it is wiped
        // ahead of an error message or the end by interruption.
        ProgressLine progress(streams, tr("Saving “%1”…").arg(nameOf(file)));
        MorseSoundSource source(sound);
        completion = saveSound(file, *format, source, [&progress](std::uint64_t done, std::uint64_t total) {
            return progress.update(done, total);
        });
    }
    if (completion == Completion::Cancelled) {
        Interruption::endAsInterrupted();
    }
#else
    (void)request;
    (void)streams;
    throw noSoundFiles();
#endif
}

// parseCommandLine() checks --listen-at against the tone limits, so the decoder's own limits have
// to be the same.
static_assert(kMinListenAtHz == kMinToneHz && kMaxListenAtHz == kMaxToneHz,
              "the decoder listens at any tone the tone setting takes");

// The option, else the saved setting; nothing to find the tone.
std::optional<double> listenAtFor(const Request& request) {
    // An option of “auto” has no tone but is still set, so it returns an empty value without
    // looking at the saved setting.
    return request.listenAt ? request.listenAt->toneHz : loadListenAt().toneHz;
}

void read(const Request& request, Streams& streams) {
#ifdef KEYTALK_HAS_SOUND_FILES
    const std::filesystem::path file = pathOf(request.file);
    const Interruption interruption;
    // Stays empty when the callback stopped the reading, which is how interruption is told from a
    // file without Morse.
    std::optional<MorseFromFile> read;
    {
        ProgressLine progress(streams, tr("Reading Morse code from “%1”…").arg(nameOf(file)));
        read = readMorseFromFile(
            file, [&progress](std::uint64_t done, std::uint64_t total) { return progress.update(done, total); },
            listenAtFor(request));
    }
    if (!read) {
        // The code below uses the value in read, so it counts on this call not returning.
        Interruption::endAsInterrupted();
    }
    const bool found = hasSound(read->morse);
    // A file that ended early still gives what was read, then says so.
    if (found) {
        if (request.morse) {
            write(streams.out, read->morse);
        } else {
            // A recording may hold more than one conversion takes; as a
            // stream it reads as MorseToText would read the whole.
            MorseToTextStream text;
            write(streams.out, text.add(read->morse) + text.finish());
        }
        streams.out << '\n';
    }
    // Comes after the output, so the text that could be read is kept and the command still ends
    // with status 1. It also goes before the test for no Morse, as an early end explains more.
    if (read->endedEarly) {
        throw UserError(Messages::endedEarly(nameOf(file), *read->endedEarly, found));
    }
    if (!found) {
        throw UserError(tr("No Morse code was found in “%1”.").arg(nameOf(file)));
    }
#else
    (void)request;
    (void)streams;
    throw noSoundFiles();
#endif
}

void play(const Request& request, Streams& streams) {
    const SoundSettings settings = soundSettingsFor(request, loadSoundSettings());
    std::u16string morse = morseToSound(request, streams.in);
    if (!hasSound(morse)) {
        throw nothingToSound();
    }
    SoundPlayer player(makeSystemSoundOutput());
    QEventLoop done;
    QString failure;
    // An empty message means the sound was played to its end; any other text is the failure thrown
    // below, once the loop has ended.
    QObject::connect(&player, &SoundPlayer::ended, &done, [&done, &failure](const QString& message) {
        failure = message;
        done.quit();
    });
    const Interruption interruption;
    player.play(std::move(morse), settings);
    if (runUntilDoneOrInterrupted(done)) {
        // Stops the sound before the program is ended.
        player.stop();
        Interruption::endAsInterrupted();
    }
    if (!failure.isEmpty()) {
        throw SoundError(failure);
    }
}

void listen(const Request& request, Streams& streams) {
    MorseListener listener(makeSystemSoundInput());
    MorseToTextStream text;
    bool wroteAny = false;
    // Flushes each piece so that text appears while listening, even through a pipe, and notes
    // whether a final line break is due.
    const auto hand = [&streams, &wroteAny](std::u16string_view heard) {
        if (!heard.empty()) {
            write(streams.out, heard);
            streams.out.flush();
            wroteAny = true;
        }
    };
    QObject::connect(&listener, &MorseListener::heard, [&](const QString& morse) {
        // One text stream serves the whole session, since it carries state from piece to piece
        // until finish().
        hand(request.morse ? morse.toStdU16String() : text.add(morse.toStdU16String()));
    });
    QEventLoop done;
    QString failure;
    QObject::connect(&listener, &MorseListener::failed, &done, [&done, &failure](const QString& message) {
        failure = message;
        done.quit();
    });
    const Interruption interruption;
    listener.start(listenAtFor(request));
    if (streams.errIsTerminal) {
        say(streams.err, tr("Listening for Morse; Ctrl+C ends."));
    }
    // The result is ignored on purpose: Ctrl+C is the normal way to end listening, so what follows
    // runs and the status can be 0.
    runUntilDoneOrInterrupted(done);
    // Hands over what the decoder still held back.
    listener.stop();
    // Must follow stop(), whose last Morse still goes through text; finish() then gives what the
    // stream was holding.
    if (!request.morse) {
        hand(text.finish());
    }
    if (wroteAny) {
        streams.out << '\n';
    }
    // Thrown last, so that text heard before the device failed is written first.
    if (!failure.isEmpty()) {
        throw SoundError(failure);
    }
}

int runCommandLine(const QStringList& arguments, Streams& streams) {
    try {
        const ParsedCommandLine parsed = parseCommandLine(arguments);
        if (parsed.request) {
            const Request& request = *parsed.request;
            switch (request.command) {
            case Command::ToMorse:
            case Command::ToText:
                convert(request, streams);
                break;
            case Command::Save:
                save(request, streams);
                break;
            case Command::Play:
                play(request, streams);
                break;
            case Command::Read:
                read(request, streams);
                break;
            case Command::Listen:
                listen(request, streams);
                break;
            }
        } else {
            // No request means help or the version, which is a result and goes to standard output.
            write(streams.out, parsed.output);
        }
        // Buffered output may fail only when flushed, so success is not reported before this has
        // worked.
        if (!streams.out.flush()) {
            throw UserError(tr("Could not write to standard output."));
        }
        return 0;
    } catch (const UsageError& error) {
        // Sends out finished results before the message, so that they appear in order on a shared
        // terminal. This handler stands before the general one, which would return 1 for a usage
        // error.
        streams.out.flush();
        say(streams.err, error.message());
        write(streams.err, tr("Run “keytalk-cli --help” to see how it is used.") + u'\n');
        return 2;
    } catch (const std::exception& error) {
        streams.out.flush();
        say(streams.err, Messages::describe(error));
        return 1;
    }
}

}  // namespace keytalk
