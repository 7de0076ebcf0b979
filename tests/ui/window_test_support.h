// Helpers shared by the window's tests.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QList>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <initializer_list>
#include <string>

#include "morse/morse_codec.h"

namespace keytalk::test {

// Points PulseAudio at a socket that does not exist, with autospawn off, so
// that the program finds no sound server and never reaches the user's own.
// Call it before the application exists: libpulse reads these once.
inline void pointAtNoSoundServer() {
    static QTemporaryDir folder;
    qputenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());
    qputenv("PULSE_SERVER",
            (QStringLiteral("unix:") + folder.filePath(QStringLiteral("no-server/native"))).toLocal8Bit());
    QFile config(folder.filePath(QStringLiteral("client.conf")));
    if (config.open(QIODevice::WriteOnly)) {
        config.write("autospawn = no\n");
    }
    qputenv("PULSE_CLIENTCONFIG", config.fileName().toLocal8Bit());
}

// Settings of the test's own, empty at first, for as long as this lives.
// Each test program already runs with settings folders of its own; this
// keeps its test functions apart, so that none sees what another chose.
// Qt keeps the folder it first looked up, so it is set outright.
class OwnSettings {
public:
    OwnSettings() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path()); }

    [[nodiscard]] QString folder() const { return folder_.path(); }
    [[nodiscard]] QString file() const { return folder_.filePath(QStringLiteral("Keytalk/Keytalk.conf")); }

private:
    QTemporaryDir folder_;
};

// The window's caption as it opens, which marks of what is going on join.
inline const QString kCaption = QStringLiteral("Keytalk v1.0 by the Keytalk authors  https://keytalk.example.org");

// The window's size and where each of its controls is: what the window
// showing what it does must leave alone.
inline QList<QRect> layoutOf(const QWidget& window) {
    QList<QRect> layout{QRect(QPoint(), window.size())};
    for (const QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        layout.append(control->geometry());
    }
    return layout;
}

// The window's box of that object name; a test without it cannot go on.
inline QTextEdit* findBox(const QWidget& window, const QString& name) {
    auto* found = window.findChild<QTextEdit*>(name, Qt::FindDirectChildrenOnly);
    if (found == nullptr) {
        qFatal("no text box %s", qPrintable(name));
    }
    return found;
}

// The window's command of that object name, wherever it hangs: on the
// window or on one of its boxes.
inline QAction* findAction(const QWidget& window, const QString& name) {
    const QList<QAction*> actions = window.actions() + findBox(window, QStringLiteral("RTFText"))->actions() +
                                    findBox(window, QStringLiteral("RTFMorse"))->actions();
    for (QAction* candidate : actions) {
        if (candidate->objectName() == name) {
            return candidate;
        }
    }
    qFatal("no action %s", qPrintable(name));
}

// What a conversion command would write into the other box for `text` of
// the box `sourceName`.
inline QString conversionOf(const QString& sourceName, const QString& text) {
    const std::u16string units = text.toStdU16String();
    return QString::fromStdU16String(sourceName == u"RTFText" ? TextToMorse(units) : MorseToText(units));
}

inline QString otherBox(const QString& name) {
    return name == u"RTFText" ? QStringLiteral("RTFMorse") : QStringLiteral("RTFText");
}

// Morse text as written: each group followed by three spaces.
inline QString morse(std::initializer_list<const char*> groups) {
    QString text;
    for (const char* group : groups) {
        text += QString::fromLatin1(group) + QStringLiteral("   ");
    }
    return text;
}

// Right-clicks the box as a user would; the menu it opens stays open until
// closed. Null when none opened.
inline QMenu* openContextMenu(QTextEdit& box) {
    const QPoint at(20, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, box.viewport()->mapToGlobal(at));
    QApplication::sendEvent(box.viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Triggers `command` and runs `steps` on the modal dialog of that type it
// opens, while it is shown; the dialog is cancelled afterwards unless
// `steps` closed it. False when no such dialog opened.
template <typename Dialog>
bool inModalDialog(QAction& command, const std::function<void(Dialog&)>& steps) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        ran = true;
        steps(*dialog);
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
    command.trigger();
    return ran;
}

// Opens the window's Sound Settings and runs `steps` on the dialog while it
// is shown; the dialog is cancelled afterwards unless `steps` closed it.
inline void inSettingsDialog(const QWidget& window, const std::function<void(QDialog&)>& steps) {
    QVERIFY2(inModalDialog(*findAction(window, QStringLiteral("mnuSoundSettings")), steps),
             "Sound Settings did not open a modal dialog");
}

// What the event loop returns when it was still running after 30 s.
inline constexpr int kLoopNeverEnded = -1;

// Runs the event loop until something ends it, and returns its status. A
// loop that runs on for 30 s is ended with kLoopNeverEnded, so that a broken
// Quit fails instead of hanging the suite.
inline int execUntilExit() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kLoopNeverEnded); });
    guard.start(30000);
    return QCoreApplication::exec();
}

// A `_data()` table of boxes that hold nothing to sound: the box's object
// name, and its text (a null string leaves the box as the window opens).
inline void addNothingToSoundRows() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("text");
    QTest::newRow("lower box's opening Morse Code") << "RTFMorse" << QString();
    QTest::newRow("lower box empty") << "RTFMorse"
                                     << "";
    QTest::newRow("lower box only spaces") << "RTFMorse"
                                           << "      ";
    QTest::newRow("upper box empty") << "RTFText"
                                     << "";
    QTest::newRow("upper box only spaces") << "RTFText"
                                           << "   ";
    QTest::newRow("upper box without a character of the table") << "RTFText"
                                                                << "#%&";
}

struct ShownMessage {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
};

// While it lives, closes every modal box that opens (with its OK button
// where it has one) and notes what the box showed. A modal window that is
// not a message box is closed too and noted with an empty title.
class ModalBoxCloser : public QObject {
public:
    ModalBoxCloser() {
        connect(&timer_, &QTimer::timeout, this, &ModalBoxCloser::closeActiveModal);
        timer_.start(10);
    }

    [[nodiscard]] const QList<ShownMessage>& shown() const { return shown_; }

private:
    void closeActiveModal() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            shown_.append(ShownMessage{});
            modal->close();
            return;
        }
        shown_.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->isModal()});
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
        } else {
            box->reject();
        }
    }

    QTimer timer_;
    QList<ShownMessage> shown_;
};

}  // namespace keytalk::test
