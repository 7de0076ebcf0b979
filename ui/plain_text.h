// The one way the commands read and replace the text of a box.
#pragma once

#include <QString>

class QTextEdit;

namespace keytalk {

// The box's text with each line break, hard or soft, as one U+000A and every
// other character as it stands (a no-break space stays U+00A0).
[[nodiscard]] QString readPlainText(const QTextEdit& box);

// Replaces the whole content, formatting included, with `text` in the box's
// default format, as one undoable edit.
void writePlainText(QTextEdit& box, const QString& text);

}  // namespace keytalk
