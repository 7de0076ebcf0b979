// "Convert as You Type" in the window: the entry and its key, which box is
// followed, the other box kept as the commands would write it through
// typing, pasting, undo and redo, its view left alone, the limits and undo.
// Playing and listening with the mode on are tested with the other sound
// tests, beside their fake devices.
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <memory>
#include <optional>

#include "morse/morse_codec.h"
#include "ui/main_window.h"
#include "ui/plain_text.h"
#include "window_test_support.h"

using namespace Qt::StringLiterals;
using keytalk::MainWindow;
using keytalk::readPlainText;
using keytalk::test::conversionOf;
using keytalk::test::findAction;
using keytalk::test::findBox;
using keytalk::test::kCaption;
using keytalk::test::ModalBoxCloser;
using keytalk::test::otherBox;

namespace {

const QString kTooLongMark = u"Too long to convert as you type — "_s;

}  // namespace

class ConvertAsYouTypeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entry_isInBothMenusUncheckedWithItsKey_data();
    void entry_isInBothMenusUncheckedWithItsKey();
    void off_editsLeaveTheOtherBoxAlone_data();
    void off_editsLeaveTheOtherBoxAlone();
    void turningOn_convertsOnceFromTheBoxWithTheFocus_data();
    void turningOn_convertsOnceFromTheBoxWithTheFocus();
    void editing_keepsTheOtherBoxAsTheCommandWouldWriteIt_data();
    void editing_keepsTheOtherBoxAsTheCommandWouldWriteIt();
    void editingTheFollowingBox_makesItTheOneFollowedAndNeverLoopsBack();
    void following_keepsTheOtherBoxsViewAndCaret_data();
    void following_keepsTheOtherBoxsViewAndCaret();
    void limits_markedOnceWithoutAMessageAndClearedWhenShortEnough_data();
    void limits_markedOnceWithoutAMessageAndClearedWhenShortEnough();
    void undo_inTheFollowingBoxTakesBackAWholeBurstAndNothingIsLost();
    void commands_writeAsAlwaysAndTheirSourceIsFollowed();

private:
    [[nodiscard]] QTextEdit* box(const QString& name) const { return findBox(*window_, name); }
    [[nodiscard]] QAction* entry() const { return findAction(*window_, u"mnuConvertAsYouType"_s); }
    void focus(QWidget* widget);
    QList<keytalk::test::ShownMessage> press(QKeyCombination key);
    void typeInto(const QString& name, const QString& keys);
    void perform(QTextEdit& source, const QString& step);
    void verifyFollows(const QString& sourceName);

    std::optional<keytalk::test::OwnSettings> settings_;
    std::unique_ptr<MainWindow> window_;
};

void ConvertAsYouTypeTest::init() {
    settings_.emplace();
    window_ = std::make_unique<MainWindow>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void ConvertAsYouTypeTest::cleanup() {
    window_.reset();
    settings_.reset();
}

void ConvertAsYouTypeTest::focus(QWidget* widget) {
    widget->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), widget);
}

// A key pressed where the focus is, as a user presses it, shortcuts
// included; whatever modal box it opens is closed and returned.
QList<keytalk::test::ShownMessage> ConvertAsYouTypeTest::press(QKeyCombination key) {
    ModalBoxCloser closer;
    QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    QCoreApplication::processEvents();
    return closer.shown();
}

void ConvertAsYouTypeTest::typeInto(const QString& name, const QString& keys) {
    focus(box(name));
    QTest::keyClicks(box(name), keys);
}

void ConvertAsYouTypeTest::verifyFollows(const QString& sourceName) {
    QCOMPARE(readPlainText(*box(otherBox(sourceName))), conversionOf(sourceName, readPlainText(*box(sourceName))));
}

void ConvertAsYouTypeTest::entry_isInBothMenusUncheckedWithItsKey_data() {
    QTest::addColumn<QString>("boxName");
    QTest::newRow("upper box") << "RTFText";
    QTest::newRow("lower box") << "RTFMorse";
}

// After the editing entries, before the sound; the entry in a box's menu
// turns the mode on from that box, and the next menu shows it on.
void ConvertAsYouTypeTest::entry_isInBothMenusUncheckedWithItsKey() {
    QFETCH(QString, boxName);

    // From the other box, so that the right-click has to bring the focus.
    focus(box(otherBox(boxName)));
    for (const bool on : {false, true}) {
        // The click brings the focus, as a right-click does; the menu comes
        // of the request that follows it.
        const QPoint at(20, 10);
        QTest::mouseClick(box(boxName)->viewport(), Qt::RightButton, {}, at);
        QCOMPARE(QApplication::focusWidget(), box(boxName));
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, box(boxName)->viewport()->mapToGlobal(at));
        QApplication::sendEvent(box(boxName)->viewport(), &request);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QStringList names;
        QAction* found = nullptr;
        for (QAction* candidate : menu->actions()) {
            names.append(candidate->objectName());
            if (candidate->objectName() == u"mnuConvertAsYouType"_s) {
                found = candidate;
            }
        }
        QVERIFY2(found != nullptr, qPrintable(names.join(u' ')));
        // The shortcut after a tab, as in Qt's own entries, for a screen reader.
        QCOMPARE(found->text(), u"Convert as You Type\tF7"_s);
        QVERIFY(found->isCheckable());
        QCOMPARE(found->isChecked(), on);
        QCOMPARE(found->shortcut(), QKeySequence(Qt::Key_F7));
        QVERIFY(names.indexOf(u"select-all"_s) < names.indexOf(found->objectName()));
        QVERIFY(names.indexOf(found->objectName()) <
                names.indexOf(boxName == u"RTFText"_s ? u"mnuPlayText"_s : u"mnuPlayMorse"_s));
        if (!on) {
            found->trigger();
        }
        menu->close();
    }
    QVERIFY(entry()->isChecked());
    verifyFollows(boxName);
}

void ConvertAsYouTypeTest::off_editsLeaveTheOtherBoxAlone_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<bool>("turnedOnAndOffFirst");
    QTest::newRow("upper box, as the window opens") << "RTFText" << false;
    QTest::newRow("lower box, as the window opens") << "RTFMorse" << false;
    QTest::newRow("upper box, after turning it on and off") << "RTFText" << true;
    QTest::newRow("lower box, after turning it on and off") << "RTFMorse" << true;
}

void ConvertAsYouTypeTest::off_editsLeaveTheOtherBoxAlone() {
    QFETCH(QString, boxName);
    QFETCH(bool, turnedOnAndOffFirst);

    focus(box(boxName));
    if (turnedOnAndOffFirst) {
        QVERIFY(press(Qt::Key_F7).isEmpty());
        QVERIFY(entry()->isChecked());
        QVERIFY(press(Qt::Key_F7).isEmpty());
    }
    QVERIFY(!entry()->isChecked());
    const QString other = readPlainText(*box(otherBox(boxName)));
    typeInto(boxName, u"... --- ..."_s);
    QTest::keyClick(box(boxName), Qt::Key_Backspace);
    QCOMPARE(readPlainText(*box(otherBox(boxName))), other);
}

void ConvertAsYouTypeTest::turningOn_convertsOnceFromTheBoxWithTheFocus_data() {
    QTest::addColumn<QString>("focusedBefore");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("sourceName");
    QTest::newRow("upper box focused") << "RTFMorse"
                                       << "RTFText"
                                       << "RTFText";
    QTest::newRow("lower box focused") << "RTFText"
                                       << "RTFMorse"
                                       << "RTFMorse";
    // Where the user last was: the window starts in the upper box.
    QTest::newRow("a button focused, the upper box had it last") << "RTFText"
                                                                 << "cmdQuit"
                                                                 << "RTFText";
    QTest::newRow("a button focused, the lower box had it last") << "RTFMorse"
                                                                 << "cmdQuit"
                                                                 << "RTFMorse";
}

void ConvertAsYouTypeTest::turningOn_convertsOnceFromTheBoxWithTheFocus() {
    QFETCH(QString, focusedBefore);
    QFETCH(QString, focused);
    QFETCH(QString, sourceName);

    box(u"RTFText"_s)->setPlainText(u"Hi there!"_s);
    box(u"RTFMorse"_s)->setPlainText(u".- -..."_s);
    const QString source = readPlainText(*box(sourceName));
    focus(window_->findChild<QWidget*>(focusedBefore));
    focus(window_->findChild<QWidget*>(focused));

    QVERIFY(press(Qt::Key_F7).isEmpty());

    QVERIFY(entry()->isChecked());
    QCOMPARE(readPlainText(*box(sourceName)), source);
    QCOMPARE(readPlainText(*box(otherBox(sourceName))), conversionOf(sourceName, source));
}

void ConvertAsYouTypeTest::editing_keepsTheOtherBoxAsTheCommandWouldWriteIt_data() {
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("start");
    // Steps: "type:" text, "paste:" text, "left:"/"select:" a count of
    // characters back, "backspace:"/"delete:" a count, "home", "end",
    // "undo", "redo".
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("upper box") << "RTFText"
                               << "Normal text" << QStringList{u"end"_s,           u"type:, Hello World!"_s,
                                                               u"backspace:2"_s,   u"home"_s,
                                                               u"type:  "_s,       u"left:1"_s,
                                                               u"paste:é\nx(y)"_s, u"end"_s,
                                                               u"select:4"_s,      u"type:q"_s,
                                                               u"left:2"_s,        u"delete:1"_s,
                                                               u"undo"_s,          u"undo"_s,
                                                               u"redo"_s,          u"home"_s,
                                                               u"delete:3"_s,      u"undo"_s};
    QTest::newRow("lower box")
        << "RTFMorse"
        << ".- -..."
        << QStringList{u"end"_s,      u"type: -.-."_s,  u"type:    "_s, u"type:.--"_s, u"backspace:5"_s,
                       u"left:4"_s,   u"type:......"_s, u"home"_s,      u"type:   "_s, u"paste:--.. \n. "_s,
                       u"select:3"_s, u"type:-"_s,      u"end"_s,       u"type:  "_s,  u"undo"_s,
                       u"redo"_s,     u"undo"_s,        u"undo"_s,      u"home"_s,     u"delete:2"_s};
}

// After every step the other box holds what the command would write for the
// whole source; every step but a move changes the source.
void ConvertAsYouTypeTest::editing_keepsTheOtherBoxAsTheCommandWouldWriteIt() {
    QFETCH(QString, sourceName);
    QFETCH(QString, start);
    QFETCH(QStringList, steps);

    QTextEdit* source = box(sourceName);
    source->setPlainText(start);
    focus(source);
    QVERIFY(press(Qt::Key_F7).isEmpty());
    verifyFollows(sourceName);

    for (const QString& step : steps) {
        const QString before = readPlainText(*source);
        perform(*source, step);
        const bool moves =
            step == u"home"_s || step == u"end"_s || step.startsWith(u"left:"_s) || step.startsWith(u"select:"_s);
        QVERIFY2(moves || readPlainText(*source) != before, qPrintable(u"the step changed nothing: "_s + step));
        QCOMPARE(readPlainText(*box(otherBox(sourceName))), conversionOf(sourceName, readPlainText(*source)));
    }
}

// One step of a user's editing, as the editing test's table writes them.
void ConvertAsYouTypeTest::perform(QTextEdit& source, const QString& step) {
    const QString argument = step.section(u':', 1);
    const int count = argument.toInt();
    if (step.startsWith(u"type:"_s)) {
        QTest::keyClicks(&source, argument);
    } else if (step.startsWith(u"paste:"_s)) {
        QGuiApplication::clipboard()->setText(argument);
        QTest::keyClick(&source, Qt::Key_V, Qt::ControlModifier);
    } else if (step.startsWith(u"left:"_s) || step.startsWith(u"select:"_s)) {
        QTextCursor cursor = source.textCursor();
        cursor.movePosition(QTextCursor::Left,
                            step.startsWith(u"left:"_s) ? QTextCursor::MoveAnchor : QTextCursor::KeepAnchor, count);
        source.setTextCursor(cursor);
    } else if (step.startsWith(u"backspace:"_s) || step.startsWith(u"delete:"_s)) {
        const Qt::Key key = step.startsWith(u"delete:"_s) ? Qt::Key_Delete : Qt::Key_Backspace;
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(&source, key);
        }
    } else if (step == u"home"_s || step == u"end"_s) {
        QTest::keyClick(&source, step == u"home"_s ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
    } else if (step == u"undo"_s || step == u"redo"_s) {
        QTest::keyClick(&source, Qt::Key_Z,
                        step == u"undo"_s ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
    } else {
        QFAIL(qPrintable(u"no such step: "_s + step));
    }
}

// Each box leads once it is edited; the box that follows is not followed
// back for its own updates, so the upper box keeps "hi!" as typed.
void ConvertAsYouTypeTest::editingTheFollowingBox_makesItTheOneFollowedAndNeverLoopsBack() {
    box(u"RTFText"_s)->clear();
    focus(box(u"RTFText"_s));
    QVERIFY(press(Qt::Key_F7).isEmpty());
    typeInto(u"RTFText"_s, u"hi!"_s);
    QCOMPARE(readPlainText(*box(u"RTFText"_s)), u"hi!"_s);
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"....   ..            "_s);

    box(u"RTFMorse"_s)->moveCursor(QTextCursor::End);
    typeInto(u"RTFMorse"_s, u"-"_s);
    QCOMPARE(readPlainText(*box(u"RTFText"_s)), u"HI T"_s);

    box(u"RTFText"_s)->moveCursor(QTextCursor::End);
    typeInto(u"RTFText"_s, u"e"_s);
    QCOMPARE(readPlainText(*box(u"RTFText"_s)), u"HI Te"_s);
    verifyFollows(u"RTFText"_s);
}

void ConvertAsYouTypeTest::following_keepsTheOtherBoxsViewAndCaret_data() {
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("typed");
    QTest::newRow("upper box followed") << "RTFText" << u"the quick brown fox "_s.repeated(200) << "e";
    QTest::newRow("lower box followed") << "RTFMorse" << u"- ....    "_s.repeated(1000) << ".";
}

// Typing at the end leaves the other box scrolled where it was with its
// caret in place; typing at the start moves its caret along with its text.
void ConvertAsYouTypeTest::following_keepsTheOtherBoxsViewAndCaret() {
    QFETCH(QString, sourceName);
    QFETCH(QString, source);
    QFETCH(QString, typed);

    QTextEdit* follower = box(otherBox(sourceName));
    box(sourceName)->setPlainText(source);
    focus(box(sourceName));
    QVERIFY(press(Qt::Key_F7).isEmpty());
    QScrollBar* scroll = follower->verticalScrollBar();
    QVERIFY(scroll->maximum() > 0);
    scroll->setValue(scroll->maximum() / 2);
    QTextCursor caret = follower->textCursor();
    caret.setPosition(100);
    follower->setTextCursor(caret);
    const int scrolledTo = scroll->value();

    box(sourceName)->moveCursor(QTextCursor::End);
    QTest::keyClicks(box(sourceName), typed);
    verifyFollows(sourceName);
    QCOMPARE(scroll->value(), scrolledTo);
    QCOMPARE(follower->textCursor().position(), 100);

    const int length = follower->document()->characterCount();
    box(sourceName)->moveCursor(QTextCursor::Start);
    QTest::keyClicks(box(sourceName), typed);
    verifyFollows(sourceName);
    QCOMPARE(scroll->value(), scrolledTo);
    QCOMPARE(follower->textCursor().position(), 100 + follower->document()->characterCount() - length);
}

void ConvertAsYouTypeTest::limits_markedOnceWithoutAMessageAndClearedWhenShortEnough_data() {
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("longest");
    QTest::addColumn<QString>("onePastIt");
    // How many characters at the start take one character or group away.
    QTest::addColumn<int>("oneLess");
    QTest::newRow("text of 32,767 characters") << "RTFText" << u"e"_s.repeated(32767) << "t" << 1;
    QTest::newRow("Morse code of 32,768 groups") << "RTFMorse" << u"."_s + u" ."_s.repeated(32767) << " " << 2;
}

void ConvertAsYouTypeTest::limits_markedOnceWithoutAMessageAndClearedWhenShortEnough() {
    QFETCH(QString, sourceName);
    QFETCH(QString, longest);
    QFETCH(QString, onePastIt);
    QFETCH(int, oneLess);

    QTextEdit* source = box(sourceName);
    const QString description = source->accessibleDescription();
    const QRect geometry = window_->geometry();
    source->setPlainText(longest);
    focus(source);
    QVERIFY(press(Qt::Key_F7).isEmpty());
    verifyFollows(sourceName);
    const QString lastGood = readPlainText(*box(otherBox(sourceName)));
    QSignalSpy captions(window_.get(), &QWidget::windowTitleChanged);

    // Past the limit: no message box at any keystroke, one mark, and the
    // other box keeps its last good content.
    source->moveCursor(QTextCursor::End);
    ModalBoxCloser closer;
    QTest::keyClicks(source, onePastIt + onePastIt);
    QTest::qWait(50);
    QVERIFY(closer.shown().isEmpty());
    QCOMPARE(captions.count(), 1);
    QCOMPARE(window_->windowTitle(), kTooLongMark + kCaption);
    QVERIFY2(source->accessibleDescription().startsWith(description + u' ') &&
                 source->accessibleDescription().contains(u"too long to convert as you type"_s),
             qPrintable(source->accessibleDescription()));
    QCOMPARE(readPlainText(*box(otherBox(sourceName))), lastGood);
    QCOMPARE(window_->geometry(), geometry);

    // Short enough again, by an edit elsewhere: the mark goes, and the other
    // box catches up with everything done meanwhile.
    QTest::keyClick(source, Qt::Key_Backspace);
    QCOMPARE(window_->windowTitle(), kTooLongMark + kCaption);
    source->moveCursor(QTextCursor::Start);
    for (int i = 0; i < oneLess; ++i) {
        QCOMPARE(window_->windowTitle(), kTooLongMark + kCaption);
        QTest::keyClick(source, Qt::Key_Delete);
    }
    QCOMPARE(captions.count(), 2);
    QCOMPARE(window_->windowTitle(), kCaption);
    QCOMPARE(source->accessibleDescription(), description);
    verifyFollows(sourceName);
    QVERIFY(readPlainText(*box(otherBox(sourceName))) != lastGood);

    // Turning the mode off takes the mark away too.
    source->moveCursor(QTextCursor::End);
    QTest::keyClicks(source, onePastIt);
    QCOMPARE(window_->windowTitle(), kTooLongMark + kCaption);
    QVERIFY(press(Qt::Key_F7).isEmpty());
    QVERIFY(!entry()->isChecked());
    QCOMPARE(window_->windowTitle(), kCaption);
    QCOMPARE(source->accessibleDescription(), description);
    QVERIFY(closer.shown().isEmpty());
}

// The box that follows records its updates as one undo step for each of the
// source's own, so Ctrl+Z there takes back a whole burst of typing; it then
// leads, and Ctrl+Z in the other box brings back what that one held.
void ConvertAsYouTypeTest::undo_inTheFollowingBoxTakesBackAWholeBurstAndNothingIsLost() {
    QTextEdit* upper = box(u"RTFText"_s);
    QTextEdit* lower = box(u"RTFMorse"_s);
    focus(upper);
    QVERIFY(press(Qt::Key_F7).isEmpty());
    const QString converted = readPlainText(*lower);
    QCOMPARE(converted, conversionOf(u"RTFText"_s, u"Normal text\n"_s));

    upper->moveCursor(QTextCursor::End);
    typeInto(u"RTFText"_s, u"sos"_s);
    const QString typed = readPlainText(*upper);
    verifyFollows(u"RTFText"_s);

    focus(lower);
    QVERIFY(press(Qt::CTRL | Qt::Key_Z).isEmpty());
    QCOMPARE(readPlainText(*lower), converted);
    QCOMPARE(readPlainText(*upper), u"NORMAL TEXT"_s);

    focus(upper);
    QVERIFY(press(Qt::CTRL | Qt::Key_Z).isEmpty());
    QCOMPARE(readPlainText(*upper), typed);
    verifyFollows(u"RTFText"_s);

    // Turning the mode on was one step too: the lower box's own text comes
    // back from before it.
    focus(lower);
    QVERIFY(press(Qt::CTRL | Qt::Key_Z).isEmpty());
    QVERIFY(press(Qt::CTRL | Qt::Key_Z).isEmpty());
    QCOMPARE(readPlainText(*lower), u"Morse Code\n"_s);
    verifyFollows(u"RTFMorse"_s);
}

// With the mode on the buttons still write their target whole, and the box
// they read is the one followed from then on.
void ConvertAsYouTypeTest::commands_writeAsAlwaysAndTheirSourceIsFollowed() {
    QTextEdit* upper = box(u"RTFText"_s);
    QTextEdit* lower = box(u"RTFMorse"_s);
    upper->setPlainText(u"Hi!"_s);
    focus(upper);
    QVERIFY(press(Qt::Key_F7).isEmpty());
    const QString morse = readPlainText(*lower);

    QTest::mouseClick(window_->findChild<QPushButton*>(u"cmdMorse2Text"_s), Qt::LeftButton);
    QCOMPARE(readPlainText(*upper), u"HI"_s);
    QCOMPARE(readPlainText(*lower), morse);

    lower->moveCursor(QTextCursor::End);
    typeInto(u"RTFMorse"_s, u"."_s);
    QCOMPARE(readPlainText(*upper), u"HI E"_s);

    QTest::mouseClick(window_->findChild<QPushButton*>(u"cmdText2Morse"_s), Qt::LeftButton);
    QCOMPARE(readPlainText(*lower), conversionOf(u"RTFText"_s, u"HI E"_s));
    QCOMPARE(readPlainText(*upper), u"HI E"_s);
    upper->moveCursor(QTextCursor::End);
    typeInto(u"RTFText"_s, u"!"_s);
    QCOMPARE(readPlainText(*upper), u"HI E!"_s);
    verifyFollows(u"RTFText"_s);
}

QTEST_MAIN(ConvertAsYouTypeTest)
#include "convert_as_you_type_test.moc"
