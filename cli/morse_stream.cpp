#include "cli/morse_stream.h"

#include <algorithm>

#include "morse/morse_codec.h"
#include "morse/morse_facts.h"
#include "morse/morse_table.h"

namespace keytalk {

namespace {

// Converted a slice at a time, each well within MorseToText's limit.
constexpr std::size_t kSliceSpaces = 4096;

const std::u16string kWordBreak(kWordBreakSpaces, u' ');
// A group that decodes to nothing; after a word break it keeps the break
// waiting for the next character, as the groups it stands for did.
constexpr std::u16string_view kUndecodable = u"?";

}  // namespace

std::u16string MorseToTextStream::add(std::u16string_view morse) {
    std::u16string text;
    while (!morse.empty()) {
        // Up to and including the kSliceSpaces-th space, or all of it.
        std::size_t end = 0;
        for (std::size_t spaces = 0; end < morse.size() && spaces < kSliceSpaces; ++end) {
            spaces += morse[end] == u' ' ? 1 : 0;
        }
        held_ += morse.substr(0, end);
        morse.remove_prefix(end);

        const std::size_t lastSpace = held_.rfind(u' ');
        if (lastSpace == std::u16string::npos) {
            // A group that runs on: past the table's longest it can never
            // decode, and a few of its symbols say as much as all of them.
            held_.resize(std::min(held_.size(), kMaxGroupLength + 1));
            continue;
        }
        const std::u16string complete = anchor_ + held_.substr(0, lastSpace + 1);
        const std::u16string open = held_.substr(lastSpace + 1);
        const std::u16string converted = MorseToText(complete);
        // The anchor's character was handed out before.
        text.append(converted, anchor_.empty() ? 0 : 1);

        // The last group of `complete` that decodes becomes the anchor. The
        // old one is followed by a space: held_ always starts with one.
        std::size_t bodyStart = anchor_.size();
        for (std::size_t at = anchor_.size(); at < complete.size();) {
            const std::size_t space = complete.find(u' ', at);
            const std::u16string_view group = std::u16string_view(complete).substr(at, space - at);
            if (!group.empty() && !Morse2Char(group).empty()) {
                anchor_ = group;
                bodyStart = space;
            }
            at = space + 1;
        }
        const std::size_t trailingSpaces = complete.size() - (complete.find_last_not_of(u' ') + 1);
        // Between the anchor and the trailing spaces only groups that decode
        // to nothing: all that matters of them is whether a word break
        // stood among them, waiting for the next character.
        const std::size_t bodyEnd = complete.size() - trailingSpaces;
        const bool breakWaits = !anchor_.empty() && bodyEnd > bodyStart &&
                                std::u16string_view(complete).substr(bodyStart, bodyEnd - bodyStart).find(kWordBreak) !=
                                    std::u16string_view::npos;
        held_ = breakWaits ? kWordBreak + std::u16string(kUndecodable) : std::u16string();
        held_.append(std::min(trailingSpaces, kWordBreakSpaces), u' ');
        held_ += open;
    }
    return text;
}

std::u16string MorseToTextStream::finish() {
    std::u16string text = add(u" ");
    anchor_.clear();
    held_.clear();
    return text;
}

}  // namespace keytalk
