// The writing: the marks and gaps the reader decides in, Morse text out, in
// the form TextToMorse writes. A mark under two dots is a dot; a gap under
// two dots joins elements, one over 5/3 character gaps breaks words. The
// writer follows the sender's timing as it goes.
#pragma once

#include <string>

#include "decoder/timing_fit.h"

namespace keytalk::decoding {

class MorseWriter {
public:
    TimingEstimator& timing() noexcept { return follower_.timing(); }
    [[nodiscard]] const TimingEstimator& timing() const noexcept { return follower_.timing(); }

    void mark(double seconds);
    // A gap that a mark ends.
    void gap(double seconds);
    // A gap still going: a group ends as soon as the gap is long enough.
    void gapSoFar(double seconds);
    // Writes the group still open.
    void finish();

    // The text written since the last call.
    [[nodiscard]] std::u16string takeText();

private:
    void writeGroup();

    TimingFollower follower_;
    std::u16string text_;
    std::u16string group_;
    bool wroteGroup_ = false;
};

}  // namespace keytalk::decoding
