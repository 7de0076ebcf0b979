// The sound output of a build without Qt Multimedia: everything else works,
// and asking for sound says why there is none.
#include "ui/sound_output.h"

namespace keytalk {

namespace {

class NoSoundOutput final : public SoundOutput {
public:
    int open() override { throw SoundError(tr("This Keytalk was built without sound output.")); }
    void start(SampleSource& /*source*/) override {}
    void stop() override {}
    [[nodiscard]] std::uint64_t heardSamples() const override { return 0; }
};

}  // namespace

std::unique_ptr<SoundOutput> makeSystemSoundOutput() { return std::make_unique<NoSoundOutput>(); }

}  // namespace keytalk
