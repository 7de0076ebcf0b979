// The keys a keyboard user, and a screen-reader user most of all, works the
// window with beyond Tab and Space: Return and Enter on a button, Shift+F10
// and the Menu key in a box, and menu entries a reader speaks with their
// shortcuts.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QWindow>
#include <memory>
#include <vector>

#include "tests/ui/window_test_support.h"
#include "ui/main_window.h"
#include "ui/plain_text.h"

using namespace Qt::StringLiterals;

namespace keytalk {

namespace {

const QStringList kButtonNames{"cmdText2Morse", "cmdMorse2Text", "Command1", "Morse2Clipboard", "cmdQuit"};

QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

QString activeEntry(const QMenu& menu) {
    return menu.activeAction() == nullptr ? QString() : menu.activeAction()->objectName();
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void returnAndEnter_pressTheFocusedButtonOnly_data();
    void returnAndEnter_pressTheFocusedButtonOnly();
    void returnWithModifiersOrHeldDown_pressesNothing_data();
    void returnWithModifiersOrHeldDown_pressesNothing();
    void returnInABox_typesALineBreak();

    void keyboardMenus_openOnTheirFirstEntry_data();
    void keyboardMenus_openOnTheirFirstEntry();
    void mouseMenus_openWithNoEntryActive();
    void menuEntries_areNamedWithTheirShortcuts_data();
    void menuEntries_areNamedWithTheirShortcuts();

private:
    [[nodiscard]] QTextEdit* box(const QString& name) const { return test::findBox(*window_, name); }
    [[nodiscard]] QPushButton* button(const QString& name) const;
    QMenu* openMenuWithMouse(QTextEdit* target);
    void focus(QWidget* widget);
    // Sends the key through the window, as the X server delivers it.
    void pressInWindow(QKeyCombination key);
    // What the Menu key becomes once X11 has delivered it: the platform
    // turns it into a keyboard context-menu event for the focused control,
    // at its text cursor.
    void pressMenuKey(QTextEdit* target);

    std::unique_ptr<MainWindow> window_;
};

void KeyboardTest::init() {
    window_ = std::make_unique<MainWindow>();
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void KeyboardTest::cleanup() {
    if (QMenu* menu = openMenu()) {
        menu->close();
    }
    window_.reset();
}

QPushButton* KeyboardTest::button(const QString& name) const {
    auto* found = window_->findChild<QPushButton*>(name, Qt::FindDirectChildrenOnly);
    if (found == nullptr) {
        qFatal("no button %s", qPrintable(name));
    }
    return found;
}

// Right-clicks the box; the menu stays open until closed.
QMenu* KeyboardTest::openMenuWithMouse(QTextEdit* target) {
    const QPoint at(20, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->viewport()->mapToGlobal(at));
    QApplication::sendEvent(target->viewport(), &event);
    return openMenu();
}

void KeyboardTest::focus(QWidget* widget) {
    widget->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), widget);
}

void KeyboardTest::pressInWindow(QKeyCombination key) {
    QTest::keyClick(window_->windowHandle(), key.key(), key.keyboardModifiers());
}

void KeyboardTest::pressMenuKey(QTextEdit* target) {
    const QPoint at = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
}

void KeyboardTest::returnAndEnter_pressTheFocusedButtonOnly_data() {
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    for (const QString& name : kButtonNames) {
        QTest::addRow("Return on %s", qPrintable(name)) << name << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::addRow("keypad Enter on %s", qPrintable(name)) << name << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
}

// Quit, pressed outside an event loop, asks a loop that is not running to
// end, which does nothing: the suite goes on.
void KeyboardTest::returnAndEnter_pressTheFocusedButtonOnly() {
    QFETCH(QString, buttonName);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (const QString& name : kButtonNames) {
        QVERIFY(!button(name)->isDefault());
        QVERIFY(!button(name)->autoDefault());
        clicks.push_back(std::make_unique<QSignalSpy>(button(name), &QPushButton::clicked));
    }
    focus(button(buttonName));

    test::ModalBoxCloser closer;
    pressInWindow(QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(key)));

    for (qsizetype i = 0; i < kButtonNames.size(); ++i) {
        QCOMPARE(clicks[static_cast<std::size_t>(i)]->size(), kButtonNames[i] == buttonName ? 1 : 0);
    }
    // Pressed, not only clicked: the command ran.
    if (buttonName == u"cmdText2Morse"_s) {
        QVERIFY(readPlainText(*box(u"RTFMorse"_s)).startsWith(u"-.   ---   .-.   "_s));
    } else if (buttonName == u"Command1"_s || buttonName == u"Morse2Clipboard"_s) {
        QTRY_COMPARE(closer.shown().size(), 1);
        QCOMPARE(closer.shown()[0].text, u"Done"_s);
    }
}

void KeyboardTest::returnWithModifiersOrHeldDown_pressesNothing_data() {
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::newRow("Ctrl+Return") << int(Qt::ControlModifier) << false;
    QTest::newRow("Shift+Return") << int(Qt::ShiftModifier) << false;
    QTest::newRow("Alt+Return") << int(Qt::AltModifier) << false;
    QTest::newRow("Return held down, repeating") << int(Qt::NoModifier) << true;
}

void KeyboardTest::returnWithModifiersOrHeldDown_pressesNothing() {
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);

    QPushButton* convert = button(u"cmdText2Morse"_s);
    focus(convert);
    QSignalSpy clicks(convert, &QPushButton::clicked);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::KeyboardModifiers(modifiers), u"\r"_s, autoRepeat);
    QApplication::sendEvent(convert, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::KeyboardModifiers(modifiers), u"\r"_s, autoRepeat);
    QApplication::sendEvent(convert, &release);

    QVERIFY(clicks.isEmpty());
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"Morse Code\n"_s);
}

// Return belongs to the buttons only; in a box it still starts a new line.
void KeyboardTest::returnInABox_typesALineBreak() {
    QTextEdit* upper = box(u"RTFText"_s);
    focus(upper);
    upper->moveCursor(QTextCursor::End);
    pressInWindow(Qt::Key_Return);
    QCOMPARE(readPlainText(*upper), u"Normal text\n\n"_s);
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"Morse Code\n"_s);
}

void KeyboardTest::keyboardMenus_openOnTheirFirstEntry_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<bool>("shiftF10");
    for (const char* name : {"RTFText", "RTFMorse"}) {
        QTest::addRow("Menu key in %s", name) << name << false;
        QTest::addRow("Shift+F10 in %s", name) << name << true;
    }
}

// Opened with no entry active, the menu says nothing to a screen reader
// until Down is pressed.
void KeyboardTest::keyboardMenus_openOnTheirFirstEntry() {
    QFETCH(QString, boxName);
    QFETCH(bool, shiftF10);

    // The entry Down makes active in a menu that has none: Qt's choice.
    QMenu* byMouse = openMenuWithMouse(box(boxName));
    QVERIFY(byMouse != nullptr);
    QTest::keyClick(byMouse, Qt::Key_Down);
    const QString first = activeEntry(*byMouse);
    QVERIFY(!first.isEmpty());
    byMouse->close();

    focus(box(boxName));
    if (shiftF10) {
        pressInWindow(QKeyCombination(Qt::ShiftModifier, Qt::Key_F10));
    } else {
        pressMenuKey(box(boxName));
    }
    QTRY_VERIFY(openMenu() != nullptr);
    QMenu* menu = openMenu();
    // The box's own menu, with Keytalk's entries.
    QVERIFY(menu->findChild<QAction*>(u"mnuSoundSettings"_s) != nullptr);
    QTRY_COMPARE(activeEntry(*menu), first);

    // Down goes on from there, as in any menu.
    QTest::keyClick(menu, Qt::Key_Down);
    QVERIFY(!activeEntry(*menu).isEmpty());
    QVERIFY(activeEntry(*menu) != first);
}

// The pointer chooses an entry in a menu opened with the mouse.
void KeyboardTest::mouseMenus_openWithNoEntryActive() {
    QMenu* menu = openMenuWithMouse(box(u"RTFText"_s));
    QVERIFY(menu != nullptr);
    // Longer than a menu opened from the keyboard waits for the focus.
    QTest::qWait(800);
    QCOMPARE(menu->activeAction(), nullptr);
}

void KeyboardTest::menuEntries_areNamedWithTheirShortcuts_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QStringList>("names");
    const QStringList both{u"Convert as You Type\tF7"_s, u"Play Morse Sound\tF5"_s, u"Stop Sound\tShift+F5"_s,
                           u"Save Morse Sound As…\tCtrl+Shift+S"_s, u"Sound Settings…"_s};
    QTest::newRow("upper box") << "RTFText" << both;
    QTest::newRow("lower box") << "RTFMorse"
                               << both + QStringList{u"Read Morse from Sound File…\tCtrl+O"_s, u"Listen for Morse"_s};
}

// What a screen reader reads: the entry's accessible name, which for Qt's
// own entries already holds the shortcut ("Undo\tCtrl+Z").
void KeyboardTest::menuEntries_areNamedWithTheirShortcuts() {
    QFETCH(QString, boxName);
    QFETCH(QStringList, names);

    focus(box(boxName));
    pressMenuKey(box(boxName));
    QTRY_VERIFY(openMenu() != nullptr);
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(openMenu());
    QVERIFY(menu != nullptr);
    QStringList found;
    for (int i = 0; i < menu->childCount(); ++i) {
        const QString name = menu->child(i)->text(QAccessible::Name);
        const QString label = name.section(u'\t', 0, 0);
        if (label == u"Undo"_s) {
            QCOMPARE(name, u"Undo\t"_s + QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText));
        }
        if (menu->child(i)->object()->objectName().startsWith(u"mnu"_s)) {
            found.append(name);
        }
    }
    for (const QString& name : names) {
        QVERIFY2(found.contains(name), qPrintable(found.join(u" | "_s)));
    }
}

}  // namespace keytalk

QTEST_MAIN(keytalk::KeyboardTest)
#include "keyboard_test.moc"
