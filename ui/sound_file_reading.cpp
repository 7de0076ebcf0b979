#include "ui/sound_file_reading.h"

#include <span>

#include "decoder/morse_decoder.h"
#include "soundfile/sound_file.h"

namespace keytalk {

std::optional<MorseFromFile> readMorseFromFile(const std::filesystem::path& file, const ReadProgress& progress,
                                               std::optional<double> listenAtHz) {
    SoundFileReader reader(file);
    const int rate = reader.info().sampleRate;
    if (rate < kMinDecoderSampleRate || rate > kMaxDecoderSampleRate) {
        throw SoundFileError::sampleRate(file, rate);
    }
    MorseDecoder decoder(rate, listenAtHz);
    // Taken after each chunk, so that the decoder holds back no more than
    // it must and memory stays flat however long the file is.
    MorseFromFile found;
    const Completion completion = reader.readAll(
        [&decoder, &found](std::span<const float> samples) {
            decoder.feed(samples);
            found.morse += decoder.takeText();
        },
        progress);
    if (completion == Completion::Cancelled) {
        return std::nullopt;
    }
    decoder.finish();
    found.morse += decoder.takeText();
    if (reader.endedEarly()) {
        found.endedEarly = FramesRead{reader.position(), reader.info().frames, rate};
    }
    return found;
}

}  // namespace keytalk
