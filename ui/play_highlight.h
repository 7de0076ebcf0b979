// The highlight that follows the sound: the group being heard, shown in the
// box that plays in colours of its own, not a selection's.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

#include "sound/morse_sound.h"

class QTextEdit;

namespace keytalk {

class PlayHighlight {
public:
    // Follows the sound of `box`, whose own text is the Morse text heard.
    void followMorse(QTextEdit& box);
    // Follows the sound of `box`, whose `text` is heard as TextToMorse
    // writes it: each group lights up the character it stands for.
    void followText(QTextEdit& box, const QString& text);

    // Shows `group` of the Morse text heard, from its first tone until the
    // next group starts; a gap (nothing) keeps the group before it.
    void show(std::optional<GroupSpan> group);
    // Takes the highlight away; nothing shows until the next follow.
    void clear();

    [[nodiscard]] bool isFollowing(const QTextEdit& box) const { return box_ == &box; }

private:
    // The box being followed, as long as the highlight can follow it.
    QTextEdit* box_ = nullptr;
    // For a box of text: where each character's item ends in its Morse text.
    std::optional<std::vector<std::size_t>> itemEnds_;
};

}  // namespace keytalk
