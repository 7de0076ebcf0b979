// How long the window takes from a click on a conversion button until the
// target box is painted, at the largest inputs, beside a default QTextEdit
// given the same result text in the same run. Prints figures and ratios;
// it asserts nothing.
//
// Run it on the offscreen platform, or under xvfb-run:
//   QT_QPA_PLATFORM=offscreen build/.../bench/ui/window_bench
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "morse/morse_codec.h"
#include "ui/main_window.h"
#include "ui/plain_text.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 7;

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
    const QString pattern = u",.:@?)"_s;
    QString text;
    for (int i = 0; i < 32767; ++i) {
        text += pattern[i % pattern.size()];
    }
    return text;
}

// The Morse text of 32,767 letters, typed with one space between groups;
// it decodes to one unbroken word.
QString longestMorse(QString* letters) {
    const char* const groups[] = {".-", "-...", "-.-.", "-..", "."};
    const QString names = u"ABCDE"_s;
    QString morse;
    for (int i = 0; i < 32767; ++i) {
        if (i > 0) {
            morse += u' ';
        }
        morse += QString::fromLatin1(groups[i % 5]);
        *letters += names[i % 5];
    }
    return morse;
}

double milliseconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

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
    const std::u16string_view input(reinterpret_cast<const char16_t*>(c.input.utf16()),
                                    static_cast<std::size_t>(c.input.size()));
    QElapsedTimer timer;
    timer.start();
    const std::u16string result = c.convert(input);
    const double elapsed = milliseconds(timer);
    if (result.size() != static_cast<std::size_t>(c.result.size())) {
        std::fprintf(stderr, "%s converted to the wrong length\n", c.title);
        std::exit(1);
    }
    return elapsed;
}

double timeClickAndPaint(keytalk::MainWindow& window, const Case& c) {
    auto* source = window.findChild<QTextEdit*>(c.sourceBox);
    auto* target = window.findChild<QTextEdit*>(c.targetBox);
    source->setPlainText(c.input);
    target->setPlainText(u"Morse Code"_s);
    settle(*target);
    QElapsedTimer timer;
    timer.start();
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

// A box like the window's, with one setting changed, for comparing settings.
struct Variant {
    const char* name;
    std::function<void(QTextEdit&)> apply;
};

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
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    auto* morseBox = window.findChild<QTextEdit*>(u"RTFMorse"_s);

    QTextEdit baseline;
    baseline.resize(morseBox->size());
    baseline.show();
    (void)QTest::qWaitForWindowExposed(&baseline);

    QString letters;
    const QString morse = longestMorse(&letters);
    const QString text = longestText();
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
    for (const Case& c : cases) {
        std::vector<double> ours;
        std::vector<double> theirs;
        std::vector<double> conversion;
        for (int run = 0; run < kRuns; ++run) {
            ours.push_back(timeClickAndPaint(window, c));
            theirs.push_back(timeSetAndPaint(baseline, c.result));
            conversion.push_back(timeConversion(c));
        }
        const double mine = median(ours);
        const double base = median(theirs);
        const double converting = median(conversion);
        std::printf("%-16s %10.1f %10.1f %8.3f %11.3f %6.2f%%  %lld characters\n", c.title, mine, base, mine / base,
                    converting, 100 * converting / mine, static_cast<long long>(c.result.size()));
    }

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
