#include "decoder/morse_writer.h"

#include <cstddef>
#include <utility>

#include "decoder/morse_timing.h"
#include "morse/morse_codec.h"
#include "morse/morse_table.h"

namespace keytalk::decoding {

namespace {

// A group longer than any in the table is written out at this length, so
// that an endless run of dots cannot hold text back.
constexpr std::size_t kLongestGroup = 16;

}  // namespace

void MorseWriter::mark(double seconds) {
    group_ += seconds < kDashFromDots * timing().dot() ? u'.' : u'-';
    follower_.mark(seconds);
    if (group_.size() >= kLongestGroup) {
        writeGroup();
    }
}

// Before the first mark there is no group to end and no word to break, and
// the follower leaves the silence out of the timing.
void MorseWriter::gap(double seconds) {
    if (seconds >= kGroupGapFromDots * timing().dot()) {
        writeGroup();
    }
    follower_.gap(seconds);
    if (seconds > timing().wordBreak() && wroteGroup_) {
        text_ += kWordCode;
        text_ += kGroupTerminator;
    }
}

void MorseWriter::gapSoFar(double seconds) {
    if (!group_.empty() && seconds >= kGroupGapFromDots * timing().dot()) {
        writeGroup();
    }
}

void MorseWriter::finish() { writeGroup(); }

std::u16string MorseWriter::takeText() { return std::exchange(text_, {}); }

void MorseWriter::writeGroup() {
    if (!group_.empty()) {
        text_ += group_;
        text_ += kGroupTerminator;
        group_.clear();
        wroteGroup_ = true;
    }
}

}  // namespace keytalk::decoding
