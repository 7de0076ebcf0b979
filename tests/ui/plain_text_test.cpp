/*
 * Moves plain text into and out of a QTextEdit and checks that nothing is lost or left behind.
 * Reading is tried on boxes filled from HTML and from plain text, and must give one line feed for
 * each break. Writing is tried on boxes that already hold formatted content: the text must read
 * back unchanged, and the box must match a fresh one in its HTML, where leftover formatting shows
 * even if the text is equal. Writing must also undo in one step.
 */
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QtTest>

#include "ui/plain_text.h"

using namespace Qt::StringLiterals;
using keytalk::readPlainText;
using keytalk::writePlainText;

class PlainTextTest : public QObject {
    Q_OBJECT

private slots:
    void readPlainText_givesOneLineFeedPerBreak_data();
    void readPlainText_givesOneLineFeedPerBreak();
    void writePlainText_readsBackUnchanged_data();
    void writePlainText_readsBackUnchanged();
    void writePlainText_dropsAllOldFormatting_data();
    void writePlainText_dropsAllOldFormatting();
    void writePlainText_isOneUndoStep();
};

void PlainTextTest::readPlainText_givesOneLineFeedPerBreak_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<QString>("expected");

    // A null string, which isNull tells apart from an empty one; in the html column it makes the
    // test fill the box from plainText.
    const QString none;
    QTest::newRow("paragraph break") << "<p>a</p><p>b</p>" << none << "a\nb";
    QTest::newRow("soft line break") << "a<br>b" << none << "a\nb";
    // QTextEdit's own toPlainText turns no-break spaces into ordinary ones, so reading through it
    // alone would fail here.
    QTest::newRow("no-break space from html stays no-break") << "a&nbsp;b" << none << u"a\u00a0b"_s;
    QTest::newRow("no-break space typed stays no-break") << none << u"a\u00a0b"_s << u"a\u00a0b"_s;
    QTest::newRow("pasted CR LF is one line break") << none << "a\r\nb"
                                                    << "a\nb";
    QTest::newRow("line feed") << none << "a\nb"
                               << "a\nb";
    QTest::newRow("text then paragraph break") << none << "Normal text\n"
                                               << "Normal text\n";
    // Qt keeps an empty block before and after the table: four blocks, “”, “a”, “b” and “”, joined
    // by three line feeds.
    QTest::newRow("table cells are separated by line breaks")
        << "<table><tr><td>a</td><td>b</td></tr></table>" << none << "\na\nb\n";
    QTest::newRow("tab and other characters as they stand") << none << u"\t\u00e9\u2014x"_s << u"\t\u00e9\u2014x"_s;
    QTest::newRow("empty box") << none << ""
                               << "";
}

void PlainTextTest::readPlainText_givesOneLineFeedPerBreak() {
    QFETCH(QString, html);
    QFETCH(QString, plainText);
    QFETCH(QString, expected);

    QTextEdit box;
    if (html.isNull()) {
        box.setPlainText(plainText);
    } else {
        box.setHtml(html);
    }
    QCOMPARE(readPlainText(box), expected);
}

void PlainTextTest::writePlainText_readsBackUnchanged_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("morse text") << "...   ---   ...   ";
    QTest::newRow("line feeds") << "a\n\nb\n";
    QTest::newRow("no-break space") << u"a\u00a0b"_s;
    QTest::newRow("empty") << "";
}

void PlainTextTest::writePlainText_readsBackUnchanged() {
    QFETCH(QString, text);
    QTextEdit box;
    // The box starts with two paragraphs, so any old text left by the write would show in what is
    // read back.
    box.setHtml("<p><b>old</b></p><p>content</p>");
    writePlainText(box, text);
    QCOMPARE(readPlainText(box), text);
}

// Whatever the box held, it must look exactly as a fresh box given the
// same plain text.
void PlainTextTest::writePlainText_dropsAllOldFormatting_data() {
    QTest::addColumn<QString>("oldHtml");
    QTest::addColumn<QString>("text");
    QTest::newRow("bold red") << "<b><font color=red>old</font></b>"
                              << "new";
    QTest::newRow("bulleted list") << "<ul><li>one</li><li>two</li></ul>"
                                   << "new\nlines";
    QTest::newRow("centred heading") << "<h1 align=center>old</h1>"
                                     << "new";
    QTest::newRow("table") << "<table border=1><tr><td>a</td><td>b</td></tr></table>"
                           << "new";
    // With no new characters to carry a format, the old list and bold could live on in the one
    // empty block.
    QTest::newRow("bold list emptied") << "<ul><li><b>old</b></li></ul>"
                                       << "";
}

void PlainTextTest::writePlainText_dropsAllOldFormatting() {
    QFETCH(QString, oldHtml);
    QFETCH(QString, text);

    QTextEdit box;
    box.setHtml(oldHtml);
    writePlainText(box, text);

    QTextEdit fresh;
    fresh.setPlainText(text);
    QCOMPARE(box.toHtml(), fresh.toHtml());
    // What the user types next must not pick up the old formatting either.
    for (QTextEdit* edit : {&box, &fresh}) {
        // Typed characters take the format at the cursor, so both cursors go to the end first.
        edit->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit, u"typed"_s);
    }
    QCOMPARE(box.toHtml(), fresh.toHtml());
    QCOMPARE(box.document()->blockCount(), fresh.document()->blockCount());
    QVERIFY(box.document()->begin().textList() == nullptr);
}

void PlainTextTest::writePlainText_isOneUndoStep() {
    QTextEdit box;
    box.setHtml("<ul><li><b>old</b></li></ul><p>content</p>");
    // Taken from the box, since toHtml writes a fuller document than the HTML that was set.
    const QString oldHtml = box.toHtml();

    writePlainText(box, "new\ntext");
    box.undo();
    QCOMPARE(box.toHtml(), oldHtml);
    // setHtml clears the undo history, so after one undo nothing may be left; a write in two steps
    // would leave one.
    QVERIFY(!box.document()->isUndoAvailable());
}

QTEST_MAIN(PlainTextTest)
#include "plain_text_test.moc"
