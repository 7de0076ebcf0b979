/*
 * Inserts text at a document's end, using its revision number to decide which undo step it joins.
 */
#include "ui/heard_text.h"

#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace keytalk {

void HeardText::append(const QString& morse) {
    QTextDocument& document = *box_.document();
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    if (document.revision() == revision_) {
        cursor.joinPreviousEditBlock();
    } else {
        cursor.beginEditBlock();
    }
    // A box ending in "..." given "-" becomes "... -"; an empty box gets no space.
    const bool apart = cursor.atStart() || document.characterAt(cursor.position() - 1) == u' ';
    cursor.insertText(apart ? morse : u' ' + morse);
    cursor.endEditBlock();
    // Taken after the insertion, which itself changes the revision.
    revision_ = document.revision();
}

}  // namespace keytalk
