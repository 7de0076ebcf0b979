// Whether the sound server can be reached at all, asked without the sound
// library, which on some systems must not try to connect while there is no
// server (see sound_thread.cpp).
#pragma once

namespace keytalk {

// False only when the server's address is known and nothing takes a
// connection there; true when it does, or when this system's address is
// not known here.
[[nodiscard]] bool soundServerMightAnswer();

}  // namespace keytalk
