#include "ui/plain_text.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>

namespace keytalk {

namespace {

// How QTextDocument marks where a frame (a pasted table, say) starts and ends.
constexpr char16_t kFrameStart = 0xFDD0;
constexpr char16_t kFrameEnd = 0xFDD1;

}  // namespace

QString readPlainText(const QTextEdit& box) {
    // toPlainText() would also turn U+00A0 into a space, which converts to
    // a word break instead of the blank code.
    QString text = box.document()->toRawText();
    for (QChar& unit : text) {
        switch (unit.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case kFrameStart:
        case kFrameEnd:
            unit = u'\n';
            break;
        default:
            break;
        }
    }
    return text;
}

void writePlainText(QTextEdit& box, const QString& text) {
    QTextCursor cursor(box.document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // The paragraph that survives the removal would keep its list, layout
    // and character format.
    if (QTextList* list = cursor.currentList()) {
        list->remove(cursor.block());
    }
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    cursor.insertText(text);
    cursor.endEditBlock();
}

}  // namespace keytalk
