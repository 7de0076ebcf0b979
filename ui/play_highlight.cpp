#include "ui/play_highlight.h"

#include <QColor>
#include <QList>
#include <QStringView>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <utility>

#include "morse/morse_codec.h"
#include "morse/morse_table.h"

namespace keytalk {

namespace {

// White on a mid blue reads on the pale yellow box and on a dark theme's
// base colour alike (contrast 7:1 against the text).
const QColor kHeardBackground(0, 85, 170);
const QColor kHeardText(255, 255, 255);

// Where each character's item (its group and the group terminator) ends in
// the Morse text that TextToMorse makes of `text`.
std::vector<std::size_t> itemEnds(const QString& text) {
    std::vector<std::size_t> ends;
    ends.reserve(static_cast<std::size_t>(text.size()));
    std::size_t end = 0;
    for (const QChar character : text) {
        end += Char2Morse(character.unicode()).size() + kGroupTerminator.size();
        ends.push_back(end);
    }
    return ends;
}

}  // namespace

void PlayHighlight::followMorse(QTextEdit& box) {
    box_ = &box;
    itemEnds_.reset();
}

void PlayHighlight::followText(QTextEdit& box, const QString& text) {
    box_ = &box;
    itemEnds_ = itemEnds(text);
}

// An extra selection, not a format: no undo step, no change to the text.
void PlayHighlight::show(std::optional<GroupSpan> group) {
    if (box_ == nullptr) {
        return;
    }
    QList<QTextEdit::ExtraSelection> selections;
    if (group) {
        std::size_t from = group->offset;
        std::size_t to = from + group->length;
        if (itemEnds_) {
            // The character whose item holds the group.
            from = static_cast<std::size_t>(std::upper_bound(itemEnds_->begin(), itemEnds_->end(), from) -
                                            itemEnds_->begin());
            to = from + 1;
        }
        QTextEdit::ExtraSelection heard;
        heard.cursor = QTextCursor(box_->document());
        heard.cursor.setPosition(static_cast<int>(from));
        heard.cursor.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
        heard.format.setBackground(kHeardBackground);
        heard.format.setForeground(kHeardText);
        selections.append(heard);
    }
    box_->setExtraSelections(selections);
}

void PlayHighlight::clear() {
    if (box_ != nullptr) {
        std::exchange(box_, nullptr)->setExtraSelections({});
    }
    itemEnds_.reset();
}

}  // namespace keytalk
