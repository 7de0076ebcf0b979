// The real sound output where there is no sound server: Play says what is
// missing, and the window goes on working. The test points PulseAudio at a
// socket that does not exist, so it never reaches the user's own server.
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <memory>

#include "ui/main_window.h"
#include "ui/plain_text.h"
#include "window_test_support.h"

using namespace Qt::StringLiterals;
using keytalk::readPlainText;
using keytalk::test::ModalBoxCloser;
using keytalk::test::ShownMessage;

class SoundNoDeviceTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { keytalk::test::pointAtNoSoundServer(); }

private slots:
    void play_withoutSoundServerSaysWhatIsMissingAndWindowGoesOn_data();
    void play_withoutSoundServerSaysWhatIsMissingAndWindowGoesOn();
};

void SoundNoDeviceTest::play_withoutSoundServerSaysWhatIsMissingAndWindowGoesOn_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("text");
    QTest::newRow("upper box") << "RTFText"
                               << "sos";
    QTest::newRow("lower box") << "RTFMorse"
                               << "...   ---   ...   ";
}

void SoundNoDeviceTest::play_withoutSoundServerSaysWhatIsMissingAndWindowGoesOn() {
    QFETCH(QString, boxName);
    QFETCH(QString, text);

    keytalk::MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* played = window.findChild<QTextEdit*>(boxName);
    played->setPlainText(text);
    played->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), played);

    // Twice: a second try must not hang on what the first left behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Shortcuts reach only the active window, which it is again only a
        // moment after a message box closes.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ModalBoxCloser closer;
        QTest::keyClick(played, Qt::Key_F5);
        QTRY_COMPARE(closer.shown().size(), 1);
        const ShownMessage& shown = closer.shown()[0];
        QCOMPARE(shown.icon, QMessageBox::Warning);
        QVERIFY2(shown.text.contains(u"no sound output device was found"_s), qPrintable(shown.text));
        QVERIFY2(shown.text.contains(u"PulseAudio"_s), qPrintable(shown.text));
    }

    ModalBoxCloser closer;
    window.findChild<QTextEdit*>(u"RTFText"_s)->setPlainText(u"e"_s);
    QTest::mouseClick(window.findChild<QPushButton*>(u"cmdText2Morse"_s), Qt::LeftButton);
    QVERIFY(closer.shown().isEmpty());
    QCOMPARE(readPlainText(*window.findChild<QTextEdit*>(u"RTFMorse"_s)), u".   "_s);
}

QTEST_MAIN(SoundNoDeviceTest)
#include "sound_no_device_test.moc"
