// The decoder's stages, joined. How the decoder hears Morse code:
//
//  1. Signal chain (signal_chain.h): a low-pass filter takes the input
//     down to about 4 kHz; the impulse blanker (impulse_blanker.h) then
//     silences static crashes, which would otherwise read as dots.
//  2. Tone search (tone_search.h): the strongest lasting peak between 300
//     and 1200 Hz, or within 50 Hz of a tone chosen to listen at; the
//     station found is kept to until it has been silent for some seconds.
//  3. Mixing (signal_chain.h): the tone moved to 0 Hz and taken down to
//     about 500 Hz. The mixer starts from the oldest of the last 6 s once a
//     tone is found, so even the first tone is mixed at the right
//     frequency. It runs 2 s behind the search while the speed is learnt,
//     until the station has stood clear of the noise and of any other (its
//     tone then known closely already), and while no station is heard, so
//     that a new one is found before its first marks are mixed; otherwise
//     it catches up to run close behind, at the tone allowing for its
//     drift, so that text comes sooner. Should the search move to another
//     station while the speed is learnt, all that is kept is mixed again
//     at the new one. With a chosen tone, a narrow filter (narrow_filter.h)
//     then takes out stations 100 Hz away.
//  4. Matched filter (signal_chain.h): the envelope, averaged over a dot.
//  5. Levels (levels.h): the envelope cut into runs of mark and space.
//  6. Timing (timing_fit.h, speed_learning.h): the dot and the character
//     gap fitted to the runs, and the speed learnt by trying filters for
//     every speed.
//  7. Reading (keying_reader.h): the likeliest sequence of marks and gaps
//     in the mixed signal, weighing the tone's evidence in each against how
//     likely its length is by the timing, and each group by whether the
//     table has it. Its marks and gaps feed the timing (6), which follows
//     the speed, and the writer (morse_writer.h), which writes Morse text;
//     where they fit the timing badly it holds the text back for a few
//     seconds, so that a change of speed found meanwhile writes it afresh.
//     Where their marks say the sender slowed down a lot, it holds it back
//     longer; once the slower speed is found, what was held is read again
//     from the kept sound by a reader at the new speed, which reads on.
//     While the tone search hears no other station in the band, the
//     reader follows the tone down into a fade however deep.
//
// Stages 4 and 5, and the speed learning of 6, run only to learn the speed:
// during the warm-up (warm_up.h), from all of the sound kept since the
// start (looked at more often, and trusted after fewer marks, while the
// station stands clear of the noise, the fewer the clearer), which is then
// decoded from the start; and every 2 s from the last 10 s (20 s or 30 s at
// slow speeds) in the same way, to follow a change of speed, or to find the
// speed again should noise have led the reader astray.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decoder/delay_line.h"
#include "decoder/impulse_blanker.h"
#include "decoder/keying_reader.h"
#include "decoder/morse_writer.h"
#include "decoder/narrow_filter.h"
#include "decoder/signal_chain.h"
#include "decoder/tone_search.h"
#include "decoder/warm_up.h"

namespace keytalk::decoding {

class Pipeline {
public:
    // `listenAt`: the tone to keep to, or nothing to find one.
    explicit Pipeline(int sampleRate, std::optional<double> listenAt = std::nullopt);

    void feed(std::span<const float> samples);
    // Decodes what is still held back and writes the last group.
    void finish();

    // The Morse text written since the last call.
    [[nodiscard]] std::u16string takeText() { return writer_.takeText(); }
    [[nodiscard]] std::optional<double> wpm() const;
    [[nodiscard]] std::optional<double> toneHz() const noexcept { return tone_; }
    [[nodiscard]] int sampleRate() const noexcept { return sampleRate_; }
    [[nodiscard]] std::optional<double> listenAt() const noexcept { return listenAt_; }

private:
    void takeFiltered(float sample);
    void look(bool last = false);
    void mixOldest();
    void mixAfresh();
    void mix(float sample);
    void narrow(Complex sample);
    void takeMixed(Complex sample);
    void endWarmUp(const WarmUp::Learnt& learnt);
    void decode(Complex sample);
    void write(const std::vector<Segment>& segments);
    void checkSpeed();
    bool readAgain(const Timing& timing);

    int sampleRate_;
    std::optional<double> listenAt_;
    FirstFilter firstFilter_;
    ImpulseBlanker blanker_;
    double searchRate_;
    double mixedRate_;
    DelayLine<float> recent_;  // for the tone search, and the mixer's delay
    std::size_t unmixed_ = 0;  // the newest samples of recent_, not yet mixed
    std::size_t sinceLook_ = 0;
    ToneSearch search_;
    std::optional<double> tone_;
    bool toneKnown_ = false;  // well enough, while heard, to mix close behind
    Mixer mixer_;
    std::optional<NarrowFilter> narrow_;  // with a chosen tone
    std::optional<WarmUp> warmUp_;        // until the speed is learnt
    bool speedKnown_ = false;
    DelayLine<Complex> lately_;  // for checkSpeed
    std::size_t sinceCheck_ = 0;
    std::size_t decoded_ = 0;     // samples given a reader
    std::size_t readerFrom_ = 0;  // the first of them given reader_
    KeyingReader reader_;
    std::vector<Segment> decided_;  // by the reader, with each sample
    MorseWriter writer_;
};

}  // namespace keytalk::decoding
