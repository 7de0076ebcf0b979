// The words the user reads for each error, made from the kinds and numbers
// the core reports: exact English, numbers grouped in thousands whatever
// the machine's locale, and every error worded, a foreign one included.
#include <QLocale>
#include <QtTest>
#include <cerrno>
#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "morse/morse_codec.h"
#include "soundfile/sound_file_error.h"
#include "ui/messages.h"
#include "ui/sound_file_reading.h"

using namespace Qt::StringLiterals;
using keytalk::ConversionOverflow;
using keytalk::Messages;
using keytalk::SoundFileError;

// The error table keeps each error as an exception_ptr in a test column, and this makes the type
// known to Qt's meta-type system. The macro specialises a Qt template, so it has to stand outside
// any namespace.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// An error derived from UserError brings its sentence ready made. Its row expects that sentence
// back as it stands, without the frame that foreign errors get.
class OwnError final : public keytalk::UserError {
public:
    OwnError() : UserError(u"The window's own words, “quoted”."_s) {}
};

// What `convert` threw.
template <typename Convert>
std::exception_ptr thrownBy(Convert convert) {
    try {
        convert();
    } catch (...) {
        // The pointer shares ownership of the exception, so the error outlives this handler and
        // can wait in the table until its row runs.
        return std::current_exception();
    }
    // qFatal ends the program, so no null pointer can reach the table; rethrowing a null
    // exception_ptr is undefined.
    qFatal("nothing was thrown");
}

// The system's words for `number`, as the C library gives them here.
QString systemWords(int number) { return QString::fromLocal8Bit(std::generic_category().message(number)); }

}  // namespace

// Qt Test runs each slot ending in _data first to fill a table, then the slot of the same name
// once for each row. German groups thousands with points, so a number written by the default
// locale would read 32.768 and fail.
class MessagesTest : public QObject {
    Q_OBJECT

private slots:
    // The machine's own locale must not change the numbers.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // The default locale belongs to the whole process, so it is put back once the last test has
    // run.
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    void describe_wordsEveryErrorForTheUser_data();
    void describe_wordsEveryErrorForTheUser();
    void number_groupsThousandsWithCommas_data();
    void number_groupsThousandsWithCommas();
    void endedEarly_saysHowMuchOfHowMuchWasRead_data();
    void endedEarly_saysHowMuchOfHowMuchWasRead();
    void soundLength_inTheUnitsThatSayIt_data();
    void soundLength_inTheUnitsThatSayIt();
};

// Expected sentences are spelled out in full, save for words that come from the system or the
// standard library, so any change of wording fails its row.
void MessagesTest::describe_wordsEveryErrorForTheUser_data() {
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QString>("expected");

    // One above the limit is the smallest overflow. The error carries both numbers, the length
    // first and the limit second.
    QTest::newRow("text one character too long")
        << std::make_exception_ptr(ConversionOverflow(ConversionOverflow::Input::Text, 32768, 32767))
        << u"The text is 32,768 characters long; at most 32,767 characters can be converted to Morse code at once."_s;
    QTest::newRow("text of 40,000 code units")
        << std::make_exception_ptr(ConversionOverflow(ConversionOverflow::Input::Text, 40000, 32767))
        << u"The text is 40,000 characters long; at most 32,767 characters can be converted to Morse code at once."_s;
    // Groups are counted at every space, which means nothing to a user
    // beside the characters of text they stand for.
    const QString morseLimit =
        u"This Morse code is too long to convert at once: Keytalk reads up to 32,768 groups, counting one at every "
        u"space, which is the Morse code that “Text -> Morse” writes for about 10,900 characters of text. "_s;
    // The error here comes from a real conversion, so the codec's own counts are tested too. The
    // text, 6 characters 2,000 times, is below the text limit, and only reading its Morse code
    // back fails. With a group at every space, 40,001 groups mean 40,000 spaces, 20 for each
    // “paris ”. The text ends in a space, and 11,999 characters are expected, not 12,000.
    QTest::newRow("Text <- Morse on the Morse code of a text of 12,000 characters") << thrownBy([] {
        (void)keytalk::MorseToText(keytalk::TextToMorse(u"paris "_s.repeated(2000).toStdU16String()));
    }) << morseLimit + u"This one has 40,001 groups, for 11,999 characters of text. Convert it in parts."_s;
    // The fourth number is the count of characters the groups stand for; given, it adds the words
    // “for 32,769 characters of text”.
    QTest::newRow("Morse text one group too many")
        << std::make_exception_ptr(ConversionOverflow(ConversionOverflow::Input::Morse, 32769, 32768, 32769))
        << morseLimit + u"This one has 32,769 groups, for 32,769 characters of text. Convert it in parts."_s;
    // Without the fourth number the sentence must leave out the characters altogether, not show a
    // zero or another filler.
    QTest::newRow("Morse text that was not read whole: only its groups")
        << std::make_exception_ptr(ConversionOverflow(ConversionOverflow::Input::Morse, 500001, 32768))
        << morseLimit + u"This one has 500,001 groups. Convert it in parts."_s;

    // The words for ENOSPC differ from one C library to the next, so the expected text asks the
    // same category for them.
    QTest::newRow("save refused by the system")
        << std::make_exception_ptr(SoundFileError::system(SoundFileError::Action::Save, "/x/y.wav",
                                                          std::error_code(ENOSPC, std::generic_category())))
        << u"Could not save “/x/y.wav”: %1."_s.arg(systemWords(ENOSPC));
    // The action alone chooses between “Could not read” and “Could not save”; the rest of the
    // sentence is built as for a save.
    QTest::newRow("read refused by the system")
        << std::make_exception_ptr(SoundFileError::system(SoundFileError::Action::Read, "/x/gone.flac",
                                                          std::error_code(ENOENT, std::generic_category())))
        << u"Could not read “/x/gone.flac”: %1."_s.arg(systemWords(ENOENT));
    // The library's number, 3, does not appear in the sentence; only its words do.
    QTest::newRow("read refused by libsndfile, in its words")
        << std::make_exception_ptr(
               SoundFileError::library(SoundFileError::Action::Read, "/x/cut.wav", 3, "Malformed file"))
        << u"Could not read “/x/cut.wav”: Malformed file."_s;
    // In the UTF-8 path each é is two bytes. Decoded as Latin-1 it would show as two wrong
    // characters.
    QTest::newRow("not a sound file, a name beyond ASCII")
        << std::make_exception_ptr(SoundFileError::notSoundFile(u8"/x/\u00E9t\u00E9.txt"))
        << u"Could not read “/x/\u00E9t\u00E9.txt”: Not a sound file Keytalk can read."_s;
    // Only the file's own rate is passed in here, yet the sentence must name both bounds, and all
    // three numbers are grouped.
    QTest::newRow("a sample rate Morse code is not read at")
        << std::make_exception_ptr(SoundFileError::sampleRate("/x/low.wav", 2000))
        << u"Could not read “/x/low.wav”: Its sample rate of 2,000 Hz is outside the 4,000 to 192,000 Hz that "
           u"Keytalk reads Morse code at."_s;
    QTest::newRow("a named pipe") << std::make_exception_ptr(SoundFileError::notAFile(
                                         SoundFileError::Action::Read, "/x/fifo", SoundFileError::FileKind::Pipe))
                                  << u"Could not read “/x/fifo”: It is a named pipe, not a file."_s;
    QTest::newRow("a device") << std::make_exception_ptr(SoundFileError::notAFile(
                                     SoundFileError::Action::Read, "/dev/zero", SoundFileError::FileKind::Device))
                              << u"Could not read “/dev/zero”: It is a device, not a file."_s;
    QTest::newRow("a socket saved to") << std::make_exception_ptr(
                                              SoundFileError::notAFile(SoundFileError::Action::Save, "/x/s.wav",
                                                                       SoundFileError::FileKind::Socket))
                                       << u"Could not save “/x/s.wav”: It is a socket, not a file."_s;
    // Other has no name to put into “It is a …, not a file”, so the sentence takes a different
    // form.
    QTest::newRow("something else") << std::make_exception_ptr(SoundFileError::notAFile(
                                           SoundFileError::Action::Read, "/x/door", SoundFileError::FileKind::Other))
                                    << u"Could not read “/x/door”: It is not a regular file."_s;
    // No action is passed: a link to nothing is worded as a failed save. The first path is the
    // link, the second its missing target.
    QTest::newRow("a link to nothing")
        << std::make_exception_ptr(SoundFileError::danglingLink("/x/morse.wav", "/y/gone.wav"))
        << u"Could not save “/x/morse.wav”: It is a link to “/y/gone.wav”, which does not exist."_s;
    QTest::newRow("another user's link in a shared folder")
        << std::make_exception_ptr(SoundFileError::foreignLink("/tmp/morse.wav"))
        << u"Could not save “/tmp/morse.wav”: It is a link that another user made in a shared folder, which "
           u"Keytalk does not follow."_s;

    QTest::newRow("the window's own error")
        << std::make_exception_ptr(OwnError()) << u"The window's own words, “quoted”."_s;
    QTest::newRow("a foreign error with words") << std::make_exception_ptr(std::runtime_error("the device is busy"))
                                                << u"The command could not be completed (the device is busy)."_s;
    // The standard leaves the text of bad_alloc's what() to the library, so the expected sentence
    // takes it from there.
    QTest::newRow("out of memory") << std::make_exception_ptr(std::bad_alloc())
                                   << u"The command could not be completed (%1)."_s.arg(
                                          QString::fromUtf8(std::bad_alloc().what()));
}

void MessagesTest::describe_wordsEveryErrorForTheUser() {
    QFETCH(std::exception_ptr, error);
    QFETCH(QString, expected);

    try {
        // An exception_ptr cannot be looked into, so the error is thrown again. Catching it by
        // reference keeps its real type, which describe needs to tell the kinds apart; a catch by
        // value would cut it down to std::exception.
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        QCOMPARE(Messages::describe(thrown), expected);
    }
}

void MessagesTest::number_groupsThousandsWithCommas_data() {
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("expected");
    // The casts matter: a value streamed into a row must have exactly the type of its column, and
    // a plain 0 would be an int.
    QTest::newRow("zero") << quint64(0) << u"0"_s;
    QTest::newRow("three digits") << quint64(999) << u"999"_s;
    // 999 is the last number without a comma and 1,000 the first with one.
    QTest::newRow("four digits") << quint64(1000) << u"1,000"_s;
    QTest::newRow("seven digits") << quint64(1234567) << u"1,234,567"_s;
}

void MessagesTest::number_groupsThousandsWithCommas() {
    QFETCH(quint64, value);
    QFETCH(QString, expected);
    QCOMPARE(Messages::number(value), expected);
}

void MessagesTest::endedEarly_saysHowMuchOfHowMuchWasRead_data() {
    QTest::addColumn<quint64>("frames");
    QTest::addColumn<quint64>("framesStated");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("morseFound");
    QTest::addColumn<QString>("expected");

    // What was read is rounded down and the whole up: they never look equal.
    QTest::newRow("minutes of minutes") << quint64(72 * 8000 + 7999) << quint64(150 * 8000) << 8000 << true
                                        << u"“x.wav” ended early: only 1 min 12 s of its 2 min 30 s could be read."_s;
    // 149 s and 47,999 of 48,000 frames is one frame short of 150 s. Rounded to the nearest
    // second, both lengths would read 2 min 30 s.
    QTest::newRow("a moment short of the whole")
        << quint64(149 * 48000 + 47999) << quint64(150 * 48000) << 48000 << true
        << u"“x.wav” ended early: only 2 min 29 s of its 2 min 30 s could be read."_s;
    // 100 frames at 44,100 Hz round down to 0 s, and one frame over 5 s rounds up to 6 s.
    QTest::newRow("nothing of seconds") << quint64(100) << quint64(5 * 44100 + 1) << 44100 << true
                                        << u"“x.wav” ended early: only 0 s of its 6 s could be read."_s;
    // 36,000,065 s is 10,000 h and 65 s. The ULL keeps the products, about 144 thousand million
    // frames, from overflowing a 32-bit int. Minutes and seconds of zero are still written after
    // hours.
    QTest::newRow("hours, 10,000 of them")
        << quint64(36'000'065ULL * 4000) << quint64(36'003'600ULL * 4000) << 4000 << true
        << u"“x.wav” ended early: only 10,000 h 1 min 5 s of its 10,001 h 0 min 0 s could be read."_s;
    // Zero stated frames means the length is unknown, so the “of its …” part goes.
    QTest::newRow("no length stated") << quint64(45 * 48000) << quint64(0) << 48000 << true
                                      << u"“x.wav” ended early: only 45 s could be read."_s;
    QTest::newRow("no Morse code in what was read")
        << quint64(30 * 48000) << quint64(60 * 48000) << 48000 << false
        << u"“x.wav” ended early: only 30 s of its 1 min 0 s could be read, and no Morse code was found in that "
           u"part."_s;
    QTest::newRow("no Morse code and no length stated")
        << quint64(30 * 48000) << quint64(0) << 48000 << false
        << u"“x.wav” ended early: only 30 s could be read, and no Morse code was found in that part."_s;
}

void MessagesTest::endedEarly_saysHowMuchOfHowMuchWasRead() {
    QFETCH(quint64, frames);
    QFETCH(quint64, framesStated);
    QFETCH(int, rate);
    QFETCH(bool, morseFound);
    QFETCH(QString, expected);
    // FramesRead is filled by position, and its first two members are both frame counts: swapped,
    // they would still compile.
    QCOMPARE(Messages::endedEarly(u"x.wav"_s, keytalk::FramesRead{frames, framesStated, rate}, morseFound), expected);
}

void MessagesTest::soundLength_inTheUnitsThatSayIt_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a letter at the top speed: hundredths") << 0.043 << u"0.04 s"_s;
    QTest::newRow("tenths below ten seconds") << 3.26 << u"3.3 s"_s;
    // To one decimal 9.96 would be 10.0, so the form has to be chosen by the rounded value, not
    // the raw one.
    QTest::newRow("rounding up to ten seconds leaves the tenths") << 9.96 << u"10 s"_s;
    QTest::newRow("whole seconds below a minute") << 42.4 << u"42 s"_s;
    QTest::newRow("just short of a minute rounds to one") << 59.6 << u"1 min 0 s"_s;
    QTest::newRow("minutes and seconds") << 125.0 << u"2 min 5 s"_s;
    // 3599.6 rounds to 3,600 s, which must carry into the hour and not read as 60 min 0 s.
    QTest::newRow("just short of an hour rounds to one") << 3599.6 << u"1 h 0 min"_s;
    // 12,030 s is 3 h and 20.5 min; the half minute rounds up to 21.
    QTest::newRow("hours and minutes") << 12030.0 << u"3 h 21 min"_s;
    QTest::newRow("the longest text at the slowest speed") << 172800.0 << u"48 h 0 min"_s;
    // Comparisons with NaN are false, so it could slip past range checks; it must still give a
    // readable length.
    QTest::newRow("not a number") << std::nan("") << u"0.00 s"_s;
}

void MessagesTest::soundLength_inTheUnitsThatSayIt() {
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(Messages::soundLength(seconds), expected);
}

// Only text is made here, so a main without a GUI application will do and no display is needed.
QTEST_GUILESS_MAIN(MessagesTest)
#include "messages_test.moc"
