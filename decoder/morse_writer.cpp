#include "decoder/morse_writer.h"

#include <algorithm>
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
// to catch the change; sooner once this many marks and gaps in a row fit
// again. Fewer would not do: at two and a half times the speed, a dash
// fits the old dot, and a character of dashes and gaps fits throughout.
constexpr double kLongestHoldSeconds = 5;
constexpr int kFittingToRelease = 8;
// Marks longer than a dash by the timing the holding began with, when as
// many as kSlowerMarks and half the keyed time held, say the sender has
// slowed down a lot: the reader, at the old speed, cuts each new mark into
// pieces, most of them long, some (in noise) short. Text is then held back
// for up to kSlowerHoldSeconds, for the speed checks to catch the change
// and the sound to be read again.
constexpr std::size_t kSlowerMarks = 4;
constexpr double kSlowerHoldSeconds = 24;

// How far a length lies from the nearest it may be by `timing`, as the
// log of their ratio. Gaps longer than a character gap say nothing of the
// speed: a pause, or a word gap at either speed.
double offTiming(bool keyed, double seconds, const Timing& timing) {
    if (keyed) {
        return std::min(logApart(seconds, timing.dot), logApart(seconds, kDashDots * timing.dot));
    }
    if (seconds > timing.characterGap) {
        return 0;
    }
    return std::min(logApart(seconds, kElementGapDots * timing.dot), logApart(seconds, timing.characterGap));
}

}  // namespace

void MorseWriter::restart(const Timing& timing) {
    follower_.timing().restart(timing);
    if (!holding_) {
        return;
    }
    // Back to about the speed the holding began at: what is held misfits
    // as before, and stays held, written afresh all the same.
    const bool stillHolding = logApart(timing.dot, start_.timing.dot) < kLogFits;
    const std::vector<Piece> held = std::exchange(held_, {});
    const std::size_t from = resume(held, timing);
    // By the new timing alone: the follower, restarted, follows what comes
    // from now on, as it would had nothing been held.
    holding_ = stillHolding;
    if (stillHolding) {
        held_ = held;
    }
    for (std::size_t i = from; i < held.size(); ++i) {
        write(held[i], false);
    }
}

std::optional<MorseWriter::ReadAgain> MorseWriter::rewind(const Timing& timing) {
    follower_.timing().restart(timing);
    if (!holding_) {
        return std::nullopt;
    }
    const std::vector<Piece> held = std::exchange(held_, {});
    const std::size_t from = resume(held, timing);
    ReadAgain again;
    for (std::size_t i = from; i < held.size(); ++i) {
        again.seconds += held[i].seconds;
    }
    again.fromGap = from < held.size() && !held[from].keyed;
    return again;
}

// Back to where the holding began, what was held dropped. The group open
// then is written afresh too if its marks and gaps fit the new timing
// better than the old: they were the new speed's first, fitting the old by
// chance. Gives the first held piece not kept in that group.
std::size_t MorseWriter::resume(const std::vector<Piece>& held, const Timing& timing) {
    holding_ = false;
    heldText_.clear();
    wroteGroup_ = start_.wroteGroup;
    double offBefore = 0;
    double offAfter = 0;
    for (std::size_t i = 0; i < start_.openPieces; ++i) {
        offBefore += offTiming(held[i].keyed, held[i].seconds, start_.timing);
        offAfter += offTiming(held[i].keyed, held[i].seconds, timing);
    }
    if (offAfter <= offBefore) {
        group_.clear();
        open_.clear();
        if (start_.gapBefore > this->timing().wordBreak() && wroteGroup_) {
            text_ += kWordCode;
            text_ += kGroupTerminator;
        }
        return 0;
    }
    group_ = start_.group;
    open_.assign(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(start_.openPieces));
    return start_.openPieces;
}

bool MorseWriter::slowerSuspected() const {
    const double longest = std::exp(kLogFits) * kDashDots * start_.timing.dot;
    std::size_t longer = 0;
    double keyed = 0;
    double inLonger = 0;
    for (const Piece& piece : held_) {
        if (piece.keyed) {
            keyed += piece.seconds;
            if (piece.seconds > longest) {
                ++longer;
                inLonger += piece.seconds;
            }
        }
    }
    return longer >= kSlowerMarks && 2 * inLonger >= keyed;
}

void MorseWriter::mark(double seconds) { hear({true, seconds}); }

void MorseWriter::gap(double seconds) { hear({false, seconds}); }

bool MorseWriter::fits(const Piece& piece) const {
    return offTiming(piece.keyed, piece.seconds, timing().timing()) < kLogFits;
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
            fittingInARow_ = fitting ? fittingInARow_ + 1 : 0;
        }
    }
    write(piece, true);
    heardMark_ = heardMark_ || piece.keyed;
    if (!holding_) {
        return;
    }
    const double longest =
        heldSeconds_ > kLongestHoldSeconds && slowerSuspected() ? kSlowerHoldSeconds : kLongestHoldSeconds;
    if (heldSeconds_ > longest || fittingInARow_ >= kFittingToRelease) {
        release();
    }
}

// From the start of the group still open, whose first marks may already be
// the new speed's.
void MorseWriter::hold() {
    holding_ = true;
    held_ = open_;
    heldSeconds_ = 0;
    for (const Piece& piece : held_) {
        heldSeconds_ += piece.seconds;
    }
    start_ = {timing().timing(), group_, open_.size(), wroteGroup_, group_.empty() ? gapAfterGroup() : gapBeforeOpen_};
    heldText_.clear();
    fittingInARow_ = 0;
}

// The last piece, when a gap that ended a group and broke no word.
double MorseWriter::gapAfterGroup() const { return lastGap_ && group_.empty() && wroteGroup_ ? *lastGap_ : 0; }

void MorseWriter::release() {
    holding_ = false;
    text_ += std::exchange(heldText_, {});
    held_.clear();
}

void MorseWriter::write(const Piece& piece, bool follow) {
    if (piece.keyed) {
        if (group_.empty()) {
            gapBeforeOpen_ = gapAfterGroup();
        }
        lastGap_.reset();
        group_ += piece.seconds < kDashFromDots * timing().dot() ? u'.' : u'-';
        open_.push_back(piece);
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
    lastGap_.reset();
    if (piece.seconds >= kGroupGapFromDots * timing().dot()) {
        writeGroup();
    } else if (!group_.empty()) {
        open_.push_back(piece);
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
        open_.clear();
        wroteGroup_ = true;
    }
}

}  // namespace keytalk::decoding
