/*
 * Drives the main window as a user would, with simulated keys and clicks, and checks what its two
 * text boxes, its buttons, the clipboard and the message boxes show afterwards. init() builds a
 * fresh window before a test and cleanup() takes it down, so text typed by one test does not reach
 * the next. Tests look controls up by object name through box() and button(), and run commands
 * through click(), which returns the messages that appeared; an empty list means the command
 * stayed silent. A test that needs a different clipboard or palette calls openWindow() again, and
 * pointers to controls fetched before that call are then dead.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>
#include <memory>
#include <optional>

#include "morse/morse_codec.h"
#include "ui/clipboard.h"
#include "ui/main_window.h"
#include "ui/plain_text.h"
#include "window_test_support.h"

using namespace Qt::StringLiterals;
using keytalk::MainWindow;
using keytalk::readPlainText;
using keytalk::test::execUntilExit;
using keytalk::test::findBox;
using keytalk::test::ModalBoxCloser;
using keytalk::test::morse;
using keytalk::test::ShownMessage;

namespace {

// Object names, not captions. The Enter and Escape test pairs its spies with this list by index.
const QStringList kButtonNames{"cmdText2Morse", "cmdMorse2Text", "Command1", "Morse2Clipboard", "cmdQuit"};

// What the converter writes for a line feed or a no-break space, six spaces, against two for an
// ordinary space. The tests use the pair to tell a real space from the other blanks.
const char* const kBlankCode = "      ";
const char* const kWordCode = "  ";

// Takes the text and then loses it, as when another program grabs the
// clipboard at that moment.
class LosingClipboard final : public keytalk::Clipboard {
public:
    // Lives outside the clipboard because the test hands the clipboard over to the window and
    // still has to read what happened to it. The content starts out non-empty, so finding it empty
    // at the end means something cleared it.
    struct State {
        QString content = u"someone else's text"_s;
        QStringList offered;
    };

    explicit LosingClipboard(State& state) : state_(state) {}

    // Clearing does work here, so the test can see whether the window empties the clipboard after
    // a failed copy.
    void clear() override { state_.content.clear(); }
    void setText(const QString& text) override {
        state_.offered.append(text);
        state_.content = text;
    }
    // Denies holding even the text just stored, so a check made after setText() sees the copy as
    // lost.
    bool holds(const QString& /*text*/) override { return false; }

private:
    State& state_;
};

// Lightness runs from 0 to 255, so black counts as dark and the dark theme's text colour (230,
// 230, 230) does not.
bool isDark(const QColor& colour) { return colour.lightness() < 96; }

}  // namespace

// Qt Test runs the private slots as tests, except init(), cleanup() and the slots ending in _data,
// which supply rows to the test of the same name. init() and cleanup() run around each row, not
// just around each test. The helpers sit in a plain private section so that they are not taken for
// tests.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window_isForm1WithCaptionAndFixedClientArea();
    void control_hasItsPlaceTextAndTooltip_data();
    void control_hasItsPlaceTextAndTooltip();
    void fonts_areEightAndAHalfPointsAndNoControlSetsItsOwn();
    void caret_startsBeforeNormalText();
    void buttons_captionsFitInsideTheirButtons();
    void boxes_startAsRichTextWithNothingToUndo();
    void colours_morseBoxPaleYellowWithDarkTextUnderAnyTheme_data();
    void colours_morseBoxPaleYellowWithDarkTextUnderAnyTheme();
    void focus_startsInTextBoxAndTabFollowsTabIndexOrder();
    void enterAndEscape_triggerNoButton_data();
    void enterAndEscape_triggerNoButton();
    void boxes_wrapSentencesAtWordBoundaries();

    void textToMorse_replacesLowerBox_data();
    void textToMorse_replacesLowerBox();
    void textToMorse_typedLineBreaksReadAsOneLineFeedEach();
    void morseToText_replacesUpperBox_data();
    void morseToText_replacesUpperBox();
    void conversions_workUpToTheLimit();
    void overflow_leavesTargetEmptyWarnsAndKeepsRunning_data();
    void overflow_leavesTargetEmptyWarnsAndKeepsRunning();
    void undo_bringsBackTargetsTextFromBeforeTheClick_data();
    void undo_bringsBackTargetsTextFromBeforeTheClick();

    void copy_putsPlainTextOnClipboardAndSaysDone_data();
    void copy_putsPlainTextOnClipboardAndSaysDone();
    void copy_failingClipboardWarnsInsteadOfDoneAndLeavesItEmpty_data();
    void copy_failingClipboardWarnsInsteadOfDoneAndLeavesItEmpty();

    void quit_endsEventLoopWithStatusZeroWithoutClosing();

private:
    void openWindow(std::unique_ptr<keytalk::Clipboard> clipboard = nullptr);
    [[nodiscard]] QTextEdit* box(const QString& name) const;
    [[nodiscard]] QPushButton* button(const QString& name) const;
    QList<ShownMessage> click(const QString& buttonName);

    // Declared before the window, so that even plain destruction of the members would take the
    // window down first, the same order as in cleanup().
    std::optional<keytalk::test::OwnSettings> settings_;
    std::unique_ptr<MainWindow> window_;
};

// The settings object has to be in place before the window is constructed, so the window never
// starts without it.
void MainWindowTest::init() {
    settings_.emplace();
    openWindow();
}

// Reverse order of init(): the window goes while the settings object still exists.
void MainWindowTest::cleanup() {
    window_.reset();
    settings_.reset();
}

// Replaces the current window; the new one is built before the old one is destroyed, so both exist
// for a moment. With no clipboard passed, the copy tests find the result on the application's own
// clipboard. A failed QVERIFY here returns from this helper only, not from the test that called
// it.
void MainWindowTest::openWindow(std::unique_ptr<keytalk::Clipboard> clipboard) {
    window_ = std::make_unique<MainWindow>(std::move(clipboard));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

QTextEdit* MainWindowTest::box(const QString& name) const { return findBox(*window_, name); }

// Never returns null: a wrong name aborts the whole run with the name in the message, so callers
// use the result without checking it.
QPushButton* MainWindowTest::button(const QString& name) const {
    auto* found = window_->findChild<QPushButton*>(name, Qt::FindDirectChildrenOnly);
    if (found == nullptr) {
        qFatal("no button %s", qPrintable(name));
    }
    return found;
}

// Clicks like a user and closes whatever modal box the command opens.
QList<ShownMessage> MainWindowTest::click(const QString& buttonName) {
    // Has to exist before the click, because a modal box can keep mouseClick() from returning
    // until something closes it.
    ModalBoxCloser closer;
    QTest::mouseClick(button(buttonName), Qt::LeftButton);
    return closer.shown();
}

void MainWindowTest::window_isForm1WithCaptionAndFixedClientArea() {
    QCOMPARE(window_->objectName(), u"Form1"_s);
    QCOMPARE(window_->windowTitle(), u"Keytalk v1.0 by the Keytalk authors  https://keytalk.example.org"_s);
    QVERIFY(window_->isWindow());
    // Size, minimum and maximum are equal, which is what makes the window fixed. The client area
    // leaves a small margin round the controls: the lower box ends at 208 + 185 = 393 of 398
    // pixels.
    QCOMPARE(window_->size(), QSize(580, 398));
    QCOMPARE(window_->minimumSize(), QSize(580, 398));
    QCOMPARE(window_->maximumSize(), QSize(580, 398));
    // It cannot grow, so it offers no maximize button; its title, menu,
    // minimize and close buttons stay.
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    for (const Qt::WindowType kept :
         {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint, Qt::WindowCloseButtonHint}) {
        QVERIFY(flags.testFlag(kept));
    }
    QCOMPARE(window_->windowType(), Qt::Window);
}

// One row per control, with its rectangle in window coordinates. The line feed that ends the text
// of both boxes is their empty second paragraph. The buttons' empty tooltips are checked as well,
// so adding one to a button fails its row.
void MainWindowTest::control_hasItsPlaceTextAndTooltip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tooltip");

    QTest::newRow("Command1") << "Command1" << QRect(144, 160, 121, 41) << "Copy Text to Clipboard"
                              << "";
    QTest::newRow("Morse2Clipboard") << "Morse2Clipboard" << QRect(8, 160, 129, 41) << "Copy Morse to Clipboard"
                                     << "";
    QTest::newRow("cmdQuit") << "cmdQuit" << QRect(496, 160, 73, 41) << "Quit"
                             << "";
    QTest::newRow("cmdMorse2Text") << "cmdMorse2Text" << QRect(400, 160, 89, 41) << "Text <- Morse"
                                   << "";
    QTest::newRow("cmdText2Morse") << "cmdText2Morse" << QRect(304, 160, 89, 41) << "Text -> Morse"
                                   << "";
    QTest::newRow("RTFMorse") << "RTFMorse" << QRect(0, 208, 569, 185) << "Morse Code\n"
                              << "Type Morse code (period and dash) here, type space to separate each character";
    QTest::newRow("RTFText") << "RTFText" << QRect(0, 0, 569, 153) << "Normal text\n"
                             << "Type Normal text here (you can also use copy and paste)";
}

void MainWindowTest::control_hasItsPlaceTextAndTooltip() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, tooltip);

    // Searching direct children only also proves that the control's parent is the window itself,
    // so its geometry can be compared with window coordinates.
    auto* control = window_->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->toolTip(), tooltip);
    // Anything that is not a text box is taken for a push button, so a row for another kind of
    // control would need its own branch.
    if (auto* textBox = qobject_cast<QTextEdit*>(control)) {
        QCOMPARE(readPlainText(*textBox), text);
    } else {
        QCOMPARE(qobject_cast<QPushButton*>(control)->text(), text);
    }
}

void MainWindowTest::fonts_areEightAndAHalfPointsAndNoControlSetsItsOwn() {
    const QFont font = window_->font();
    QCOMPARE(font.pointSizeF(), 8.5);
    QCOMPARE(font.styleHint(), QFont::SansSerif);
    for (auto* control : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Comparing fonts alone would pass a control that sets the same font by itself; the
        // attribute tells an inherited font from one set on the control.
        QVERIFY2(!control->testAttribute(Qt::WA_SetFont), qPrintable(control->objectName() + " sets its own font"));
        QCOMPARE(control->font(), font);
    }
}

// A freshly loaded edit control has its caret at the start: typing right
// away goes in front of the opening words, not after the paragraph break.
void MainWindowTest::caret_startsBeforeNormalText() {
    QTextEdit* text = box(u"RTFText"_s);
    QCOMPARE(text->textCursor().position(), 0);
    QTest::keyClicks(text, u"sos "_s);
    QCOMPARE(readPlainText(*text), u"sos Normal text\n"_s);
}

// Without MS Sans Serif a wide default face clipped the two copy captions.
void MainWindowTest::buttons_captionsFitInsideTheirButtons() {
    for (const QString& name : kButtonNames) {
        QPushButton* control = button(name);
        QStyleOptionButton option;
        // initFrom() copies the state, rectangle and font metrics common to widgets but knows
        // nothing about buttons, so the caption is filled in by hand. The style then gives the
        // room left inside the button's frame.
        option.initFrom(control);
        option.text = control->text();
        const QRect contents = control->style()->subElementRect(QStyle::SE_PushButtonContents, &option, control);
        const int captionWidth = control->fontMetrics().horizontalAdvance(control->text());
        // The message names the family from QFontInfo, which is the font really in use and may
        // differ from the one asked for. That makes a failure on a machine with other fonts
        // readable.
        QVERIFY2(captionWidth <= contents.width(), qPrintable(u"%1: caption %2 px, room %3 px in %4"_s.arg(name)
                                                                  .arg(captionWidth)
                                                                  .arg(contents.width())
                                                                  .arg(QFontInfo(control->font()).family())));
    }
}

void MainWindowTest::boxes_startAsRichTextWithNothingToUndo() {
    for (const QString& name : {u"RTFText"_s, u"RTFMorse"_s}) {
        const QTextDocument* document = box(name)->document();
        // The opening words end in a line break, which makes a second, empty block.
        QCOMPARE(document->blockCount(), 2);
        const QTextBlock first = document->begin();
        QCOMPARE(first.text(), name == "RTFText" ? u"Normal text"_s : u"Morse Code"_s);
        // The size is read from the text's own character format. Plain text carries no size there
        // and would give 0, even though it is drawn in the widget's font.
        const QTextCharFormat format = first.begin().fragment().charFormat();
        QCOMPARE(format.fontPointSize(), 8.5);
        QVERIFY(first.next().text().isEmpty());
        // If loading the opening words counted as an edit, a first Ctrl+Z would wipe them from the
        // box.
        QVERIFY(!document->isUndoAvailable());
    }
}

void MainWindowTest::colours_morseBoxPaleYellowWithDarkTextUnderAnyTheme_data() {
    QTest::addColumn<bool>("darkTheme");
    QTest::newRow("light theme") << false;
    QTest::newRow("dark theme") << true;
}

void MainWindowTest::colours_morseBoxPaleYellowWithDarkTextUnderAnyTheme() {
    QFETCH(bool, darkTheme);
    const QPalette original = QApplication::palette();
    if (darkTheme) {
        QPalette dark = original;
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Window, QColor(45, 45, 45));
        QApplication::setPalette(dark);
        // The window from init() was built under the former palette. A new one is opened so that
        // construction itself meets the dark theme, and the boxes below must be looked up after
        // this.
        openWindow();
    }
    const QPalette theme = QApplication::palette();

    QTextEdit* morseBox = box(u"RTFMorse"_s);
    QTextEdit* textBox = box(u"RTFText"_s);
    // Only the Morse box fixes its colours. It needs dark text of its own, since a dark theme's
    // light text would be hard to read on pale yellow, while the upper box has to follow the
    // theme.
    QCOMPARE(morseBox->palette().color(QPalette::Base), QColor(255, 255, 192));
    QVERIFY(isDark(morseBox->palette().color(QPalette::Text)));
    QCOMPARE(textBox->palette().color(QPalette::Base), theme.color(QPalette::Base));
    QCOMPARE(textBox->palette().color(QPalette::Text), theme.color(QPalette::Text));

    // What is painted, away from the text in the top-left corner.
    const QImage morsePixels = morseBox->viewport()->grab().toImage();
    // The palette alone does not prove what reaches the screen, so a pixel 20 in from the bottom
    // right corner is sampled as well.
    QCOMPARE(morsePixels.pixelColor(morsePixels.width() - 20, morsePixels.height() - 20), QColor(255, 255, 192));
    const QImage textPixels = textBox->viewport()->grab().toImage();
    QCOMPARE(textPixels.pixelColor(textPixels.width() - 20, textPixels.height() - 20), theme.color(QPalette::Base));

    QApplication::setPalette(original);
}

void MainWindowTest::focus_startsInTextBoxAndTabFollowsTabIndexOrder() {
    // Without an active window there is no focus widget, and the first comparison would fail for a
    // reason that has nothing to do with tab order.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(QApplication::focusWidget(), box(u"RTFText"_s));

    // The seventh Tab leads back to the upper box, which proves that the chain is closed and skips
    // no control in the list.
    const QStringList order{"RTFMorse",        "cmdText2Morse", "cmdMorse2Text", "cmdQuit",
                            "Morse2Clipboard", "Command1",      "RTFText"};
    for (const QString& next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != nullptr);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
    // Unchanged text shows that Tab moved the focus instead of being typed into a box as a
    // character.
    QCOMPARE(readPlainText(*box(u"RTFText"_s)), u"Normal text\n"_s);
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"Morse Code\n"_s);
}

// Two boxes by three keys give six rows. Return is the key on the main keyboard and Enter the one
// on the keypad, and Qt reports them as different keys.
void MainWindowTest::enterAndEscape_triggerNoButton_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<int>("key");
    for (const char* name : {"RTFText", "RTFMorse"}) {
        QTest::addRow("%s Return", name) << name << int(Qt::Key_Return);
        QTest::addRow("%s Enter", name) << name << int(Qt::Key_Enter);
        QTest::addRow("%s Escape", name) << name << int(Qt::Key_Escape);
    }
}

void MainWindowTest::enterAndEscape_triggerNoButton() {
    QFETCH(QString, boxName);
    QFETCH(int, key);

    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    box(boxName)->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), box(boxName));

    // A QSignalSpy can be neither copied nor moved, so the vector holds pointers. Spy i watches
    // the button at kButtonNames[i].
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const QString& name : kButtonNames) {
        // A default button is pressed by Enter from elsewhere in a dialog, so neither property may
        // be on.
        QVERIFY(!button(name)->isDefault());
        QVERIFY(!button(name)->autoDefault());
        spies.push_back(std::make_unique<QSignalSpy>(button(name), &QPushButton::clicked));
    }
    ModalBoxCloser closer;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // Lets anything the key press queued run before the spies are read.
    QCoreApplication::processEvents();
    for (std::size_t i = 0; i < spies.size(); ++i) {
        QVERIFY2(spies[i]->isEmpty(), qPrintable(kButtonNames[int(i)] + " was triggered"));
    }
    QVERIFY(closer.shown().isEmpty());
    QVERIFY(window_->isVisible());
}

void MainWindowTest::boxes_wrapSentencesAtWordBoundaries() {
    // One paragraph of 6 × 45 = 270 characters without a line break, so lines can come only from
    // wrapping and the whole text lies in the first block.
    const QString sentence = u"The quick brown fox jumps over the lazy dog. "_s.repeated(6);
    for (const QString& name : {u"RTFText"_s, u"RTFMorse"_s}) {
        QTextEdit* textBox = box(name);
        textBox->setPlainText(sentence);
        // Paints at once, which forces the layout; before that the text layout may have no lines
        // to inspect.
        textBox->viewport()->repaint();
        const QTextLayout* layout = textBox->document()->begin().layout();
        QVERIFY2(layout->lineCount() > 1, qPrintable(name));
        // The last line is left out because no wrap follows it. A trailing space belongs to the
        // line it ends, so a line broken inside a word would end in a letter instead.
        for (int i = 0; i + 1 < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QCOMPARE(sentence.at(line.textStart() + line.textLength() - 1), u' ');
        }
        // No horizontal scroll range means that no line is wider than the box.
        QCOMPARE(textBox->horizontalScrollBar()->maximum(), 0);
    }
}

// A null text leaves the opening words in place, unlike the row that sets an empty box. "Normal
// text" with its line feed gives twelve codes: six letters, the word code, four letters and the
// blank code.
void MainWindowTest::textToMorse_replacesLowerBox_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("initial content") << QString()
                                     << morse({"-.", "---", ".-.", "--", ".-", ".-..", kWordCode, "-", ".", "-..-", "-",
                                               kBlankCode});
    QTest::newRow("sos") << "sos"
                         << "...   ---   ...   ";
    QTest::newRow("space gives word code") << "e e" << morse({".", kWordCode, "."});
    // QTextEdit's own toPlainText() turns a no-break space into an ordinary one, which would give
    // the word code here. The row fails if the window reads its source that way.
    QTest::newRow("no-break space gives blank code") << u"e\u00a0e"_s << morse({".", kBlankCode, "."});
    QTest::newRow("line break reads as one line feed") << "e\ne" << morse({".", kBlankCode, "."});
    // Counted separately, CR and LF would give two blank codes instead of one.
    QTest::newRow("pasted CR LF reads as one line feed") << "e\r\ne" << morse({".", kBlankCode, "."});
    QTest::newRow("empty") << ""
                           << "";
}

void MainWindowTest::textToMorse_replacesLowerBox() {
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QTextEdit* textBox = box(u"RTFText"_s);
    if (!text.isNull()) {
        textBox->setPlainText(text);
    }
    // Read back from the box rather than taken from the row, because the box normalises line
    // breaks: CR LF does not come back as it was set.
    const QString source = readPlainText(*textBox);

    QVERIFY(click(u"cmdText2Morse"_s).isEmpty());
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), expected);
    QCOMPARE(readPlainText(*textBox), source);

    // The source is read at the click, so a second click gives the same.
    QVERIFY(click(u"cmdText2Morse"_s).isEmpty());
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), expected);
}

void MainWindowTest::textToMorse_typedLineBreaksReadAsOneLineFeedEach() {
    QTextEdit* textBox = box(u"RTFText"_s);
    // Selects the opening words so that the first typed letter replaces them.
    QTest::keyClick(textBox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(textBox, u"e"_s);
    QTest::keyClick(textBox, Qt::Key_Return);
    QTest::keyClicks(textBox, u"e"_s);
    // Shift+Return breaks the line inside the same paragraph, where Return starts a new one. The
    // document stores the two differently, yet both have to read as one line feed, hence three
    // blank codes between four letters with the no-break space.
    QTest::keyClick(textBox, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(textBox, u"e\u00a0e"_s);

    QVERIFY(click(u"cmdText2Morse"_s).isEmpty());
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), morse({".", kBlankCode, ".", kBlankCode, ".", kBlankCode, "."}));
}

// A null morseText again keeps the opening words, which contain no valid code and so convert to
// nothing. The two SOS rows differ only in spacing: the empty groups between three spaces add no
// characters.
void MainWindowTest::morseToText_replacesUpperBox_data() {
    QTest::addColumn<QString>("morseText");
    QTest::addColumn<QString>("expected");

    QTest::newRow("initial Morse Code empties the upper box") << QString() << "";
    QTest::newRow("sos") << "...   ---   ...   "
                         << "SOS";
    QTest::newRow("groups split at single spaces") << "... --- ..."
                                                   << "SOS";
    QTest::newRow("empty") << ""
                           << "";
}

void MainWindowTest::morseToText_replacesUpperBox() {
    QFETCH(QString, morseText);
    QFETCH(QString, expected);

    QTextEdit* morseBox = box(u"RTFMorse"_s);
    if (!morseText.isNull()) {
        morseBox->setPlainText(morseText);
    }
    const QString source = readPlainText(*morseBox);

    QVERIFY(click(u"cmdMorse2Text"_s).isEmpty());
    QCOMPARE(readPlainText(*box(u"RTFText"_s)), expected);
    QCOMPARE(readPlainText(*morseBox), source);
}

// The largest inputs convert completely, and neither box cuts the longest
// Morse text short.
void MainWindowTest::conversions_workUpToTheLimit() {
    box(u"RTFText"_s)->setPlainText(QString(32767, u','));
    QVERIFY(click(u"cmdText2Morse"_s).isEmpty());
    // A comma takes six signs and three spaces, so the box has to hold 9 × 32,767 = 294,903
    // characters.
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"--..--   "_s.repeated(32767));

    // 32,768 groups typed with single spaces.
    box(u"RTFMorse"_s)->setPlainText(u"--..-- "_s.repeated(32767) + u"--..--"_s);
    QVERIFY(click(u"cmdMorse2Text"_s).isEmpty());
    // The limits differ by one: Morse input may have 32,768 groups, while text input stops at
    // 32,767 characters.
    QCOMPARE(readPlainText(*box(u"RTFText"_s)), QString(32768, u','));
}

// The first two rows go one past their limits: 32,768 letters, and 32,768 + 1 = 32,769 groups. The
// last row encodes 11 × 1,091 = 12,001 characters, which the warning is expected to call 12,000.
// They contain only 8,728 letters, so it is the empty groups between spaces that push the count
// over the limit.
void MainWindowTest::overflow_leavesTargetEmptyWarnsAndKeepsRunning_data() {
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("targetName");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("saidInWarning");

    QTest::newRow("text one character too long")
        << "cmdText2Morse"
        << "RTFText"
        << "RTFMorse" << QString(32768, u'e') << QStringList{"32,768", "32,767"};
    QTest::newRow("Morse text one group too many")
        << "cmdMorse2Text"
        << "RTFMorse"
        << "RTFText" << (u". "_s.repeated(32768) + u"."_s)
        << QStringList{"This Morse code is too long to convert at once", "32,768 groups",
                       "This one has 32,769 groups, for 32,769 characters of text."};
    // What a user meets: the Morse code of a text as Keytalk writes it.
    QTest::newRow("the Morse code of a text of 12,000 characters")
        << "cmdMorse2Text"
        << "RTFMorse"
        << "RTFText"
        << QString::fromStdU16String(keytalk::TextToMorse(u"sos and cq "_s.repeated(1091).toStdU16String()))
        << QStringList{"about 10,900 characters of text", "for 12,000 characters of text"};
}

void MainWindowTest::overflow_leavesTargetEmptyWarnsAndKeepsRunning() {
    QFETCH(QString, buttonName);
    QFETCH(QString, sourceName);
    QFETCH(QString, targetName);
    QFETCH(QString, source);
    QFETCH(QStringList, saidInWarning);

    box(sourceName)->setPlainText(source);
    const QList<ShownMessage> shown = click(buttonName);

    // The old content must go too, so that it cannot be mistaken for the result of the failed
    // conversion.
    QCOMPARE(readPlainText(*box(targetName)), QString());
    QCOMPARE(readPlainText(*box(sourceName)), source);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, u"Keytalk"_s);
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(shown[0].modal);
    for (const QString& said : saidInWarning) {
        QVERIFY2(shown[0].text.contains(said), qPrintable(shown[0].text));
    }

    // The window goes on working.
    QVERIFY(window_->isVisible());
    box(u"RTFText"_s)->setPlainText(u"sos"_s);
    QVERIFY(click(u"cmdText2Morse"_s).isEmpty());
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"...   ---   ...   "_s);
}

// The overflow rows matter as much as the others: a failed conversion empties the target, and that
// has to be undoable too.
void MainWindowTest::undo_bringsBackTargetsTextFromBeforeTheClick_data() {
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("targetName");
    QTest::addColumn<QString>("source");

    QTest::newRow("Text -> Morse") << "cmdText2Morse"
                                   << "RTFText"
                                   << "RTFMorse"
                                   << "sos";
    QTest::newRow("Text -> Morse overflow") << "cmdText2Morse"
                                            << "RTFText"
                                            << "RTFMorse" << QString(32768, u'e');
    QTest::newRow("Text <- Morse") << "cmdMorse2Text"
                                   << "RTFMorse"
                                   << "RTFText"
                                   << "...   ---   ...   ";
    QTest::newRow("Text <- Morse overflow") << "cmdMorse2Text"
                                            << "RTFMorse"
                                            << "RTFText" << (u". "_s.repeated(32768) + u"."_s);
}

void MainWindowTest::undo_bringsBackTargetsTextFromBeforeTheClick() {
    QFETCH(QString, buttonName);
    QFETCH(QString, sourceName);
    QFETCH(QString, targetName);
    QFETCH(QString, source);

    box(sourceName)->setPlainText(source);
    QTextEdit* target = box(targetName);
    // Typing of its own before the click, which the undo must not eat into.
    target->moveCursor(QTextCursor::End);
    // The caret is at the end, after the empty last paragraph, so the lower box now reads "Morse
    // Code", a line break and "typed".
    QTest::keyClicks(target, u"typed"_s);
    const QString before = readPlainText(*target);
    QVERIFY(before.endsWith(u"typed"_s));

    click(buttonName);
    // Guards the undo check below, which would prove nothing if the click had left the target
    // alone.
    QVERIFY(readPlainText(*target) != before);

    // A single Ctrl+Z has to be enough, so the replacement must be one undo step, separate from
    // the typing before it. Clearing and inserting as two steps would bring back an empty box
    // here.
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(readPlainText(*target), before);
    QCOMPARE(readPlainText(*box(sourceName)), source);
}

// The first row has a line break and a no-break space, both of which have to survive the copy. A
// null content copies the opening words, and copying an empty box still counts as success.
void MainWindowTest::copy_putsPlainTextOnClipboardAndSaysDone_data() {
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("content");

    QTest::newRow("Copy Text to Clipboard") << "Command1"
                                            << "RTFText" << u"Hello,\nworld\u00a0!"_s;
    QTest::newRow("Copy Morse to Clipboard") << "Morse2Clipboard"
                                             << "RTFMorse"
                                             << "...   ---   ...   ";
    QTest::newRow("Copy Morse to Clipboard, initial content") << "Morse2Clipboard"
                                                              << "RTFMorse" << QString();
    QTest::newRow("Copy Morse to Clipboard, empty box") << "Morse2Clipboard"
                                                        << "RTFMorse"
                                                        << "";
}

void MainWindowTest::copy_putsPlainTextOnClipboardAndSaysDone() {
    QFETCH(QString, buttonName);
    QFETCH(QString, boxName);
    QFETCH(QString, content);

    if (!content.isNull()) {
        box(boxName)->setPlainText(content);
    }
    const QString expected = readPlainText(*box(boxName));

    // Something richer already on the clipboard, which must not survive.
    auto* stale = new QMimeData;
    stale->setText(u"stale"_s);
    stale->setHtml(u"<b>stale</b>"_s);
    // The clipboard takes ownership of the data, so nothing here deletes it.
    QGuiApplication::clipboard()->setMimeData(stale);

    const QList<ShownMessage> shown = click(buttonName);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, u"Keytalk"_s);
    QCOMPARE(shown[0].text, u"Done"_s);
    // Success shows no icon, which sets it apart from the warning in the failing case.
    QCOMPARE(shown[0].icon, QMessageBox::NoIcon);
    QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(shown[0].modal);

    const QClipboard* clipboard = QGuiApplication::clipboard();
    QVERIFY(clipboard->ownsClipboard());
    QCOMPARE(clipboard->text(), expected);
    // Exactly one format may be left. Rich text from the box, or the stale HTML, would show up
    // here as a second entry.
    QCOMPARE(clipboard->mimeData()->formats(), QStringList{u"text/plain"_s});
}

void MainWindowTest::copy_failingClipboardWarnsInsteadOfDoneAndLeavesItEmpty_data() {
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("boxName");
    QTest::newRow("Copy Text to Clipboard") << "Command1"
                                            << "RTFText";
    QTest::newRow("Copy Morse to Clipboard") << "Morse2Clipboard"
                                             << "RTFMorse";
}

void MainWindowTest::copy_failingClipboardWarnsInsteadOfDoneAndLeavesItEmpty() {
    QFETCH(QString, buttonName);
    QFETCH(QString, boxName);

    LosingClipboard::State clipboard;
    // Replaces the window from init(), which was built without this clipboard.
    openWindow(std::make_unique<LosingClipboard>(clipboard));
    const QString text = readPlainText(*box(boxName));

    const QList<ShownMessage> shown = click(buttonName);

    // One entry means the text was offered once, without another try after the loss.
    QCOMPARE(clipboard.offered, QStringList{text});
    // setText() stored the text before holds() denied it, so the content is empty only if the
    // window clears the clipboard after the failed check.
    QCOMPARE(clipboard.content, QString());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, u"Keytalk"_s);
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    QVERIFY2(shown[0].text.contains(u"clipboard could not be written"_s), qPrintable(shown[0].text));
    QVERIFY(window_->isVisible());
}

void MainWindowTest::quit_endsEventLoopWithStatusZeroWithoutClosing() {
    box(u"RTFText"_s)->setPlainText(u"unsaved"_s);
    // Only queued here; the click happens once execUntilExit() runs the event loop, so there is a
    // loop for the button to end.
    QTimer::singleShot(0, this, [this] { QTest::mouseClick(button(u"cmdQuit"_s), Qt::LeftButton); });

    ModalBoxCloser closer;
    const int status = execUntilExit();

    QCOMPARE(status, 0);
    // The changed text brings up no question about saving.
    QVERIFY(closer.shown().isEmpty());
    // Still visible, so the button ended the loop directly and not by closing the last window.
    QVERIFY(window_->isVisible());
}

// The class is declared in a .cpp file, so the generated .moc has to be included below, after the
// declaration, for its slots to link.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
