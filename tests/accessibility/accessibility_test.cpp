// What a screen reader learns about the window: it is a window named by its
// caption, every control has a name, the two boxes say what to type into
// them, and all of them are reachable from the window's own accessible object.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <memory>

#include "ui/accessibility.h"
#include "ui/main_window.h"

namespace keytalk {

namespace {

QAccessibleInterface* accessibleOf(QWidget* widget) {
    return widget == nullptr ? nullptr : QAccessible::queryAccessibleInterface(widget);
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    // As the program does, before any window exists.
    void initTestCase() { installAccessibility(); }
    void init() { window_ = std::make_unique<MainWindow>(); }
    void cleanup() { window_.reset(); }

    void windowIsAWindowNamedByItsCaption();
    void controlIsNamedForScreenReaders_data();
    void controlIsNamedForScreenReaders();
    void everyControlIsAChildOfTheWindow();

private:
    [[nodiscard]] QWidget* find(const QString& objectName) const {
        if (window_->objectName() == objectName) {
            return window_.get();
        }
        return window_->findChild<QWidget*>(objectName);
    }

    std::unique_ptr<MainWindow> window_;
};

// Announced as a plain pane, the window would not be read out when it opens
// or comes to the front; a reader names a window by its title bar.
void AccessibilityTest::windowIsAWindowNamedByItsCaption() {
    QWidget* window = find(QStringLiteral("Form1"));
    QVERIFY(window == window_.get());
    QAccessibleInterface* accessible = accessibleOf(window);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::Window);
    QCOMPARE(accessible->text(QAccessible::Name),
             QStringLiteral("Keytalk v1.0 by the Keytalk authors  https://keytalk.example.org"));
}

void AccessibilityTest::controlIsNamedForScreenReaders_data() {
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");

    QTest::newRow("text box") << "RTFText" << int(QAccessible::EditableText) << "Normal text";
    QTest::newRow("morse box") << "RTFMorse" << int(QAccessible::EditableText) << "Morse code";
    QTest::newRow("text to morse") << "cmdText2Morse" << int(QAccessible::Button) << "Text -> Morse";
    QTest::newRow("morse to text") << "cmdMorse2Text" << int(QAccessible::Button) << "Text <- Morse";
    QTest::newRow("quit") << "cmdQuit" << int(QAccessible::Button) << "Quit";
    QTest::newRow("copy text") << "Command1" << int(QAccessible::Button) << "Copy Text to Clipboard";
    QTest::newRow("copy morse") << "Morse2Clipboard" << int(QAccessible::Button) << "Copy Morse to Clipboard";
}

void AccessibilityTest::controlIsNamedForScreenReaders() {
    QFETCH(QString, objectName);
    QFETCH(int, role);
    QFETCH(QString, name);

    QWidget* widget = find(objectName);
    QVERIFY2(widget != nullptr, qPrintable(objectName));
    QAccessibleInterface* accessible = accessibleOf(widget);
    QVERIFY(accessible != nullptr);
    QVERIFY(accessible->isValid());
    QCOMPARE(int(accessible->role()), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
}

// A reader walks the tree from the window down; a control that is not in it
// is invisible however well it is named.
void AccessibilityTest::everyControlIsAChildOfTheWindow() {
    QAccessibleInterface* window = accessibleOf(window_.get());
    QVERIFY(window != nullptr);

    QSet<QString> reached;
    QSet<QString> names;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        QVERIFY(child != nullptr);
        QWidget* widget = qobject_cast<QWidget*>(child->object());
        if (widget == nullptr) {
            continue;
        }
        reached.insert(widget->objectName());
        const QString name = child->text(QAccessible::Name);
        QVERIFY2(!name.isEmpty(), qPrintable(widget->objectName() + QStringLiteral(" has no accessible name")));
        QVERIFY2(!names.contains(name), qPrintable(QStringLiteral("two controls are both called ") + name));
        names.insert(name);
    }
    QStringList found = reached.values();
    found.sort();
    QStringList controls{QStringLiteral("RTFText"),        QStringLiteral("RTFMorse"), QStringLiteral("cmdText2Morse"),
                         QStringLiteral("cmdMorse2Text"),  QStringLiteral("cmdQuit"),  QStringLiteral("Command1"),
                         QStringLiteral("Morse2Clipboard")};
    controls.sort();
    QCOMPARE(found, controls);
}

}  // namespace keytalk

QTEST_MAIN(keytalk::AccessibilityTest)
#include "accessibility_test.moc"
