// Sound through MP3 and back, as a recording shared on the web reaches the
// decoder. In memory, through libsndfile's encoder and decoder.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace keytalk::bench {

// The samples after encoding at `kbps` (constant bit rate) and decoding
// again, scaled first so that the loudest sample is at full scale (MP3
// holds nothing beyond it); nothing when this build or its libsndfile
// cannot encode MP3.
[[nodiscard]] std::optional<std::vector<float>> mp3RoundTrip(std::span<const float> samples, int sampleRate, int kbps);

}  // namespace keytalk::bench
