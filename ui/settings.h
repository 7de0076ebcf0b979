// What Keytalk remembers between runs: the sound settings, the tone to
// listen at, where the file dialogs were last, and whether to convert as
// you type. Both programs read the same file, in the desktop's usual place
// (on Linux ~/.config/Keytalk/Keytalk.conf). Every key lives here.
//
// Nothing is read until a function below is called, and each call reads
// afresh, so that a program that never needs its settings never opens
// them. A value that is missing, unreadable, of the wrong kind or out of
// its range reads as its default; the next save writes the file clean,
// dropping every such value and any key Keytalk does not know.
//
// Needs Qt Core only.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "sound/morse_sound.h"

namespace keytalk {

// The organisation and application the settings are filed under, the same
// for the window and for keytalk-cli whatever their own names.
inline constexpr const char* kSettingsOrganisation = "Keytalk";
inline constexpr const char* kSettingsApplication = "Keytalk";

// Where the settings are kept, as a message names it: on Linux the file.
[[nodiscard]] QString settingsLocation();

// The defaults are SoundSettings' own. A Farnsworth speed above the speed
// reads as the speed.
[[nodiscard]] SoundSettings loadSoundSettings();
// Stores `settings` as clampedSettings() makes them. Returns false when the
// file could not be written.
bool saveSoundSettings(const SoundSettings& settings);

// The tone listening follows: a pitch from kMinToneHz to kMaxToneHz, or
// nothing to find it by itself (the default).
struct ListenAt {
    std::optional<double> toneHz;

    friend bool operator==(const ListenAt&, const ListenAt&) = default;
};
[[nodiscard]] ListenAt loadListenAt();
// A pitch outside the range is stored as automatic.
bool saveListenAt(ListenAt listenAt);

// The file dialogs remember each of their own.
enum class FileDialog { Save, Open };

// The folder last chosen in `dialog`, or an empty string (meaning the home
// folder) when none was, or when that folder is gone.
[[nodiscard]] QString loadLastFolder(FileDialog dialog);
bool saveLastFolder(FileDialog dialog, const QString& folder);

// The file type last chosen in `dialog`, as the caller named it (for
// instance the extension "flac"), when it is one of `known`; otherwise an
// empty string, meaning the dialog's own first type.
[[nodiscard]] QString loadLastFileType(FileDialog dialog, const QStringList& known);
bool saveLastFileType(FileDialog dialog, const QString& type);

// Whether the window converts while the user types; off by default.
[[nodiscard]] bool loadConvertAsYouType();
bool saveConvertAsYouType(bool on);

}  // namespace keytalk
