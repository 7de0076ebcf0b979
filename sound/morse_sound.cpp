#include "sound/morse_sound.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "morse/morse_facts.h"

namespace keytalk {

namespace {

// A value outside lo..hi goes to the nearer end, one that is not a number
// to lo.
double clampTo(double value, double lo, double hi) noexcept {
    if (!(value >= lo)) {
        return lo;
    }
    return std::min(value, hi);
}

bool onlyDotsAndDashes(std::u16string_view group) noexcept {
    return std::all_of(group.begin(), group.end(), [](char16_t unit) { return unit == u'.' || unit == u'-'; });
}

bool isTone(detail::ElementKind kind) noexcept {
    return kind == detail::ElementKind::Dot || kind == detail::ElementKind::Dash;
}

double secondsOf(detail::ElementKind kind, const MorseTiming& timing) noexcept {
    switch (kind) {
    case detail::ElementKind::Dot:
        return timing.dot;
    case detail::ElementKind::Dash:
        return timing.dash;
    case detail::ElementKind::ElementGap:
        return timing.elementGap;
    case detail::ElementKind::CharacterGap:
        return timing.characterGap;
    case detail::ElementKind::WordGap:
        return timing.wordGap;
    }
    return 0;
}

}  // namespace

SoundSettings clampedSettings(const SoundSettings& settings) noexcept {
    SoundSettings clamped;
    clamped.wpm = clampTo(settings.wpm, kMinWpm, kMaxWpm);
    clamped.effectiveWpm = clampTo(settings.effectiveWpm, kMinWpm, clamped.wpm);
    clamped.toneHz = clampTo(settings.toneHz, kMinToneHz, kMaxToneHz);
    clamped.volume = clampTo(settings.volume, 0, 1);
    return clamped;
}

MorseTiming timingFor(double wpm, double effectiveWpm) {
    const double c = clampTo(wpm, kMinWpm, kMaxWpm);
    const double s = clampTo(effectiveWpm, kMinWpm, c);
    MorseTiming timing;
    timing.dot = dotSeconds(c);
    timing.dash = kDashUnits * timing.dot;
    timing.elementGap = kElementGapUnits * timing.dot;
    // Farnsworth (ARRL): a word still takes 60 / s seconds, its characters
    // sound at speed c, and what time is left is shared among its 19 units
    // of gaps. At s == c a gap unit is a dot again.
    const double secondsPerWord = 60 / s;
    const double gapUnit = (secondsPerWord - kCharacterUnitsPerWord * timing.dot) / kGapUnitsPerWord;
    timing.characterGap = kCharacterGapUnits * gapUnit;
    timing.wordGap = kWordGapUnits * gapUnit;
    return timing;
}

namespace detail {

std::optional<ReadElement> MorseReader::next(std::u16string_view morse) {
    if (group_) {
        const GroupSpan group = *group_;
        const std::size_t symbol = step_ / 2;
        if (step_++ % 2 == 1) {
            return ReadElement{ElementKind::ElementGap, group};
        }
        if (symbol + 1 == group.length) {
            group_.reset();  // no gap after the last symbol: the gap between groups follows
        }
        const bool dash = morse[group.offset + symbol] == u'-';
        return ReadElement{dash ? ElementKind::Dash : ElementKind::Dot, group};
    }
    bool wordBreak = false;
    while (at_ < morse.size()) {
        if (morse[at_] == u' ') {
            std::size_t run = 0;
            for (; at_ < morse.size() && morse[at_] == u' '; ++at_) {
                ++run;
            }
            wordBreak = wordBreak || run >= kWordBreakSpaces;
            continue;
        }
        const std::size_t end = std::min(morse.find(u' ', at_), morse.size());
        const GroupSpan span{at_, end - at_};
        at_ = end;
        if (!onlyDotsAndDashes(morse.substr(span.offset, span.length))) {
            continue;  // skipped, and the spaces on both sides still count towards a word break
        }
        group_ = span;
        step_ = 0;
        if (soundedAny_) {
            return ReadElement{wordBreak ? ElementKind::WordGap : ElementKind::CharacterGap, std::nullopt};
        }
        soundedAny_ = true;  // nothing before the first group: its first tone comes at once
        return next(morse);
    }
    return std::nullopt;
}

void ElapsedTime::add(ElementKind kind) noexcept {
    switch (kind) {
    case ElementKind::Dot:
        units += kDotUnits;
        break;
    case ElementKind::ElementGap:
        units += kElementGapUnits;
        break;
    case ElementKind::Dash:
        units += kDashUnits;
        break;
    case ElementKind::CharacterGap:
        characterGaps += 1;
        break;
    case ElementKind::WordGap:
        wordGaps += 1;
        break;
    }
}

double ElapsedTime::seconds(const MorseTiming& timing) const noexcept {
    return static_cast<double>(units) * timing.dot + static_cast<double>(characterGaps) * timing.characterGap +
           static_cast<double>(wordGaps) * timing.wordGap;
}

}  // namespace detail

ToneSequence::ToneSequence(std::u16string_view morse, const MorseTiming& timing) : morse_(morse), timing_(timing) {}

std::optional<SoundElement> ToneSequence::next() {
    const std::optional<detail::ReadElement> element = reader_.next(morse_);
    if (!element) {
        return std::nullopt;
    }
    return SoundElement{isTone(element->kind), secondsOf(element->kind, timing_), element->group};
}

bool hasSound(std::u16string_view morse) noexcept {
    // The first element read, if any, is the first tone.
    detail::MorseReader reader;
    return reader.next(morse).has_value();
}

MorseSound::MorseSound(std::u16string morse, const SoundSettings& settings, int sampleRate)
    : morse_(std::move(morse)), sampleRate_(sampleRate) {
    if (sampleRate <= 0) {
        throw std::invalid_argument("The sample rate must be positive.");
    }
    const SoundSettings clamped = clampedSettings(settings);
    timing_ = timingFor(clamped.wpm, clamped.effectiveWpm);
    volume_ = clamped.volume;
    radiansPerSample_ = 2 * std::numbers::pi * clamped.toneHz / sampleRate;
    const double edgeSeconds = std::min(kEdgeSeconds, timing_.dot / 4);
    edge_ = std::max<std::int64_t>(2, 2 * std::llround(edgeSeconds * sampleRate / 2));
    for (std::int64_t k = 0; k <= edge_; ++k) {
        edgeGain_.push_back(0.5 *
                            (1 - std::cos(std::numbers::pi * static_cast<double>(k) / static_cast<double>(edge_))));
    }

    // One pass for the length: the sound ends half an edge after the last
    // tone, plus the zero that closes its fall.
    detail::MorseReader reader;
    detail::ElapsedTime elapsed;
    std::optional<double> lastToneEnd;
    while (const std::optional<detail::ReadElement> element = reader.next(morse_)) {
        elapsed.add(element->kind);
        if (isTone(element->kind)) {
            lastToneEnd = elapsed.seconds(timing_);
        }
    }
    if (lastToneEnd) {
        total_ = sampleAt(*lastToneEnd) + static_cast<std::uint64_t>(edge_ / 2) + 1;
    }

    tone_ = readTone();
    if (tone_) {
        nextMark_ = GroupMark{tone_->rise, tone_->group};
    }
}

std::uint64_t MorseSound::sampleAt(double seconds) const noexcept {
    // Rounded from the time since the first tone, never summed from rounded
    // lengths, so that no error builds up over a long sound.
    return static_cast<std::uint64_t>(edge_ / 2 + std::llround(seconds * sampleRate_));
}

std::optional<MorseSound::Tone> MorseSound::readTone() {
    while (const std::optional<detail::ReadElement> element = reader_.next(morse_)) {
        const double start = elapsed_.seconds(timing_);
        elapsed_.add(element->kind);
        if (isTone(element->kind)) {
            const auto half = static_cast<std::uint64_t>(edge_ / 2);
            const std::uint64_t from = sampleAt(start);
            const std::uint64_t to = sampleAt(elapsed_.seconds(timing_));
            sine_.restart(radiansPerSample_);
            return Tone{from - half, to - half, to + half, *element->group};
        }
    }
    return std::nullopt;
}

void MorseSound::moveToNextTone(std::vector<GroupMark>* marks) {
    const GroupSpan previous = tone_->group;
    tone_ = readTone();
    if (tone_ && tone_->group != previous) {
        if (marks != nullptr) {
            marks->push_back(GroupMark{position_, std::nullopt});
        }
        nextMark_ = GroupMark{tone_->rise, tone_->group};
    }
}

void MorseSound::Sine::restart(double radiansPerSample) noexcept {
    twiceCosine = 2 * std::cos(radiansPerSample);
    previous = -std::sin(radiansPerSample);
    current = 0;
}

double MorseSound::Sine::advance() noexcept {
    const double next = twiceCosine * current - previous;
    previous = current;
    current = next;
    return current;
}

float MorseSound::nextToneSample() noexcept {
    // The phase counts from the tone's own rise, so it stays exact however
    // long the sound has run.
    const double sine = sine_.advance();
    const std::uint64_t fromRise = position_ - tone_->rise;
    double gain = 1;
    if (fromRise < edgeGain_.size()) {
        gain = edgeGain_[fromRise];
    } else if (position_ > tone_->fall) {
        gain = edgeGain_[tone_->fallEnd - position_];
    }
    return static_cast<float>(volume_ * gain * sine);
}

std::size_t MorseSound::render(std::span<float> out, std::vector<GroupMark>* marks) {
    std::size_t written = 0;
    // Before the end there is always a tone: the sound ends with the last one.
    while (written < out.size() && position_ < total_) {
        if (position_ > tone_->fallEnd) {
            moveToNextTone(marks);
        }
        if (nextMark_ && nextMark_->sample == position_) {
            if (marks != nullptr) {
                marks->push_back(*nextMark_);
            }
            nextMark_.reset();
        }
        const std::size_t room = out.size() - written;
        if (position_ <= tone_->rise || position_ == tone_->fallEnd) {
            // Silence up to the next tone's first sound, stopping at a mark.
            std::uint64_t until = position_ == tone_->fallEnd ? position_ + 1 : tone_->rise + 1;
            if (nextMark_ && nextMark_->sample > position_) {
                until = std::min(until, nextMark_->sample);
            }
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(until - position_, room));
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(written), count, 0.0F);
            written += count;
            position_ += count;
        } else {
            // Inside the tone: no mark falls here.
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(tone_->fallEnd - position_, room));
            for (std::size_t i = 0; i < count; ++i, ++position_) {
                out[written++] = nextToneSample();
            }
        }
    }
    return written;
}

}  // namespace keytalk
