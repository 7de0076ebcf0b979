// The real sound input where there is no sound server: "Listen for Morse"
// says what is missing, stays off, and the window goes on working. The test
// points PulseAudio at a socket that does not exist, so it never reaches the
// user's own server.
#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "ui/main_window.h"
#include "ui/plain_text.h"
#include "window_test_support.h"

using namespace Qt::StringLiterals;
using keytalk::readPlainText;
using keytalk::test::findAction;
using keytalk::test::findBox;
using keytalk::test::ModalBoxCloser;

class ListenNoDeviceTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { keytalk::test::pointAtNoSoundServer(); }

private slots:
    void listen_withoutSoundServerSaysWhatIsMissingAndWindowGoesOn();
};

void ListenNoDeviceTest::listen_withoutSoundServerSaysWhatIsMissingAndWindowGoesOn() {
    keytalk::MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTextEdit* lower = findBox(window, u"RTFMorse"_s);
    QAction* listen = findAction(window, u"mnuListen"_s);

    // Twice: a second try must not hang on what the first left behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ModalBoxCloser closer;
        listen->trigger();
        QTRY_COMPARE(closer.shown().size(), 1);
        QCOMPARE(closer.shown()[0].icon, QMessageBox::Warning);
        const QString text = closer.shown()[0].text;
        QVERIFY2(text.contains(u"Keytalk cannot listen: no sound input device was found"_s), qPrintable(text));
        QVERIFY2(text.contains(u"PulseAudio"_s), qPrintable(text));
        QVERIFY(!listen->isChecked());
        QCOMPARE(listen->text(), u"Listen for Morse"_s);
    }

    ModalBoxCloser closer;
    findBox(window, u"RTFText"_s)->setPlainText(u"e"_s);
    QTest::mouseClick(window.findChild<QPushButton*>(u"cmdText2Morse"_s), Qt::LeftButton);
    QVERIFY(closer.shown().isEmpty());
    QCOMPARE(readPlainText(*lower), u".   "_s);
}

QTEST_MAIN(ListenNoDeviceTest)
#include "listen_no_device_test.moc"
