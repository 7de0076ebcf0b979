// The window as drawn: positions and sizes in twips, the window's font, and
// the controls made to them.
#pragma once

#include <QRect>
#include <QString>

class QFont;
class QPushButton;
class QTextEdit;
class QWidget;

namespace keytalk {

// The layout is drawn in twips; at 96 dots per inch a pixel is 15 of them.
inline constexpr int kTwipsPerPixel = 15;

// A length that is not a whole number of pixels does not compile.
consteval int pixels(int twips) {
    if (twips % kTwipsPerPixel != 0) {
        throw "a position or size that is not a whole number of pixels";
    }
    return twips / kTwipsPerPixel;
}

consteval QRect twips(int left, int top, int width, int height) {
    return {pixels(left), pixels(top), pixels(width), pixels(height)};
}

// "MS Sans Serif" at 8.5 points, for the window and all it holds.
[[nodiscard]] QFont windowFont();

// A push button of the window with that object name and caption.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry);

// A text box of the window that opens with `initialText` as real content, a
// paragraph in the window's font that cannot be undone.
QTextEdit* makeBox(QWidget* parent, const char* name, const QString& initialText, const QString& tooltip,
                   QRect geometry);

// Pale yellow with text that stays dark under a dark desktop theme.
void paintMorseBox(QTextEdit& box);

}  // namespace keytalk
