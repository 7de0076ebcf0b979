/*
 * Keeps the settings in a QSettings store and checks each stored value as it is read, so that a
 * caller gets either a usable value or a default. A load makes a fresh Store, passes the raw value
 * through a checker such as speedIn() or isFolder(), and falls back when the checker refuses it.
 * The saves go through write(), which rereads the store, keeps what passes the tests in kKeys,
 * lays the changes over it and rewrites the whole. Loads and kKeys share their checkers, so a
 * value that loads also survives the saving of another setting.
 */
#include "ui/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMetaType>
#include <QSettings>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>
#include <array>
#include <cmath>

namespace keytalk {

namespace {

// The part before the slash is the QSettings group. Renaming a key loses what users stored under
// the old name: loads no longer find it, and the next write() drops it.
const QString kSpeed = QStringLiteral("Sound/speedWpm");
const QString kFarnsworth = QStringLiteral("Sound/farnsworthWpm");
const QString kTone = QStringLiteral("Sound/toneHz");
const QString kVolume = QStringLiteral("Sound/volumePercent");
const QString kListenAt = QStringLiteral("Listening/toneHz");
const QString kSaveFolder = QStringLiteral("SaveDialog/folder");
const QString kSaveType = QStringLiteral("SaveDialog/type");
const QString kOpenFolder = QStringLiteral("OpenDialog/folder");
const QString kOpenType = QStringLiteral("OpenDialog/type");
const QString kConvertAsYouType = QStringLiteral("Window/convertAsYouType");

// Stored in place of a pitch. It does not parse as a number, so toneIn() gives nothing for it,
// which is how loadListenAt() says automatic.
const QString kAutomatic = QStringLiteral("auto");
constexpr qsizetype kMaxTypeLength = 32;

// A number, whether the platform's store kept it as one or as text (an INI
// file keeps everything as text); lists, byte arrays and other kinds are
// not numbers.
std::optional<double> numberIn(const QVariant& value, double min, double max) {
    // Stays false for the kinds that the switch does not convert, so they end as nothing below.
    bool ok = false;
    double number = 0;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        number = value.toDouble(&ok);
        break;
    case QMetaType::QString:
        // The C locale reads "18.5" the same way whatever the desktop's decimal sign.
        number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
        break;
    default:
        break;
    }
    // NaN compares false with both bounds, so the range test alone would let it through. The
    // bounds themselves are accepted.
    if (!ok || !std::isfinite(number) || number < min || number > max) {
        return std::nullopt;
    }
    return number;
}

std::optional<double> speedIn(const QVariant& value) { return numberIn(value, kMinWpm, kMaxWpm); }
std::optional<double> toneIn(const QVariant& value) { return numberIn(value, kMinToneHz, kMaxToneHz); }
std::optional<double> volumeIn(const QVariant& value) { return numberIn(value, 0, 100); }

// QVariant's own toBool() takes any text but "false" and "0" for true.
std::optional<bool> flagIn(const QVariant& value) {
    if (value.metaType().id() == QMetaType::Bool) {
        return value.toBool();
    }
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == u"true") {
            return true;
        }
        if (text == u"false") {
            return false;
        }
    }
    // Anything else, such as the number 1 or the text "yes", is no flag, and the caller's default
    // applies.
    return std::nullopt;
}

std::optional<QString> textIn(const QVariant& value) {
    if (value.metaType().id() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

bool isListenAt(const QVariant& value) { return textIn(value) == kAutomatic || toneIn(value).has_value(); }

// Does not ask whether the folder exists: write() uses this test too, and a folder on an unplugged
// drive should stay remembered. loadLastFolder() checks that it is there.
bool isFolder(const QVariant& value) {
    const std::optional<QString> folder = textIn(value);
    return folder && !folder->isEmpty() && QDir::isAbsolutePath(*folder);
}

// Takes "flac" but not "*.flac" or ".flac". The test for empty text is needed because all_of() is
// true of no characters.
bool isFileType(const QVariant& value) {
    const std::optional<QString> type = textIn(value);
    if (!type || type->isEmpty() || type->size() > kMaxTypeLength) {
        return false;
    }
    return std::all_of(type->cbegin(), type->cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

// A key and the test its stored value must pass to be kept. A new setting needs an entry in kKeys,
// or saving any other setting would delete it.
struct Key {
    const QString& name;
    bool (*readable)(const QVariant& value);
};

// Every key Keytalk keeps, with what it accepts.
const std::array kKeys{
    Key{kSpeed, [](const QVariant& v) { return speedIn(v).has_value(); }},
    Key{kFarnsworth, [](const QVariant& v) { return speedIn(v).has_value(); }},
    Key{kTone, [](const QVariant& v) { return toneIn(v).has_value(); }},
    Key{kVolume, [](const QVariant& v) { return volumeIn(v).has_value(); }},
    Key{kListenAt, isListenAt},
    Key{kSaveFolder, isFolder},
    Key{kSaveType, isFileType},
    Key{kOpenFolder, isFolder},
    Key{kOpenType, isFileType},
    Key{kConvertAsYouType, [](const QVariant& v) { return flagIn(v).has_value(); }},
};

// Keytalk's settings, read when this is made.
class Store : public QSettings {
public:
    Store()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kSettingsOrganisation),
                    QString::fromLatin1(kSettingsApplication)) {}
};

// Writes the readable values of the known keys back with `changes` over
// them, and nothing else, so that a damaged file comes out clean.
bool write(const QVariantMap& changes) {
    Store settings;
    // Qt records only the first error, so a damaged file would hide a
    // failure to write it.
    if (!settings.isWritable()) {
        return false;
    }
    // Suppose the file holds convertAsYouType=true and volumePercent=300. Saving a folder then
    // leaves convertAsYouType and the folder: 300 is over 100 and is dropped. The changes go in
    // last, so they win over old values; they are not tested here, so each save function must pass
    // values that its key accepts.
    QVariantMap kept;
    for (const Key& key : kKeys) {
        const QVariant value = settings.value(key.name);
        if (value.isValid() && key.readable(value)) {
            kept.insert(key.name, value);
        }
    }
    kept.insert(changes);
    // Must follow the loop above, which still reads the old values from the store.
    settings.clear();
    for (auto entry = kept.cbegin(); entry != kept.cend(); ++entry) {
        settings.setValue(entry.key(), entry.value());
    }
    // setValue() changes only memory, so the status says nothing about the writing until sync()
    // has run. A FormatError is no failure here: it can come from reading the damaged file that
    // this call has just replaced.
    settings.sync();
    return settings.status() != QSettings::AccessError;
}

const QString& folderKey(FileDialog dialog) { return dialog == FileDialog::Save ? kSaveFolder : kOpenFolder; }
const QString& typeKey(FileDialog dialog) { return dialog == FileDialog::Save ? kSaveType : kOpenType; }

}  // namespace

QString settingsLocation() { return QDir::toNativeSeparators(Store().fileName()); }

SoundSettings loadSoundSettings() {
    const Store store;
    const SoundSettings defaults;
    SoundSettings settings;
    // Read first, because the Farnsworth speed falls back to it and is capped by it: beside a
    // speed of 20, a kept 25 or none at all gives 20, while 12 stays 12.
    settings.wpm = speedIn(store.value(kSpeed)).value_or(defaults.wpm);
    // Standard timing unless a Farnsworth speed below the speed is kept.
    settings.effectiveWpm = std::min(speedIn(store.value(kFarnsworth)).value_or(settings.wpm), settings.wpm);
    settings.toneHz = toneIn(store.value(kTone)).value_or(defaults.toneHz);
    // The store holds percent and SoundSettings a fraction: 80 becomes 0.8. The default is scaled
    // up first so that the one division suits both.
    settings.volume = volumeIn(store.value(kVolume)).value_or(defaults.volume * 100) / 100;
    return settings;
}

bool saveSoundSettings(const SoundSettings& settings) {
    const SoundSettings clamped = clampedSettings(settings);
    return write({{kSpeed, clamped.wpm},
                  {kFarnsworth, clamped.effectiveWpm},
                  {kTone, clamped.toneHz},
                  {kVolume, clamped.volume * 100}});
}

ListenAt loadListenAt() { return {toneIn(Store().value(kListenAt))}; }

bool saveListenAt(ListenAt listenAt) {
    const std::optional<double> toneHz = listenAt.toneHz ? toneIn(*listenAt.toneHz) : std::nullopt;
    return write({{kListenAt, toneHz ? QVariant(*toneHz) : QVariant(kAutomatic)}});
}

// A folder that is gone gives an empty string but stays in the store, so it is offered again once
// it is back.
QString loadLastFolder(FileDialog dialog) {
    const QVariant folder = Store().value(folderKey(dialog));
    if (!isFolder(folder) || !QFileInfo(folder.toString()).isDir()) {
        return {};
    }
    return folder.toString();
}

// Made absolute because isFolder() refuses a relative path, which would then be dropped on the
// next write.
bool saveLastFolder(FileDialog dialog, const QString& folder) {
    return write({{folderKey(dialog), QDir::cleanPath(QFileInfo(folder).absoluteFilePath())}});
}

QString loadLastFileType(FileDialog dialog, const QStringList& known) {
    const QVariant type = Store().value(typeKey(dialog));
    if (!isFileType(type) || !known.contains(type.toString())) {
        return {};
    }
    return type.toString();
}

// False also means that the type was refused, in which case the store is not touched.
bool saveLastFileType(FileDialog dialog, const QString& type) {
    if (!isFileType(type)) {
        return false;
    }
    return write({{typeKey(dialog), type}});
}

bool loadConvertAsYouType() { return flagIn(Store().value(kConvertAsYouType)).value_or(false); }

bool saveConvertAsYouType(bool on) { return write({{kConvertAsYouType, on}}); }

}  // namespace keytalk
