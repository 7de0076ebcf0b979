// The writing: the marks and gaps the reader decides in, Morse text out, in
// the form TextToMorse writes. A mark under two dots is a dot; a gap under
// two dots joins elements, one over 5/3 character gaps breaks words. The
// writer follows the sender's timing as it goes.
//
// Marks and gaps that fit none of the lengths the timing expects may be a
// change of speed that the timing has not caught: from the first of them
// the text is held back, and the marks and gaps kept, until they fit
// again for a while or a few seconds pass (longer, while the marks held
// say the sender slowed down a lot). Should the timing be restarted at a
// new speed meanwhile, what was held is written afresh by the new one; or
// dropped, for the sound to be read again at the new speed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "decoder/timing_fit.h"

namespace keytalk::decoding {

class MorseWriter {
public:
    [[nodiscard]] const TimingEstimator& timing() const noexcept { return follower_.timing(); }
    // Starts the timing from `timing` and writes what is held back with it.
    void restart(const Timing& timing);
    // Where to read the sound again from, after a rewind: this many
    // seconds of marks and gaps before the end of the last piece heard,
    // and whether the first of them is a gap (else the gap before it was
    // written already).
    struct ReadAgain {
        double seconds = 0;
        bool fromGap = false;
    };
    // Starts the timing from `timing` and, when it holds text back, drops
    // it, for the sound it came from to be read again with the new timing
    // and written from where the holding began.
    [[nodiscard]] std::optional<ReadAgain> rewind(const Timing& timing);

    void mark(double seconds);
    // A gap that a mark ends.
    void gap(double seconds);
    // A gap still going: a group ends as soon as the gap is long enough.
    void gapSoFar(double seconds);
    // Writes the group still open, and all that is held back.
    void finish();

    // The text written since the last call, without what is held back.
    [[nodiscard]] std::u16string takeText();
    [[nodiscard]] bool holding() const noexcept { return holding_; }
    // The seconds of marks and gaps held back, from where the holding began.
    [[nodiscard]] double heldSeconds() const noexcept { return heldSeconds_; }

private:
    struct Piece {
        bool keyed;
        double seconds;
    };
    // Where the writing stood when the holding began, to write afresh from.
    struct Start {
        Timing timing;
        std::u16string group;  // open, and how many pieces it has had
        std::size_t openPieces = 0;
        bool wroteGroup = false;
        // The gap just before, when it ended a group but broke no word: a
        // faster speed may find it a word gap.
        double gapBefore = 0;
    };

    void hear(const Piece& piece);
    void write(const Piece& piece, bool follow);
    [[nodiscard]] bool fits(const Piece& piece) const;
    void hold();
    std::size_t resume(const std::vector<Piece>& held, const Timing& timing);
    [[nodiscard]] bool slowerSuspected() const;
    void release();
    [[nodiscard]] double gapAfterGroup() const;
    void writeGroup();
    std::u16string& out() { return holding_ ? heldText_ : text_; }

    TimingFollower follower_;
    std::u16string text_;
    std::u16string group_;
    bool wroteGroup_ = false;
    bool heardMark_ = false;
    std::optional<double> lastGap_;  // the last piece written, when a gap that broke no word
    std::vector<Piece> open_;        // the marks and gaps of the group still open
    double gapBeforeOpen_ = 0;       // gapAfterGroup() as it began

    bool holding_ = false;
    Start start_;
    std::vector<Piece> held_;
    std::u16string heldText_;
    double heldSeconds_ = 0;
    int fittingInARow_ = 0;
};

}  // namespace keytalk::decoding
