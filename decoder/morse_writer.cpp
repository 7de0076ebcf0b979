#include "decoder/morse_writer.h"

#include <cmath>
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

// A length fits the timing within this ratio (30 %) of a dot or dash, or of
// a gap within or between groups. A speed half or twice as fast puts
// nearly every mark and gap far off; a hand's timing few of them.
const double kLogFits = std::log(1.3);
// Text is held back this long at most, long enough for the speed checks
// to catch the change; sooner once this many marks and gaps fit again and
// they outnumber those that did not.
constexpr double kLongestHoldSeconds = 5;
constexpr int kFittingToRelease = 3;

bool near(double seconds, double expected) { return std::abs(std::log(seconds / expected)) < kLogFits; }

}  // namespace

void MorseWriter::restart(const Timing& timing) {
    follower_.timing().restart(timing);
    if (!holding_) {
        return;
    }
    holding_ = false;
    heldText_.clear();
    group_ = std::move(start_.group);
    wroteGroup_ = start_.wroteGroup;
    if (start_.gapBefore > this->timing().wordBreak() && wroteGroup_) {
        text_ += kWordCode;
        text_ += kGroupTerminator;
    }
    // By the new timing alone: the follower, restarted, follows what comes
    // from now on, as it would had nothing been held.
    const std::vector<Piece> held = std::exchange(held_, {});
    for (const Piece& piece : held) {
        write(piece, false);
    }
}

void MorseWriter::mark(double seconds) { hear({true, seconds}); }

void MorseWriter::gap(double seconds) { hear({false, seconds}); }

// Gaps longer than a character gap say nothing of the speed: a pause, or a
// word gap at either speed.
bool MorseWriter::fits(const Piece& piece) const {
    const double dot = timing().dot();
    if (piece.keyed) {
        return near(piece.seconds, dot) || near(piece.seconds, kDashDots * dot);
    }
    const double characterGap = timing().characterGap();
    return near(piece.seconds, kElementGapDots * dot) || near(piece.seconds, characterGap) ||
           piece.seconds > characterGap;
}

void MorseWriter::hear(const Piece& piece) {
    if (heardMark_) {
        const bool fitting = fits(piece);
        if (!holding_ && !fitting) {
            hold();
        }
        if (holding_) {
            held_.push_back(piece);
            heldSeconds_ += piece.seconds;
            ++(fitting ? heldFitting_ : heldStray_);
        }
    }
    write(piece, true);
    heardMark_ = heardMark_ || piece.keyed;
    if (holding_ &&
        (heldSeconds_ > kLongestHoldSeconds || (heldFitting_ >= kFittingToRelease && heldFitting_ > heldStray_))) {
        release();
    }
}

void MorseWriter::hold() {
    holding_ = true;
    start_ = {group_, wroteGroup_, 0};
    // The gap before ended a group (nothing is open) and broke no word.
    if (lastGap_ && group_.empty() && wroteGroup_) {
        start_.gapBefore = *lastGap_;
    }
    held_.clear();
    heldText_.clear();
    heldSeconds_ = 0;
    heldFitting_ = 0;
    heldStray_ = 0;
}

void MorseWriter::release() {
    holding_ = false;
    text_ += std::exchange(heldText_, {});
    held_.clear();
}

void MorseWriter::write(const Piece& piece, bool follow) {
    lastGap_.reset();
    if (piece.keyed) {
        group_ += piece.seconds < kDashFromDots * timing().dot() ? u'.' : u'-';
        if (follow) {
            follower_.mark(piece.seconds);
        }
        if (group_.size() >= kLongestGroup) {
            writeGroup();
        }
        return;
    }
    // Before the first mark there is no group to end and no word to break,
    // and the follower leaves the silence out of the timing.
    if (piece.seconds >= kGroupGapFromDots * timing().dot()) {
        writeGroup();
    }
    if (follow) {
        follower_.gap(piece.seconds);
    }
    if (piece.seconds > timing().wordBreak() && wroteGroup_) {
        out() += kWordCode;
        out() += kGroupTerminator;
    } else {
        lastGap_ = piece.seconds;
    }
}

void MorseWriter::gapSoFar(double seconds) {
    if (!group_.empty() && seconds >= kGroupGapFromDots * timing().dot()) {
        writeGroup();
    }
}

void MorseWriter::finish() {
    writeGroup();
    release();
}

std::u16string MorseWriter::takeText() { return std::exchange(text_, {}); }

void MorseWriter::writeGroup() {
    if (!group_.empty()) {
        out() += group_;
        out() += kGroupTerminator;
        group_.clear();
        wroteGroup_ = true;
    }
}

}  // namespace keytalk::decoding
