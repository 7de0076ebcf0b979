// The settings both programs keep, against a settings folder of the test's
// own: what round-trips, and what a damaged, mistyped or unwritable file
// reads as.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/settings.h"

namespace keytalk {

// Qt Test runs each private slot as a test, with init before and cleanup after it, and once per
// row where a slot has a _data partner. The loaders and savers take no folder, so the tests steer
// them through the process-wide path of QSettings, which useFolder sets; it has to be set before
// the calls it is meant to affect.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothingSavedReadsAsTheDefaults();
    void everyValueRoundTrips();
    void aFarnsworthSpeedAboveTheSpeedReadsAsTheSpeed();
    void aSoundValueThatCannotBeReadGivesItsDefault_data();
    void aSoundValueThatCannotBeReadGivesItsDefault();
    void otherValuesThatCannotBeReadGiveTheirDefaults();
    void aFileOfGarbageReadsAsTheDefaultsAndTheNextSaveWritesItClean();
    void aFolderThatIsGoneReadsAsNone();
    void aMissingSettingsFolderIsMade();
    void anUnwritableSettingsFolderKeepsTheDefaultsAndSaysSo();

private:
    // Files written by hand reach the loaders only as long as they read this same path, so a
    // change of the path has to be made here too.
    [[nodiscard]] QString settingsFile() const { return dir_->filePath(QStringLiteral("Keytalk/Keytalk.conf")); }
    void writeSettingsFile(const QByteArray& contents) const;
    [[nodiscard]] QByteArray settingsFileContents() const;
    void useFolder(const QString& folder);

    // Made anew in init and deleted with its contents in cleanup; the optional lets one test
    // object hold a fresh folder for each test.
    std::optional<QTemporaryDir> dir_;
};

void SettingsTest::init() {
    dir_.emplace();
    QVERIFY(dir_->isValid());
    useFolder(dir_->path());
}

void SettingsTest::cleanup() { dir_.reset(); }

// Qt caches a folder once looked up, so each test names its own.
void SettingsTest::useFolder(const QString& folder) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

void SettingsTest::writeSettingsFile(const QByteArray& contents) const {
    // mkpath also succeeds when the folder exists, so a test may write twice; Truncate then drops
    // the earlier contents. A QVERIFY that fails here returns from this helper only, and the
    // calling test runs on.
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

QByteArray SettingsTest::settingsFileContents() const {
    QFile file(settingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SettingsTest::nothingSavedReadsAsTheDefaults() {
    const SoundSettings defaults;
    const SoundSettings loaded = loadSoundSettings();
    QCOMPARE(loaded.wpm, defaults.wpm);
    QCOMPARE(loaded.effectiveWpm, defaults.effectiveWpm);
    QCOMPARE(loaded.toneHz, defaults.toneHz);
    QCOMPARE(loaded.volume, defaults.volume);
    QVERIFY(loadListenAt() == ListenAt{});
    QCOMPARE(loadLastFolder(FileDialog::Save), QString());
    QCOMPARE(loadLastFileType(FileDialog::Open, {QStringLiteral("wav")}), QString());
    QCOMPARE(loadConvertAsYouType(), false);
    // Reading writes nothing.
    QVERIFY(!QFile::exists(settingsFile()));
}

void SettingsTest::everyValueRoundTrips() {
    // The Farnsworth speed lies below the speed, as a higher one would be read back as the speed.
    // The file keeps the volume as a percentage, and QCOMPARE allows doubles a small tolerance, so
    // the trip from 0.35 to 35 and back may round.
    QVERIFY(saveSoundSettings({33, 12, 950, 0.35}));
    QVERIFY(saveListenAt({640}));
    const QString saveFolder = dir_->filePath(QStringLiteral("sounds"));
    // The folder has to exist, since loadLastFolder gives nothing for one that does not.
    QVERIFY(QDir().mkpath(saveFolder));
    QVERIFY(saveLastFolder(FileDialog::Save, saveFolder));
    // A different folder from the one for saving, so that mixing up the two dialogs would show.
    QVERIFY(saveLastFolder(FileDialog::Open, dir_->path()));
    QVERIFY(saveLastFileType(FileDialog::Save, QStringLiteral("flac")));
    QVERIFY(saveLastFileType(FileDialog::Open, QStringLiteral("all")));
    QVERIFY(saveConvertAsYouType(true));

    const SoundSettings loaded = loadSoundSettings();
    QCOMPARE(loaded.wpm, 33.0);
    QCOMPARE(loaded.effectiveWpm, 12.0);
    QCOMPARE(loaded.toneHz, 950.0);
    QCOMPARE(loaded.volume, 0.35);
    QVERIFY(loadListenAt() == ListenAt{640});
    QCOMPARE(loadLastFolder(FileDialog::Save), saveFolder);
    QCOMPARE(loadLastFolder(FileDialog::Open), dir_->path());
    QCOMPARE(loadLastFileType(FileDialog::Save, {QStringLiteral("wav"), QStringLiteral("flac")}),
             QStringLiteral("flac"));
    QCOMPARE(loadLastFileType(FileDialog::Open, {QStringLiteral("sound"), QStringLiteral("all")}),
             QStringLiteral("all"));
    QCOMPARE(loadConvertAsYouType(), true);

    // Automatic again, and a type the dialog no longer offers.
    QVERIFY(saveListenAt({}));
    QVERIFY(loadListenAt() == ListenAt{});
    QCOMPARE(loadLastFileType(FileDialog::Save, {QStringLiteral("wav")}), QString());
}

void SettingsTest::aFarnsworthSpeedAboveTheSpeedReadsAsTheSpeed() {
    writeSettingsFile("[Sound]\nspeedWpm=15\nfarnsworthWpm=40\n");
    const SoundSettings loaded = loadSoundSettings();
    QCOMPARE(loaded.wpm, 15.0);
    QCOMPARE(loaded.effectiveWpm, 15.0);
}

// Each row is one line of the [Sound] section that must be refused. Numbers out of range are
// refused too, not brought to the nearest limit as clampedSettings does: a speed of 61 must give
// the default, not 60.
void SettingsTest::aSoundValueThatCannotBeReadGivesItsDefault_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("speed too slow") << QByteArray("speedWpm=4");
    QTest::newRow("speed too fast") << QByteArray("speedWpm=61");
    QTest::newRow("speed not a number") << QByteArray("speedWpm=fast");
    // QSettings splits an unquoted value at commas, so this arrives as a list of two strings.
    QTest::newRow("speed a list") << QByteArray("speedWpm=20, 30");
    QTest::newRow("speed not finite") << QByteArray("speedWpm=nan");
    QTest::newRow("speed infinite") << QByteArray("speedWpm=inf");
    QTest::newRow("speed empty") << QByteArray("speedWpm=");
    QTest::newRow("speed a byte array") << QByteArray("speedWpm=@ByteArray(20)");
    QTest::newRow("speed a variant of another kind") << QByteArray(R"(speedWpm=@Variant(\0\0\0\x7f\0\0\0\x1))");
    QTest::newRow("tone too low") << QByteArray("toneHz=299.5");
    QTest::newRow("tone too high") << QByteArray("toneHz=1201");
    QTest::newRow("volume below nothing") << QByteArray("volumePercent=-1");
    QTest::newRow("volume past full") << QByteArray("volumePercent=100.5");
    QTest::newRow("farnsworth too slow") << QByteArray("farnsworthWpm=1");
}

// One damaged value costs that value only.
void SettingsTest::aSoundValueThatCannotBeReadGivesItsDefault() {
    QFETCH(QByteArray, line);
    const QByteArray good[] = {"speedWpm=25", "farnsworthWpm=18", "toneHz=800", "volumePercent=50"};
    QByteArray contents = "[Sound]\n";
    // The key before the equals sign picks the good line that the bad one replaces. For
    // toneHz=1201 the file keeps speedWpm=25, farnsworthWpm=18 and volumePercent=50, and the tone
    // alone must fall back to its default.
    const QByteArray name = line.left(line.indexOf('='));
    for (const QByteArray& value : good) {
        contents += (value.startsWith(name + '=') ? line : value) + '\n';
    }
    writeSettingsFile(contents);

    const SoundSettings loaded = loadSoundSettings();
    const SoundSettings defaults;
    QCOMPARE(loaded.wpm, name == "speedWpm" ? defaults.wpm : 25.0);
    // An unreadable Farnsworth speed falls back to the speed that was loaded, here 25. The 18
    // expected in the speed rows holds as long as the default speed is at least 18, since a
    // Farnsworth speed above the speed reads as the speed.
    QCOMPARE(loaded.effectiveWpm, name == "farnsworthWpm" ? loaded.wpm : 18.0);
    QCOMPARE(loaded.toneHz, name == "toneHz" ? defaults.toneHz : 800.0);
    QCOMPARE(loaded.volume, name == "volumePercent" ? defaults.volume : 0.5);
}

void SettingsTest::otherValuesThatCannotBeReadGiveTheirDefaults() {
    writeSettingsFile(
        "[Listening]\ntoneHz=1500\n"
        "[SaveDialog]\nfolder=relative/folder\ntype=fl ac\n"
        "[OpenDialog]\nfolder=@ByteArray(/tmp)\ntype=\n"
        "[Window]\nconvertAsYouType=banana\n");
    QVERIFY(loadListenAt() == ListenAt{});
    QCOMPARE(loadLastFolder(FileDialog::Save), QString());
    QCOMPARE(loadLastFolder(FileDialog::Open), QString());
    // The list offers this very string, so it is the form of the type, not its absence from the
    // list, that rules it out.
    QCOMPARE(loadLastFileType(FileDialog::Save, {QStringLiteral("fl ac")}), QString());
    QCOMPARE(loadLastFileType(FileDialog::Open, {QString()}), QString());
    // QVariant would take any word but "false" for true.
    QCOMPARE(loadConvertAsYouType(), false);

    writeSettingsFile("[Listening]\ntoneHz=auto\n[Window]\nconvertAsYouType=1\n");
    QVERIFY(loadListenAt() == ListenAt{});
    QCOMPARE(loadConvertAsYouType(), false);
}

void SettingsTest::aFileOfGarbageReadsAsTheDefaultsAndTheNextSaveWritesItClean() {
    // The length of 3 is given because the literal starts with NUL, where a conversion without a
    // length would stop.
    QByteArray garbage =
        QByteArray("\x00\x01\xff", 3) + "[[[ =\n===\n[Sound\nspeedWpm=banana\n[Sound]\ntoneHz=@Variant(x)\nJunk=1\n";
    for (int i = 0; i < 256; ++i) {
        // 37 is odd, so i * 37 modulo 256 takes each byte value once, in scattered order: 0, 37,
        // 74 and, at i = 7, 259 - 256 = 3.
        garbage += static_cast<char>((i * 37) % 256);
    }
    writeSettingsFile(garbage);
    const SoundSettings defaults;
    QCOMPARE(loadSoundSettings().wpm, defaults.wpm);
    QCOMPARE(loadSoundSettings().toneHz, defaults.toneHz);
    QVERIFY(loadListenAt() == ListenAt{});

    QVERIFY(saveConvertAsYouType(true));
    // Comparing the whole file shows that nothing of the garbage survives a save, which a load
    // alone could not show.
    QCOMPARE(settingsFileContents(), QByteArray("[Window]\nconvertAsYouType=true\n"));
    QVERIFY(saveSoundSettings({30, 30, 600, 1}));
    // The second save adds its own section and must keep the one saved before it.
    QCOMPARE(settingsFileContents(), QByteArray("[Sound]\nfarnsworthWpm=30\nspeedWpm=30\ntoneHz=600\n"
                                                "volumePercent=100\n\n[Window]\nconvertAsYouType=true\n"));
    QCOMPARE(loadSoundSettings().wpm, 30.0);
    QCOMPARE(loadConvertAsYouType(), true);
}

void SettingsTest::aFolderThatIsGoneReadsAsNone() {
    const QString folder = dir_->filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(saveLastFolder(FileDialog::Open, folder));
    // Read once while the folder exists, so the empty answer below must come from its removal.
    QCOMPARE(loadLastFolder(FileDialog::Open), folder);
    QVERIFY(QDir(folder).removeRecursively());
    QCOMPARE(loadLastFolder(FileDialog::Open), QString());
}

void SettingsTest::aMissingSettingsFolderIsMade() {
    const QString folder = dir_->filePath(QStringLiteral("not/yet/there"));
    useFolder(folder);
    QCOMPARE(loadSoundSettings().wpm, SoundSettings().wpm);
    QVERIFY(saveSoundSettings({40, 40, 700, 0.8}));
    QVERIFY(QFile::exists(folder + QStringLiteral("/Keytalk/Keytalk.conf")));
    QCOMPARE(loadSoundSettings().wpm, 40.0);
}

// A folder that cannot be made, as a path through a file cannot (even for
// root, who may write where permissions say no).
void SettingsTest::anUnwritableSettingsFolderKeepsTheDefaultsAndSaysSo() {
    const QString file = dir_->filePath(QStringLiteral("a-file"));
    QFile blocker(file);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    useFolder(file + QStringLiteral("/config"));
    QVERIFY(!saveSoundSettings({40, 40, 700, 0.8}));
    QVERIFY(!saveConvertAsYouType(true));
    // The refused 40 must not come back from memory within the same process.
    QCOMPARE(loadSoundSettings().wpm, SoundSettings().wpm);
    QCOMPARE(loadConvertAsYouType(), false);
}

}  // namespace keytalk

// Supplies main with a QCoreApplication, so no display is needed. The moc include below belongs to
// it, because a class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(keytalk::SettingsTest)
#include "settings_test.moc"
