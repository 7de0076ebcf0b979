#include "ui/window_layout.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>

namespace keytalk {

namespace {

const QString kFontFamily = QStringLiteral("MS Sans Serif");

// Where that face is missing, faces of the same narrow build keep the
// captions inside their buttons; a wider default sans serif would clip them.
void registerFontSubstitutes() {
    static const bool registered = [] {
        QFont::insertSubstitutions(
            kFontFamily,
            {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
             QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"), QStringLiteral("Arial")});
        return true;
    }();
    (void)registered;
}

}  // namespace

QFont windowFont() {
    registerFontSubstitutes();
    QFont font(kFontFamily);
    font.setPointSizeF(8.5);
    // Where that face is missing, the platform picks its own sans serif.
    font.setStyleHint(QFont::SansSerif);
    // Latin text and Morse code need no shaping, and skipping it makes
    // laying out the longest Morse text about twice as fast.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

QTextEdit* makeBox(QWidget* parent, const char* name, const QString& initialText, const QString& tooltip,
                   QRect geometry) {
    auto* box = new QTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    box->setToolTip(tooltip);
    box->setTabChangesFocus(true);
    // Qt's default, breaking a word anywhere once it cannot fit, retries
    // every line of one long unbroken word (the text of a long Morse text
    // decodes to one) and takes over twenty times as long. Such a word now
    // runs on past the edge, with a scroll bar; sentences wrap as before.
    box->setWordWrapMode(QTextOption::WordWrap);

    // Real content in the window's font, not a placeholder; the opening
    // paragraph is not an edit the user can undo.
    QTextCharFormat format;
    format.setFont(windowFont());
    QTextCursor cursor(box->document());
    cursor.setBlockCharFormat(format);
    cursor.insertText(initialText, format);
    cursor.insertBlock(QTextBlockFormat(), format);
    box->document()->clearUndoRedoStacks();
    // The box's own caret moved along with the inserted text; a freshly
    // loaded edit control has it at the start.
    box->moveCursor(QTextCursor::Start);
    return box;
}

void paintMorseBox(QTextEdit& box) {
    QPalette palette = box.palette();
    palette.setColor(QPalette::Base, QColor(255, 255, 192));
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    box.setPalette(palette);
}

}  // namespace keytalk
