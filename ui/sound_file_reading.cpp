#include "ui/sound_file_reading.h"

#include <span>

#include "decoder/morse_decoder.h"
#include "soundfile/sound_file.h"

namespace keytalk {

std::optional<std::u16string> readMorseFromFile(const std::filesystem::path& file, const ReadProgress& progress) {
    SoundFileReader reader(file);
    const int rate = reader.info().sampleRate;
    if (rate < kMinDecoderSampleRate || rate > kMaxDecoderSampleRate) {
        throw SoundFileError::sampleRate(file, rate);
    }
    MorseDecoder decoder(rate);
    // Taken after each chunk, so that the decoder holds back no more than
    // it must and memory stays flat however long the file is.
    std::u16string morse;
    const Completion completion = reader.readAll(
        [&decoder, &morse](std::span<const float> samples) {
            decoder.feed(samples);
            morse += decoder.takeText();
        },
        progress);
    if (completion == Completion::Cancelled) {
        return std::nullopt;
    }
    decoder.finish();
    morse += decoder.takeText();
    return morse;
}

}  // namespace keytalk
