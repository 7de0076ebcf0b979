#include "ui/play_highlight.h"

#include <QColor>
#include <QStringView>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <utility>

#include "morse/morse_codec.h"
#include "morse/morse_table.h"

namespace keytalk {

namespace {

// Black on a dark orange: unlike a selection's blue, and of a lightness
// between the boxes' white or pale yellow and a dark theme's base, so that
// it stands out from all of them (3.2:1 on the pale yellow, 3.4:1 on white,
// 4.1:1 on a base of (45, 45, 45)) and its text reads at 6.3:1.
const QColor kHeardBackground(220, 110, 0);
const QColor kHeardText(0, 0, 0);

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
// A gap leaves the group before it marked, so that the mark does not
// flicker off between groups.
void PlayHighlight::show(std::optional<GroupSpan> group) {
    if (box_ == nullptr || !group) {
        return;
    }
    std::size_t from = group->offset;
    std::size_t to = from + group->length;
    if (itemEnds_) {
        // The character whose item holds the group.
        from =
            static_cast<std::size_t>(std::upper_bound(itemEnds_->begin(), itemEnds_->end(), from) - itemEnds_->begin());
        to = from + 1;
    }
    QTextEdit::ExtraSelection heard;
    heard.cursor = QTextCursor(box_->document());
    heard.cursor.setPosition(static_cast<int>(from));
    heard.cursor.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
    heard.format.setBackground(kHeardBackground);
    heard.format.setForeground(kHeardText);
    box_->setExtraSelections({heard});
}

void PlayHighlight::clear() {
    if (box_ != nullptr) {
        std::exchange(box_, nullptr)->setExtraSelections({});
    }
    itemEnds_.reset();
}

}  // namespace keytalk
