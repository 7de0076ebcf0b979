/*
 * Carries a sound error's message from QString into UTF-8 exception text.
 */
#include "ui/sound_output.h"

namespace keytalk {

SoundError::SoundError(const QString& message) : std::runtime_error(message.toStdString()) {}

}  // namespace keytalk
