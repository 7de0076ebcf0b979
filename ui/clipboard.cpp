/*
 * Puts plain text on the desktop's clipboard and reads it back, so that a caller can tell whether
 * it arrived.
 */
#include "ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace keytalk {

void SystemClipboard::clear() { clipboard().clear(); }

void SystemClipboard::setText(const QString& text) { clipboard().setText(text); }

bool SystemClipboard::holds(const QString& text) {
    QClipboard& board = clipboard();
    // Equal text alone proves nothing: another program may have put the same text there.
    return board.ownsClipboard() && board.text() == text;
}

QClipboard& SystemClipboard::clipboard() {
    if (clipboard_ == nullptr) {
        clipboard_ = QGuiApplication::clipboard();
    }
    return *clipboard_;
}

// The message says the clipboard is empty, so clear it before raising this.
ClipboardError::ClipboardError()
    : UserError(tr("The clipboard could not be written: another program may be holding it. "
                   "The clipboard has been left empty; please try again.")) {}

}  // namespace keytalk
