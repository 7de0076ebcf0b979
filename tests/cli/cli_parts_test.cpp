// keytalk-cli's own parts, without a process around them: standard input
// cut into lines within the conversions' limits, Morse text converted as it
// arrives, and the sound options over the saved settings.
#include <QtTest>
#include <random>
#include <sstream>
#include <string>

#include "cli/command_line.h"
#include "cli/line_input.h"
#include "cli/morse_stream.h"
#include "kit/test_support.h"
#include "morse/morse_codec.h"

// Checks the console tool's building blocks in process, with strings standing in for standard
// input. The line tests run raw bytes through a reader until it ends or refuses a line, then
// compare the lines gathered and the overflow reported. The Morse tests feed a stream converter
// piece by piece and hold its joined output against the one-shot conversion or a known text. The
// option tests parse a command line first and then lay the resulting request over saved settings,
// since whether a speed is valid can depend on what was saved.
Q_DECLARE_METATYPE(keytalk::SoundSettings)

namespace keytalk {

using testing::repeat;
using testing::spaces;

namespace {

std::u16string u16(const QString& text) { return text.toStdU16String(); }

struct Lines {
    QStringList lines;
    std::optional<ConversionOverflow> overflow;
    // Means something only when overflow is set; it stays 0 otherwise. Lines count from 1.
    std::size_t overflowLine = 0;
};

enum class Kind { Text, Morse, Whole };

// Every line of `input` as the reader hands it, up to a line it refuses.
Lines readAll(const std::string& input, Kind kind) {
    std::istringstream stream(input);
    // The reader works on the stream's buffer, so the stream is declared first and outlives it.
    LineReader reader(*stream.rdbuf());
    Lines result;
    try {
        while (true) {
            const std::optional<std::u16string> line = kind == Kind::Text    ? reader.nextText()
                                                       : kind == Kind::Morse ? reader.nextMorse()
                                                                             : reader.nextWhole();
            // Only an absent value ends the input. An empty line arrives as a present but empty
            // string, so "\n\nx\n" gives three lines instead of stopping at once.
            if (!line) {
                break;
            }
            result.lines.append(QString::fromStdU16String(*line));
        }
    } catch (const ConversionOverflow& overflow) {
        // The lines read before the refusal stay in the result, and the reader lives outside the
        // try block so that its line number can still be asked for here.
        result.overflow = overflow;
        result.overflowLine = reader.lineNumber();
    }
    return result;
}

}  // namespace

class CliPartsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its rows by name: the slot ending in _data runs first and fills
    // the table. Rename both together, or the test loses its rows.
    void linesEndAtLineFeedsAndCarriageReturnLineFeeds_data();
    void linesEndAtLineFeedsAndCarriageReturnLineFeeds();
    void aLineOfTextIsRefusedPastTheLimitWithItsTrueLength_data();
    void aLineOfTextIsRefusedPastTheLimitWithItsTrueLength();
    void aLineOfMorseIsRefusedPastTheLimitWithItsTrueCount();
    void aLineOfMorseReadsAsMorseToTextReadsIt();
    void morseInPiecesReadsAsTheWhole();
    void morseStreamsOnPastTheLimitOfOneConversion();
    void soundOptionsOverTheSavedSettings_data();
    void soundOptionsOverTheSavedSettings();
    void aFarnsworthSpeedAboveTheSpeedIsAUsageError();
};

void CliPartsTest::linesEndAtLineFeedsAndCarriageReturnLineFeeds_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("nothing") << QByteArray() << QStringList();
    // The last line feed closes the line and does not open an empty one after it.
    QTest::newRow("one line, as echo writes it") << QByteArray("sos\n") << QStringList{"sos"};
    QTest::newRow("no line feed at the end") << QByteArray("a\nb") << QStringList{"a", "b"};
    QTest::newRow("empty lines") << QByteArray("\n\nx\n") << QStringList{"", "", "x"};
    QTest::newRow("carriage return and line feed") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    // A carriage return is dropped only directly before a line feed, so even the one that ends the
    // input is kept.
    QTest::newRow("a lone carriage return is a character") << QByteArray("a\rb\r\rc\r") << QStringList{"a\rb\r\rc\r"};
    // The byte 0xff can't begin a UTF-8 sequence; it becomes one replacement character, and the
    // "!" after it survives.
    QTest::newRow("UTF-8, and a broken sequence")
        << QByteArray("\xc3\xa9t\xc3\xa9\n\xff!\n") << QStringList{QStringLiteral("été"), QStringLiteral("\ufffd!")};
}

void CliPartsTest::linesEndAtLineFeedsAndCarriageReturnLineFeeds() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, lines);
    // The same lines are expected of all three ways of reading, so the Morse one must also pass on
    // characters that are not Morse.
    for (const Kind kind : {Kind::Text, Kind::Morse, Kind::Whole}) {
        const Lines read = readAll(input.toStdString(), kind);
        QVERIFY(!read.overflow);
        QCOMPARE(read.lines, lines);
    }
}

void CliPartsTest::aLineOfTextIsRefusedPastTheLimitWithItsTrueLength_data() {
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("units");  // that a character counts for
    QTest::newRow("one byte") << QStringLiteral("a") << 1;
    QTest::newRow("two bytes") << QStringLiteral("é") << 1;
    QTest::newRow("three bytes") << QStringLiteral("€") << 1;
    QTest::newRow("four bytes, two units") << QStringLiteral("\U0001F600") << 2;
}

// At the limit a line passes whole; one past it, and far past it (where
// the reader no longer keeps it), it is refused with its length in units.
void CliPartsTest::aLineOfTextIsRefusedPastTheLimitWithItsTrueLength() {
    QFETCH(QString, character);
    QFETCH(int, units);
    // The limit is in UTF-16 units, not bytes or characters. A character of two units fits half as
    // often, though it takes four bytes in the input.
    const auto count = static_cast<qsizetype>(kMaxTextLength) / units;
    const QByteArray atLimit = character.repeated(count).toUtf8();
    const Lines fits = readAll((atLimit + "\n").toStdString(), Kind::Text);
    QVERIFY(!fits.overflow);
    QCOMPARE(fits.lines.constFirst().size(), count * units);

    // The second case makes a line of five times the count that fits.
    for (const qsizetype extra : {qsizetype{1}, 4 * count}) {
        const QByteArray tooLong = character.repeated(count + extra).toUtf8();
        // The short line before shows that earlier lines are still delivered and that the refused
        // one is number 2; the line after is not reached because readAll stops at the exception.
        const Lines refused = readAll(("ok\n" + tooLong + "\nnever read\n").toStdString(), Kind::Text);
        QVERIFY(refused.overflow);
        QCOMPARE(refused.overflow->input(), ConversionOverflow::Input::Text);
        QCOMPARE(refused.overflow->size(), static_cast<std::size_t>((count + extra) * units));
        QCOMPARE(refused.overflowLine, std::size_t{2});
        QCOMPARE(refused.lines, QStringList{"ok"});
    }
}

void CliPartsTest::aLineOfMorseIsRefusedPastTheLimitWithItsTrueCount() {
    // Groups are counted by the spaces between them, empty ones included: n spaces make n + 1
    // groups. One space fewer than the limit therefore lands exactly on it.
    const std::string atLimit(kMaxMorseGroups - 1, ' ');
    QVERIFY(!readAll(atLimit, Kind::Morse).overflow);
    for (const std::size_t spaceCount : {kMaxMorseGroups, 5 * kMaxMorseGroups}) {
        const Lines refused = readAll(".-" + std::string(spaceCount, ' ') + "-...\n", Kind::Morse);
        QVERIFY(refused.overflow);
        QCOMPARE(refused.overflow->input(), ConversionOverflow::Input::Morse);
        QCOMPARE(refused.overflow->size(), spaceCount + 1);
    }
}

// The reader keeps only the start of a long group; what MorseToText makes
// of the line stays the same, word breaks and all.
void CliPartsTest::aLineOfMorseReadsAsMorseToTextReadsIt() {
    const std::u16string longGroup = repeat(u".", 5000);
    const std::u16string cases[] = {
        u".- " + longGroup + u"    -...",
        u".-    " + repeat(u"-", 7) + u"   " + longGroup + u" -...",
        longGroup + u"  .-",
        u"...   ---   ...   ",
        u".-.-.- ......  ------ -....- ..--..",
    };
    for (const std::u16string& morse : cases) {
        const Lines read = readAll(QString::fromStdU16String(morse).toStdString(), Kind::Morse);
        QVERIFY(!read.overflow);
        // The decoded texts are compared, not the lines themselves, because the reader may shorten
        // a long group.
        QCOMPARE(QString::fromStdU16String(MorseToText(u16(read.lines.constFirst()))),
                 QString::fromStdU16String(MorseToText(morse)));
    }
}

// Random Morse text, dots, dashes, spaces in runs, groups not in the table
// and other characters, cut into random pieces.
void CliPartsTest::morseInPiecesReadsAsTheWhole() {
    std::mt19937 random(1234);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cases every run
    const std::u16string pieces[] = {u".", u"-", u" ", u"   ", u"     ", u"x", u"......."};
    for (int round = 0; round < 300; ++round) {
        std::u16string morse;
        // A length of 0 is among the cases: finish alone must then match the conversion of an
        // empty string.
        const int length = std::uniform_int_distribution(0, 200)(random);
        for (int i = 0; i < length; ++i) {
            morse += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
        }
        MorseToTextStream stream;
        std::u16string text;
        for (std::size_t at = 0; at < morse.size();) {
            // A piece may be empty, which must change nothing, or reach past the end, where substr
            // cuts it short. The loop condition keeps the start within the text, as substr
            // requires.
            const std::size_t piece = std::uniform_int_distribution<std::size_t>(0, 12)(random);
            text += stream.add(std::u16string_view(morse).substr(at, piece));
            at += piece;
        }
        // A group at the end of a piece might go on in the next, so the last letter can't be
        // settled until finish.
        text += stream.finish();
        QCOMPARE(QString::fromStdU16String(text), QString::fromStdU16String(MorseToText(morse)));
    }
}

void CliPartsTest::morseStreamsOnPastTheLimitOfOneConversion() {
    // Each "SOS " is 4 + 2 * 3 + 5 spaces: the whole has more groups than
    // one conversion takes.
    constexpr std::size_t kWords = 5000;
    const std::u16string word = u"...   ---   ...        ";
    // Guards the test itself: if the limit were raised above this count, the test would no longer
    // show anything.
    QVERIFY(countMorseGroups(repeat(word, kWords)) > kMaxMorseGroups);
    MorseToTextStream stream;
    std::u16string text;
    for (std::size_t i = 0; i < kWords; ++i) {
        text += stream.add(word);
    }
    // A word break, a group too long ever to decode, and one more letter.
    for (const std::u16string& piece : {spaces(100), repeat(u"-", 9000), std::u16string(u"  .-")}) {
        text += stream.add(piece);
    }
    text += stream.finish();
    QCOMPARE(QString::fromStdU16String(text), QStringLiteral("SOS ").repeated(kWords) + u'A');
}

void CliPartsTest::soundOptionsOverTheSavedSettings_data() {
    // A column of this type relies on the metatype declaration at the top, which has to stand
    // outside the namespace.
    QTest::addColumn<SoundSettings>("saved");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<SoundSettings>("expected");
    const SoundSettings standard{20, 20, 700, 0.8};
    const SoundSettings stretched{25, 12, 650, 0.4};
    QTest::newRow("the saved settings") << stretched << QStringList() << stretched;
    // Both saved speeds are 20, so there is no stretching to preserve and the effective speed
    // follows to 35.
    QTest::newRow("standard timing stays standard at another speed")
        << standard << QStringList{"--wpm", "35"} << SoundSettings{35, 35, 700, 0.8};
    QTest::newRow("a stretched Farnsworth speed stays")
        << stretched << QStringList{"--wpm", "30"} << SoundSettings{30, 12, 650, 0.4};
    // The saved 12 would exceed the new speed of 10, so it is lowered to 10; at 30, in the row
    // above, it could stay.
    QTest::newRow("and comes down with the speed")
        << stretched << QStringList{"--wpm", "10"} << SoundSettings{10, 10, 650, 0.4};
    // A volume of 0 is a real choice and must not be mistaken for an option left out.
    QTest::newRow("every option") << stretched << QStringList{"--wpm",  "40",   "--farnsworth", "15.5",
                                                              "--tone", "1200", "--volume",     "0"}
                                  << SoundSettings{40, 15.5, 1200, 0};
}

void CliPartsTest::soundOptionsOverTheSavedSettings() {
    QFETCH(SoundSettings, saved);
    QFETCH(QStringList, options);
    QFETCH(SoundSettings, expected);
    const ParsedCommandLine parsed = parseCommandLine(QStringList{"keytalk-cli", "play"} + options + QStringList{"e"});
    QVERIFY(parsed.request);
    const SoundSettings settings = soundSettingsFor(*parsed.request, saved);
    QCOMPARE(settings.wpm, expected.wpm);
    QCOMPARE(settings.effectiveWpm, expected.effectiveWpm);
    QCOMPARE(settings.toneHz, expected.toneHz);
    QCOMPARE(settings.volume, expected.volume);
}

void CliPartsTest::aFarnsworthSpeedAboveTheSpeedIsAUsageError() {
    const ParsedCommandLine parsed = parseCommandLine({"keytalk-cli", "save", "x.wav", "--farnsworth", "30", "e"});
    // Parsing accepts the 30, as the speed to compare it with may come from the saved settings.
    // The conflict surfaces in soundSettingsFor.
    QVERIFY(parsed.request);
    QVERIFY_THROWS_EXCEPTION(UsageError, (void)soundSettingsFor(*parsed.request, SoundSettings{}));
    // The same request passes once the saved speed is 30: equal speeds are allowed.
    QCOMPARE(soundSettingsFor(*parsed.request, SoundSettings{30, 30, 700, 1}).effectiveWpm, 30.0);
}

}  // namespace keytalk

// Runs the slots under a core application, so no display is needed.
QTEST_GUILESS_MAIN(keytalk::CliPartsTest)
#include "cli_parts_test.moc"
