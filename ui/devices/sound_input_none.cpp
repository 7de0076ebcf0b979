// The sound input of a build without Qt Multimedia: everything else works,
// and asking to listen says why it cannot.
#include "ui/sound_input.h"

namespace keytalk {

namespace {

class NoSoundInput final : public SoundInput {
public:
    int start(Sink /*sink*/) override { throw SoundError(tr("This Keytalk was built without sound input.")); }
    void stop() override {}
};

}  // namespace

std::unique_ptr<SoundInput> makeSystemSoundInput() { return std::make_unique<NoSoundInput>(); }

}  // namespace keytalk
