/*
 * Writes through SystemClipboard and checks both what holds() answers and what Qt's own clipboard
 * reports. The text is first set and cleared within this process; the last test starts xclip so
 * that a separate process takes the clipboard over. The clipboard outlives each test, so each one
 * puts it in a known state before checking.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "ui/clipboard.h"

using namespace Qt::StringLiterals;
using keytalk::SystemClipboard;

// The system clipboard as the copy commands see it, on the real X server.
class ClipboardTest : public QObject {
    Q_OBJECT

private slots:
    void holds_onlyWhatWasSetAsPlainText_data();
    void holds_onlyWhatWasSetAsPlainText();
    void clear_leavesNothingToPaste();
    void holds_isFalseOnceAnotherProgramTakesOver();
};

void ClipboardTest::holds_onlyWhatWasSetAsPlainText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("morse text") << "...   ---   ...   ";
    QTest::newRow("line feeds and no-break space") << u"a\nb\u00a0c"_s;
    // Empty text must still be held and offered as text/plain, unlike a cleared clipboard.
    QTest::newRow("empty text") << "";
}

void ClipboardTest::holds_onlyWhatWasSetAsPlainText() {
    QFETCH(QString, text);
    SystemClipboard clipboard;
    clipboard.clear();
    clipboard.setText(text);

    QVERIFY(clipboard.holds(text));
    QVERIFY(!clipboard.holds(text + u"x"_s));
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{u"text/plain"_s});
}

void ClipboardTest::clear_leavesNothingToPaste() {
    SystemClipboard clipboard;
    clipboard.setText(u"something"_s);
    clipboard.clear();

    QVERIFY(!clipboard.holds(u"something"_s));
    QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
}

void ClipboardTest::holds_isFalseOnceAnotherProgramTakesOver() {
    SystemClipboard clipboard;
    clipboard.setText(u"ours"_s);
    QVERIFY(clipboard.holds(u"ours"_s));

    // Set up before xclip starts, so that the change cannot be missed.
    QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    QProcess other;
    // With -quiet xclip stays in the foreground, so kill() below reaches the process that owns the
    // selection.
    other.start(u"xclip"_s, {u"-quiet"_s, u"-selection"_s, u"clipboard"_s, u"-i"_s});
    QVERIFY2(other.waitForStarted(), "xclip is needed for this test");
    other.write("theirs");
    // xclip reads its input to the end before it takes the selection.
    other.closeWriteChannel();

    QVERIFY(changed.wait(10000));
    QVERIFY(!clipboard.holds(u"ours"_s));
    // False even for the text now on the clipboard, because another program put it there.
    QVERIFY(!clipboard.holds(u"theirs"_s));
    other.kill();
    other.waitForFinished();
}

QTEST_MAIN(ClipboardTest)
#include "clipboard_test.moc"
