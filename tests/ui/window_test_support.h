// Helpers shared by the window's tests.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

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
