// How long the window takes from a click on a conversion button until the
// target box is painted, at the largest inputs, beside a default QTextEdit
// given the same result text in the same run; then, with "Convert as You
// Type" on and off, from a keystroke or a paste until both boxes are
// painted, and where that time goes. Prints figures and ratios; it asserts
// nothing.
//
// Run it on the offscreen platform, or under xvfb-run:
//   QT_QPA_PLATFORM=offscreen build/.../bench/ui/window_bench
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "morse/live_conversion.h"
#include "morse/morse_codec.h"
#include "ui/main_window.h"
#include "ui/plain_text.h"

using namespace Qt::StringLiterals;

namespace {

// Odd, so that the median is a run that took place: of seven sorted times it is the one at index
// 3. The clicks, pastes and in-place inserts use it; keystrokes and patches have their own counts.
constexpr int kRuns = 7;

// One conversion command to measure. The button and the boxes are object names, looked up in the
// window at each run, and `result` is the exact text that the target box must hold after the
// click.
struct Case {
    const char* title;
    std::u16string (*convert)(std::u16string_view);
    QString button;
    QString sourceBox;
    QString targetBox;
    QString input;
    QString result;
};

// 32,767 characters whose groups are all six long: the longest Morse text.
QString longestText() {
    // Six characters, each with a Morse group of six symbols. With the three spaces after each
    // group that makes nine characters of Morse for one of text, so 32,767 characters become
    // 294,903.
    const QString pattern = u",.:@?)"_s;
    QString text;
    for (int i = 0; i < 32767; ++i) {
        text += pattern[i % pattern.size()];
    }
    return text;
}

// The Morse text of `count` letters, typed with one space between groups;
// it decodes to one unbroken word.
QString longestMorse(QString* letters, int count = 32767) {
    // Groups and letters stand in the same order, since one index picks from both. Five letters
    // take 14 symbols and 5 spaces, so the default count gives 124,514 characters, with no space
    // after the last group.
    const char* const groups[] = {".-", "-...", "-.-.", "-..", "."};
    const QString names = u"ABCDE"_s;
    QString morse;
    // The letters are appended to what the caller's string already holds, so it must start out
    // empty to match the Morse text.
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            morse += u' ';
        }
        morse += QString::fromLatin1(groups[i % 5]);
        *letters += names[i % 5];
    }
    return morse;
}

// Counted from nanoseconds, because the timer's own millisecond count is a whole number and would
// show a short patch as 0.
double milliseconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty. An even
// count gives the upper of the two middle values: index 15 of 30 keystrokes.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Lets the box finish what it lays out in the background, so that one run
// does not spill into the next.
void settle(QTextEdit& box) {
    box.document()->documentLayout()->documentSize();
    QCoreApplication::processEvents();
}

// Starts from the same short text at each run, so that clearing away the previous long result is
// not part of the time. `repaint` paints before it returns, where `update` would only queue the
// work. The clock stops before the box settles, so layout still to be done after the paint is not
// counted.
double timeSetAndPaint(QTextEdit& box, const QString& text) {
    box.setPlainText(u"Morse Code"_s);
    settle(box);
    QElapsedTimer timer;
    timer.start();
    box.setPlainText(text);
    box.viewport()->repaint();
    const double elapsed = milliseconds(timer);
    settle(box);
    return elapsed;
}

// The conversion alone, on the same input, as the command calls it.
double timeConversion(const Case& c) {
    // A view of the case's own string, not a copy, so no copying enters the time.
    const std::u16string_view input(reinterpret_cast<const char16_t*>(c.input.utf16()),
                                    static_cast<std::size_t>(c.input.size()));
    QElapsedTimer timer;
    timer.start();
    const std::u16string result = c.convert(input);
    const double elapsed = milliseconds(timer);
    // Looked at after the clock has stopped. The length is enough here, because the click on the
    // same case compares the whole text.
    if (result.size() != static_cast<std::size_t>(c.result.size())) {
        std::fprintf(stderr, "%s converted to the wrong length\n", c.title);
        std::exit(1);
    }
    return elapsed;
}

// Works through the real button, so the time covers reading the source box, converting, filling
// the target and painting it. A wrong result ends the program, since its time would mean nothing.
double timeClickAndPaint(keytalk::MainWindow& window, const Case& c) {
    auto* source = window.findChild<QTextEdit*>(c.sourceBox);
    auto* target = window.findChild<QTextEdit*>(c.targetBox);
    source->setPlainText(c.input);
    // Set after the source, so that each click replaces the same short text, and settled before
    // the clock starts.
    target->setPlainText(u"Morse Code"_s);
    settle(*target);
    QElapsedTimer timer;
    timer.start();
    // The press and release are delivered within this call, so what the button runs directly has
    // finished by the time the target is repainted.
    QTest::mouseClick(window.findChild<QPushButton*>(c.button), Qt::LeftButton);
    target->viewport()->repaint();
    const double elapsed = milliseconds(timer);
    if (keytalk::readPlainText(*target) != c.result) {
        std::fprintf(stderr, "%s gave the wrong result\n", c.title);
        std::exit(1);
    }
    settle(*target);
    return elapsed;
}

// The view borrows the string's memory and must not outlive it. A temporary may be passed only
// where the view is used up in the same full expression, as in the check after a paste.
std::u16string_view units(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// Searches the actions added to the window itself, by object name. It ends the program rather than
// return null, so callers use the result unchecked.
QAction* convertAsYouType(keytalk::MainWindow& window) {
    for (QAction* action : window.actions()) {
        if (action->objectName() == u"mnuConvertAsYouType"_s) {
            return action;
        }
    }
    std::fprintf(stderr, "the window has no Convert as You Type\n");
    std::exit(1);
}

// One edit in `source`, as a user makes it, until both boxes are painted.
double timeEditAndPaint(QTextEdit& source, QTextEdit& other, const std::function<void()>& edit) {
    QElapsedTimer timer;
    timer.start();
    edit();
    source.viewport()->repaint();
    other.viewport()->repaint();
    const double elapsed = milliseconds(timer);
    settle(source);
    settle(other);
    return elapsed;
}

// One typing case. `convert` fills the other box to match `source` beforehand, while `patch` is
// timed by itself in `medianPatch`. The goal is in milliseconds and is printed beside the figure,
// not enforced.
struct Keystrokes {
    const char* title;
    QString sourceBox;
    QString source;  // what the source box holds before each keystroke
    int at;          // where the keystroke goes in
    QString typed;
    double goal;
    std::u16string (*convert)(std::u16string_view);
    keytalk::TargetPatch (*patch)(std::u16string_view, std::u16string_view, const keytalk::SourceEdit&);
};

// Typing one character and taking it back, each a keystroke timed until
// both boxes are painted, with the mode on or off.
double medianKeystroke(keytalk::MainWindow& window, const Keystrokes& k, bool on, int keystrokes) {
    auto* source = window.findChild<QTextEdit*>(k.sourceBox);
    auto* other = window.findChild<QTextEdit*>(k.sourceBox == u"RTFText"_s ? u"RTFMorse"_s : u"RTFText"_s);
    QAction* mode = convertAsYouType(window);
    // The mode is switched off while the boxes are filled, so that they are set up the same way
    // for both measurements; it is switched on again below only if asked for.
    if (mode->isChecked()) {
        mode->trigger();
    }
    source->setPlainText(k.source);
    other->setPlainText(QString::fromStdU16String(k.convert(units(k.source))));
    source->setFocus();
    if (on) {
        mode->trigger();
    }
    settle(*other);
    QTextCursor caret = source->textCursor();
    caret.setPosition(k.at);
    source->setTextCursor(caret);
    std::vector<double> times;
    // Backspace takes out the character just typed and puts the caret back at `k.at`, so each pair
    // starts from the same text. Thirty keystrokes are fifteen pairs; an odd count would lose one.
    for (int i = 0; i < keystrokes / 2; ++i) {
        times.push_back(timeEditAndPaint(*source, *other, [&] { QTest::keyClicks(source, k.typed); }));
        times.push_back(timeEditAndPaint(*source, *other, [&] { QTest::keyClick(source, Qt::Key_Backspace); }));
    }
    if (on && keytalk::readPlainText(*other) != QString::fromStdU16String(k.convert(units(k.source)))) {
        std::fprintf(stderr, "%s: the other box did not follow\n", k.title);
        std::exit(1);
    }
    return median(times);
}

// The core's part of one such keystroke: finding the edit and its patch.
double medianPatch(const Keystrokes& k) {
    QString after = k.source;
    after.insert(k.at, k.typed);
    std::vector<double> times;
    // The same two texts are compared afresh each time, with no window involved, so this can be
    // set against the keystroke's full time. Of the 21 times the median is the one at index 10.
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer timer;
        timer.start();
        const keytalk::SourceEdit edit = keytalk::findEdit(units(k.source), units(after), k.at);
        const keytalk::TargetPatch patch = k.patch(units(k.source), units(after), edit);
        times.push_back(milliseconds(timer));
        if (patch.changesNothing()) {
            std::fprintf(stderr, "%s: the keystroke changed nothing\n", k.title);
            std::exit(1);
        }
    }
    return median(times);
}

// Pasting `pasted` into the middle of the upper box, then Ctrl+Z.
double medianPaste(keytalk::MainWindow& window, const QString& text, const QString& pasted, bool on) {
    auto* source = window.findChild<QTextEdit*>(u"RTFText"_s);
    auto* other = window.findChild<QTextEdit*>(u"RTFMorse"_s);
    QAction* mode = convertAsYouType(window);
    if (mode->isChecked()) {
        mode->trigger();
    }
    source->setPlainText(text);
    other->setPlainText(QString::fromStdU16String(keytalk::TextToMorse(units(text))));
    source->setFocus();
    if (on) {
        mode->trigger();
    }
    settle(*other);
    QGuiApplication::clipboard()->setText(pasted);
    std::vector<double> times;
    // The undo at the end of each run restores `text`, so the middle is the same place next time:
    // 11,383 in a text of 22,767. Without it the second paste would go past the 32,767 characters
    // the case is built for.
    for (int run = 0; run < kRuns; ++run) {
        QTextCursor caret = source->textCursor();
        caret.setPosition(static_cast<int>(text.size() / 2));
        source->setTextCursor(caret);
        times.push_back(timeEditAndPaint(*source, *other, [&] { source->paste(); }));
        // The expected length comes from converting what the upper box now holds. This is outside
        // the timed part, as is the undo.
        if (on && keytalk::readPlainText(*other).size() !=
                      static_cast<qsizetype>(keytalk::TextToMorse(units(keytalk::readPlainText(*source))).size())) {
            std::fprintf(stderr, "the paste was not followed\n");
            std::exit(1);
        }
        source->undo();
        settle(*other);
    }
    return median(times);
}

// What one in-place edit costs QTextEdit in a box like the lower one, by the
// length of the paragraph it falls in: QTextDocument lays the whole
// paragraph out again, and a Morse text is always one paragraph.
double timeInPlaceEdit(QTextEdit& box, const QString& paragraph) {
    box.setPlainText(paragraph);
    settle(box);
    std::vector<double> times;
    // The inserts are not taken back: seven of nine characters add 63 in all, little beside the
    // shortest paragraph used, of 36,862.
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        QTextCursor cursor(box.document());
        cursor.setPosition(static_cast<int>(paragraph.size() / 2));
        cursor.insertText(u"..--..   "_s);
        box.viewport()->repaint();
        times.push_back(milliseconds(timer));
        settle(box);
    }
    return median(times);
}

// The two click times come from the first table and fill the "command" column, so that following
// an edit can be compared with converting everything again.
void printConvertAsYouType(keytalk::MainWindow& window, double textToMorseClick, double morseToTextClick) {
    const QString text = longestText();
    QString letters;
    // One group more than the click test uses, 124,519 characters in all. The search from the
    // middle, 62,259, finds the space at 62,260, so the key goes in at 62,259, before the last
    // symbol of "-..". That makes it "-...": a D turns into a B and no group is added.
    const QString morse = longestMorse(&letters, 32768);
    // In the middle of a group, so that the group count stays at the limit.
    const int morseMiddle = static_cast<int>(morse.indexOf(u' ', morse.size() / 2)) - 1;
    // The two text cases leave out one character of the longest text and type that same one, a
    // comma at the end and "@" in the middle, so the text reaches exactly 32,767 with the key and
    // falls back to 32,766 with Backspace.
    const std::vector<Keystrokes> keystrokes{
        {"keystroke at the end of 32,767 characters", u"RTFText"_s, text.left(32766), 32766, text.mid(32766), 16,
         keytalk::TextToMorse, keytalk::patchTextToMorse},
        {"keystroke in the middle of them", u"RTFText"_s, text.left(16383) + text.mid(16384), 16383, text.mid(16383, 1),
         16, keytalk::TextToMorse, keytalk::patchTextToMorse},
        {"keystroke amid 32,768 Morse groups", u"RTFMorse"_s, morse, morseMiddle, u"."_s, 16, keytalk::MorseToText,
         keytalk::patchMorseToText},
    };
    constexpr int kKeystrokes = 30;

    std::printf(
        "\nConvert as You Type: median of %d keystrokes (a character typed, then Backspace) or\n"
        "%d pastes, until both boxes are painted (ms); the patch is the core's part; the\n"
        "command is the whole conversion's click to paint from the first table\n\n",
        kKeystrokes, kRuns);
    std::printf("%-42s %7s %6s %9s %7s %9s\n", "measure", "mode on", "goal", "mode off", "patch", "command");
    for (const Keystrokes& k : keystrokes) {
        const double on = medianKeystroke(window, k, true, kKeystrokes);
        const double off = medianKeystroke(window, k, false, kKeystrokes);
        std::printf("%-42s %7.1f %6.0f %9.1f %7.3f %9.1f\n", k.title, on, k.goal, off, medianPatch(k),
                    k.sourceBox == u"RTFText"_s ? textToMorseClick : morseToTextClick);
    }
    // 22,767 characters, so that the 10,000 pasted bring the box to exactly 32,767.
    const QString shorter = text.left(32767 - 10000);
    const QString pasted = text.left(10000);
    const double pasteOn = medianPaste(window, shorter, pasted, true);
    const double pasteOff = medianPaste(window, shorter, pasted, false);
    std::printf("%-42s %7.1f %6.0f %9.1f %7s %9.1f\n", "pasting 10,000 characters into the middle", pasteOn, 150.0,
                pasteOff, "", textToMorseClick);
    convertAsYouType(window)->setChecked(false);

    // Where the rest goes: QTextEdit laying the edited paragraph out again.
    auto* morseBox = window.findChild<QTextEdit*>(u"RTFMorse"_s);
    const QString longest = QString::fromStdU16String(keytalk::TextToMorse(units(text)));
    // A child of the window but on the stack: it is destroyed on return, before the window, and
    // leaves the window's list of children then, so it is not deleted twice.
    QTextEdit box(&window);
    box.setGeometry(morseBox->geometry());
    box.setWordWrapMode(QTextOption::WordWrap);
    // Needed because a child created after its parent was shown stays hidden until it is shown
    // itself, and a hidden box would not paint.
    box.show();
    std::printf("\nOne 9-character insert in place, in a box like the lower one, until painted (ms)\n\n");
    std::printf("%-42s %9s\n", "paragraph", "insert");
    // Doubling lengths show how the cost grows with the paragraph: 36,862, 73,725, 147,451 and
    // 294,903 characters. Multiplying before dividing keeps the last one whole.
    for (const int eighths : {1, 2, 4, 8}) {
        const QString paragraph = longest.left(longest.size() * eighths / 8);
        std::printf("%-34s %7lld %9.1f\n", "Morse text, characters:", static_cast<long long>(paragraph.size()),
                    timeInPlaceEdit(box, paragraph));
    }
    box.setLineWrapMode(QTextEdit::NoWrap);
    std::printf("%-42s %9.1f\n", "the longest, no wrap", timeInPlaceEdit(box, longest));
    // Wrapping has to be on again before the next measurement, as the word wrap mode has no effect
    // while lines are not wrapped.
    box.setLineWrapMode(QTextEdit::WidgetWidth);
    box.setWordWrapMode(QTextOption::WrapAnywhere);
    std::printf("%-42s %9.1f\n", "the longest, wrap anywhere", timeInPlaceEdit(box, longest));
}

// A box like the window's, with one setting changed, for comparing settings.
struct Variant {
    const char* name;
    // Called once on a new box before it is shown, so the setting already holds for the first
    // layout.
    std::function<void(QTextEdit&)> apply;
};

// Changes a copy of the box's font and sets it back, which keeps the family and size and alters
// only the strategy.
void applyStrategy(QTextEdit& box, QFont::StyleStrategy strategy) {
    QFont font = box.font();
    font.setStyleStrategy(strategy);
    box.setFont(font);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    keytalk::MainWindow window;
    window.show();
    window.activateWindow();
    // An unexposed window is not painted, and the typing tests need keyboard focus, which a widget
    // has only in the active window. Without both, the times would be meaningless.
    if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowActive(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    auto* morseBox = window.findChild<QTextEdit*>(u"RTFMorse"_s);

    // Left at its defaults but for its size, taken from the Morse box, so that both lay out and
    // paint a like area. It serves as the measure for both commands.
    QTextEdit baseline;
    baseline.resize(morseBox->size());
    baseline.show();
    (void)QTest::qWaitForWindowExposed(&baseline);

    QString letters;
    const QString morse = longestMorse(&letters);
    const QString text = longestText();
    // The Morse result is spelled out rather than computed, so the check does not rest on the
    // converter: 5,461 rounds of six groups are 32,766, and one more comma makes 32,767. The order
    // matters, as later code takes the cases and their click times by index.
    const std::vector<Case> cases{
        {"Text -> Morse", keytalk::TextToMorse, u"cmdText2Morse"_s, u"RTFText"_s, u"RTFMorse"_s, text,
         u"--..--   .-.-.-   ---...   .--.-.   ..--..   -.--.-   "_s.repeated(32767 / 6) + u"--..--   "_s},
        {"Text <- Morse", keytalk::MorseToText, u"cmdMorse2Text"_s, u"RTFMorse"_s, u"RTFText"_s, morse, letters},
    };

    std::printf(
        "Median of %d runs, from the click until the target box is painted (ms), and the\n"
        "conversion's share of that time (goal: at most 2%%)\n\n",
        kRuns);
    std::printf("%-16s %10s %10s %8s %11s %7s  %s\n", "command", "window", "baseline", "ratio", "conversion", "share",
                "result");
    std::vector<double> clicks;
    for (const Case& c : cases) {
        std::vector<double> ours;
        std::vector<double> theirs;
        std::vector<double> conversion;
        // The three measurements take turns within each run, so that a slow spell of the machine
        // falls on all of them and disturbs the ratios less.
        for (int run = 0; run < kRuns; ++run) {
            ours.push_back(timeClickAndPaint(window, c));
            theirs.push_back(timeSetAndPaint(baseline, c.result));
            conversion.push_back(timeConversion(c));
        }
        const double mine = median(ours);
        clicks.push_back(mine);
        const double base = median(theirs);
        const double converting = median(conversion);
        std::printf("%-16s %10.1f %10.1f %8.3f %11.3f %6.2f%%  %lld characters\n", c.title, mine, base, mine / base,
                    converting, 100 * converting / mine, static_cast<long long>(c.result.size()));
    }

    printConvertAsYouType(window, clicks[0], clicks[1]);

    const std::vector<Variant> variants{
        {"default (word or anywhere)", [](QTextEdit&) {}},
        {"window font as built", [&](QTextEdit& box) { box.setFont(window.font()); }},
        {"no shaping", [](QTextEdit& box) { applyStrategy(box, QFont::PreferNoShaping); }},
        {"word wrap", [](QTextEdit& box) { box.setWordWrapMode(QTextOption::WordWrap); }},
        {"anywhere", [](QTextEdit& box) { box.setWordWrapMode(QTextOption::WrapAnywhere); }},
        {"no wrap", [](QTextEdit& box) { box.setLineWrapMode(QTextEdit::NoWrap); }},
        {"no shaping, word wrap",
         [](QTextEdit& box) {
             applyStrategy(box, QFont::PreferNoShaping);
             box.setWordWrapMode(QTextOption::WordWrap);
         }},
        {"no shaping, no wrap",
         [](QTextEdit& box) {
             applyStrategy(box, QFont::PreferNoShaping);
             box.setLineWrapMode(QTextEdit::NoWrap);
         }},
    };
    std::printf("\nSettings of a plain QTextEdit, setPlainText and paint (ms)\n\n");
    std::printf("%-30s %14s %14s\n", "setting", "Morse result", "letters result");
    // A new box for each variant, so that no setting carries over to the next.
    for (const Variant& variant : variants) {
        QTextEdit box;
        box.resize(morseBox->size());
        variant.apply(box);
        box.show();
        (void)QTest::qWaitForWindowExposed(&box);
        std::vector<double> forMorse;
        std::vector<double> forLetters;
        for (int run = 0; run < kRuns; ++run) {
            forMorse.push_back(timeSetAndPaint(box, cases[0].result));
            forLetters.push_back(timeSetAndPaint(box, cases[1].result));
        }
        std::printf("%-30s %14.1f %14.1f\n", variant.name, median(forMorse), median(forLetters));
    }
    return 0;
}
