#include "decoder/pipeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "decoder/morse_timing.h"
#include "decoder/speed_learning.h"
#include "morse/morse_facts.h"

namespace keytalk::decoding {

namespace {

// The sound kept for the mixer: once a tone is found the mixer starts from
// the oldest of it, so that the first marks are read even when finding the
// tone took longer than usual (a second station, noise).
constexpr std::size_t kKept = std::size_t{3} * kWindowsToDetect * kSearchWindow;
// It runs kWaitingLag behind the search while it learns the speed, so that
// the tone is known well by the time the marks the speed is learnt from
// are mixed, until the station has stood clear, its tone known already;
// and while no station is heard, so that a new one is found (three
// windows) before its first marks are mixed. Otherwise it catches up,
// mixing up to kCatchUp samples for each that comes, to run kHearingLag
// behind, for the text to come soon.
constexpr std::size_t kWaitingLag = kWindowsToDetect * kSearchWindow;
constexpr std::size_t kHearingLag = kSearchWindow / 4;
constexpr int kCatchUp = 4;
// The tone search moves to another station in a jump this large at least;
// drift moves the tone by a hertz a window at most.
constexpr double kAnotherStationHz = 10;

// After the warm-up, the last kCheckSeconds are listened to in the same way
// every kCheckEverySeconds; a speed kLogLostSpeed away (30 %) from the one
// followed, and heard kClearlyBetter, replaces it. Ten seconds hold enough
// marks to trust at any speed but the slowest, and a change of speed is
// caught a few characters after it fills half of them.
constexpr double kCheckSeconds = 10;
constexpr double kCheckEverySeconds = 2;
constexpr double kSlowCheckSeconds = 30;
const double kLogLostSpeed = std::log(1.3);
// Scores (see score) of speeds heard alike differ by under 0.03.
constexpr double kClearlyBetter = 0.05;
// A filter longer than the dot averages more of the noise away, so that in
// noise a slower speed scores higher even when wrong: it must win by more.
constexpr double kClearlyBetterSlower = 0.1;
// A slowing down by this much (a factor of 2.5) leaves the reader, at the
// old speed, cutting each new mark into pieces: what was held back since
// the change began is read again from the sound, with the new timing.
const double kLogReadAgain = std::log(2.5);

}  // namespace

Pipeline::Pipeline(int sampleRate, std::optional<double> listenAt)
    : sampleRate_(sampleRate),
      listenAt_(listenAt),
      firstFilter_(firstFactor(sampleRate)),
      blanker_(static_cast<double>(sampleRate) / firstFactor(sampleRate)),
      searchRate_(static_cast<double>(sampleRate) / firstFactor(sampleRate)),
      mixedRate_(searchRate_ / kBasebandDecimation),
      recent_(kKept),
      search_(searchRate_, listenAt),
      mixer_(searchRate_),
      narrow_(listenAt ? std::optional<NarrowFilter>(std::in_place, mixedRate_) : std::nullopt),
      warmUp_(std::in_place, mixedRate_),
      lately_(static_cast<std::size_t>(kSlowCheckSeconds * mixedRate_)),
      reader_(mixedRate_) {}

void Pipeline::feed(std::span<const float> samples) {
    for (const float sample : samples) {
        if (const std::optional<float> filtered = firstFilter_.push(sample)) {
            takeFiltered(*filtered);
        }
    }
}

std::optional<double> Pipeline::wpm() const {
    if (!speedKnown_) {
        return std::nullopt;
    }
    return wpmOfDot(writer_.timing().dot());
}

void Pipeline::takeFiltered(float sample) {
    recent_.push(blanker_.push(sample));
    unmixed_ = std::min(unmixed_ + 1, recent_.length());
    if (++sinceLook_ == kSearchWindow) {
        sinceLook_ = 0;
        look();
    }
    const std::size_t lag = (warmUp_ ? toneKnown_ : search_.hearing()) ? kHearingLag : kWaitingLag;
    for (int i = 0; tone_ && unmixed_ > lag && i < kCatchUp; ++i) {
        mixOldest();
    }
}

void Pipeline::mixOldest() {
    --unmixed_;
    mix(recent_.at(unmixed_));
}

void Pipeline::look(bool last) {
    const std::optional<double> before = tone_;
    tone_ = search_.look(recent_, last);
    if (tone_ && before && warmUp_ && std::abs(*tone_ - *before) > kAnotherStationHz) {
        mixAfresh();
    }
    // Near 20 dB over the noise a station falls short of clear now and then:
    // its tone is known well all the same, and the mixer stays close behind.
    toneKnown_ = search_.hearing() && (toneKnown_ || search_.clear());
    if (tone_) {
        // Mixed where it was when the samples about to be mixed were heard.
        mixer_.setTone(search_.toneAt(static_cast<double>(unmixed_) / kSearchWindow));
    }
}

// In the first seconds the search may take a weaker station that started
// first, and then the one that stays the stronger: what was mixed at the
// first is mixed again, and the speed learnt from it alone.
void Pipeline::mixAfresh() {
    mixer_ = Mixer(searchRate_);
    if (narrow_) {
        narrow_.emplace(mixedRate_);
    }
    warmUp_.emplace(mixedRate_);
    unmixed_ = recent_.length();
    toneKnown_ = false;
}

void Pipeline::mix(float sample) {
    if (const std::optional<Complex> mixed = mixer_.push(sample)) {
        narrow(*mixed);
    }
}

void Pipeline::narrow(Complex sample) { takeMixed(narrow_ ? narrow_->push(sample) : sample); }

void Pipeline::takeMixed(Complex sample) {
    if (!warmUp_) {
        decode(sample);
    } else if (const std::optional<WarmUp::Learnt> learnt = warmUp_->keep(sample, search_.clarity())) {
        endWarmUp(*learnt);
    }
}

// Starts from what the warm-up learnt, and decodes what it kept.
void Pipeline::endWarmUp(const WarmUp::Learnt& learnt) {
    speedKnown_ = learnt.speedKnown;
    writer_.restart(learnt.timing);
    reader_.startFrom(learnt.hearing);
    const std::vector<Complex> kept = warmUp_->takeKept();
    warmUp_.reset();
    for (const Complex sample : kept) {
        decode(sample);
    }
}

void Pipeline::decode(Complex sample) {
    lately_.push(sample);
    ++decoded_;
    if (++sinceCheck_ == static_cast<std::size_t>(kCheckEverySeconds * mixedRate_)) {
        sinceCheck_ = 0;
        checkSpeed();
    }
    reader_.setTiming(readerTiming(writer_.timing(), mixedRate_));
    decided_.clear();
    reader_.setAlone(search_.alone());
    reader_.push(sample, decided_);
    write(decided_);
}

void Pipeline::write(const std::vector<Segment>& segments) {
    for (const Segment& segment : segments) {
        if (segment.keyed) {
            writer_.mark(segment.length / mixedRate_);
        } else {
            writer_.gap(segment.length / mixedRate_);
        }
    }
    if (const std::optional<int> gap = reader_.gapInProgress()) {
        writer_.gapSoFar(*gap / mixedRate_);
    }
}

// Listens to the last stretch of sound as to the first, and with the speed
// followed: when another speed far from it is heard clearly better, or the
// followed speed's filter fits it too, the one followed was lost, and is
// taken from there. The newest kCheckSeconds are heard first; only if they
// hold too few marks, as at slow speeds, twice as much, then all that is
// kept: the less of the old speed a slowing down is heard with, the sooner
// it is followed.
void Pipeline::checkSpeed() {
    const auto newest = static_cast<std::size_t>(kCheckSeconds * mixedRate_);
    const std::size_t middle = std::min(2 * newest, lately_.length());
    std::size_t heard = 0;
    for (const std::size_t length : {newest, middle, lately_.length()}) {
        if (length == heard) {
            continue;  // early on, all that is kept is no more than was just heard
        }
        heard = length;
        std::vector<Complex> samples(length);
        for (std::size_t i = 0; i < length; ++i) {
            samples[i] = lately_.at(length - 1 - i);
        }
        const double dot = writer_.timing().dot();
        const Study learnt = learnSpeed(samples, mixedRate_);
        if (!heardTiming(learnt)) {
            if (heldEnough(learnt)) {
                return;  // noise or a muddle, which more of the past would not clear
            }
            continue;
        }
        const Study followed = study(samples, dot, mixedRate_);
        const double change = logApart(learnt.timing.dot(), dot);
        const double margin = learnt.timing.dot() > dot ? kClearlyBetterSlower : kClearlyBetter;
        // Heard with the followed speed's own filter, the marks may fit the
        // new dot as well: both hearings agree that the speed has moved.
        const bool agreed = heardTiming(followed) && sameSpeed(followed.timing.dot(), learnt.timing.dot());
        if (change > kLogLostSpeed && (agreed || score(learnt) > score(followed) + margin)) {
            const Timing timing{learnt.timing.dot(), learnt.timing.characterGap()};
            if (!(learnt.timing.dot() > dot && change > kLogReadAgain && readAgain(timing))) {
                writer_.restart(timing);
            }
            speedKnown_ = true;
        }
        return;
    }
}

// Reads again, with a new reader at `timing`, the kept sound from where the
// writer began to hold text back, when it holds any and all of that sound
// is kept; the new reader then reads on. The newest sample is left for
// decode to give it.
bool Pipeline::readAgain(const Timing& timing) {
    // Samples of the newest lately_ not yet decided (the newest of all
    // not yet given the reader).
    const std::size_t undecided = decoded_ - readerFrom_ - static_cast<std::size_t>(reader_.decidedSamples());
    // From a little of the gap before a mark, so that it is heard whole.
    const auto margin = static_cast<std::size_t>(std::lround(kElementGapDots * writer_.timing().dot() * mixedRate_));
    const auto mostHeld = static_cast<std::size_t>(std::lround(writer_.heldSeconds() * mixedRate_));
    if (!writer_.holding() || undecided + mostHeld + margin > std::min(lately_.length(), decoded_)) {
        return false;
    }
    const std::optional<MorseWriter::ReadAgain> again = writer_.rewind(timing);
    const auto held = static_cast<std::size_t>(std::lround(again->seconds * mixedRate_));
    const std::size_t back = undecided + held + (again->fromGap ? 0 : margin);
    const KeyingReader::Hearing hearing = reader_.hearing();
    reader_ = KeyingReader(mixedRate_);
    reader_.startFrom(hearing);
    reader_.setTiming(readerTiming(writer_.timing(), mixedRate_));
    reader_.setAlone(search_.alone());
    readerFrom_ = decoded_ - back;
    bool marked = again->fromGap;
    for (std::size_t i = back; i > 1; --i) {
        decided_.clear();
        reader_.push(lately_.at(i - 1), decided_);
        // The gap before the first mark was written already.
        while (!marked && !decided_.empty() && !decided_.front().keyed) {
            decided_.erase(decided_.begin());
        }
        marked = marked || !decided_.empty();
        write(decided_);
    }
    return true;
}

void Pipeline::finish() {
    for (std::size_t i = 0; i < blanker_.delay(); ++i) {
        takeFiltered(0);
    }
    if (!tone_) {
        look(true);  // the input may have been too short to find a tone in
    }
    if (tone_) {
        while (unmixed_ > 0) {
            mixOldest();
        }
        // Silence to carry the last samples through both filters.
        for (int i = 0; i < kBasebandTaps; ++i) {
            mix(0);
        }
        const auto tail = static_cast<std::size_t>(std::ceil(2 * kLongestDotSeconds * mixedRate_));
        for (std::size_t i = 0; i < tail; ++i) {
            narrow({});
        }
        if (warmUp_) {
            if (const std::optional<WarmUp::Learnt> learnt = warmUp_->end()) {
                endWarmUp(*learnt);
            }
        }
        decided_.clear();
        reader_.finish(decided_);
        // The silence after the last tone ends nothing: no word break.
        if (!decided_.empty() && !decided_.back().keyed) {
            decided_.pop_back();
        }
        write(decided_);
    }
    writer_.finish();
}

}  // namespace keytalk::decoding
