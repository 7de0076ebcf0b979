// What the window keeps from one run to the next: the sound settings, where
// the file dialogs were and at which type, and Convert as You Type. Each
// test has a settings folder of its own; a second window in the same test
// stands for the next run. Nothing is read while the window opens, a file
// of garbage reads as the defaults, and settings that cannot be written say
// so and still apply.
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include "morse/morse_codec.h"
#include "ui/main_window.h"
#include "ui/plain_text.h"
#include "ui/settings.h"
#include "window_test_support.h"

using namespace Qt::StringLiterals;
using keytalk::MainWindow;
using keytalk::readPlainText;
using keytalk::test::conversionOf;
using keytalk::test::findAction;
using keytalk::test::findBox;
using keytalk::test::ModalBoxCloser;
using keytalk::test::morse;
using keytalk::test::openContextMenu;
using keytalk::test::otherBox;
using keytalk::test::ShownMessage;

namespace {

struct SoundValues {
    int speed = 0;
    int farnsworth = 0;
    int tone = 0;
    int volume = 0;
    int listenAt = 0;  // 0 for Automatic

    friend bool operator==(const SoundValues&, const SoundValues&) = default;
};

const SoundValues kDefaults{20, 20, 700, 80, 0};

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

namespace QTest {
template <>
char* toString(const SoundValues& t) {
    return qstrdup(QByteArray::number(t.speed) + " WPM, " + QByteArray::number(t.farnsworth) + " WPM, " +
                   QByteArray::number(t.tone) + " Hz, " + QByteArray::number(t.volume) + " %, listen at " +
                   (t.listenAt == 0 ? QByteArray("Automatic") : QByteArray::number(t.listenAt) + " Hz"));
}
}  // namespace QTest

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opening_readsNoSettingsUntilASoundDialogNeedsThem();
    void soundSettings_lastIntoTheNextRun();
    void soundSettings_fromAFileOfGarbageAreTheDefaultsAndTheNextChangeWritesItClean();
    void soundSettings_thatCannotBeWrittenSaySoAndStillApply();
    void fileDialogs_startWhereTheLastRunLeftThemWithANameToSave();
    void convertAsYouType_chosenOnIsOnAgainFromTheFirstEdit_data();
    void convertAsYouType_chosenOnIsOnAgainFromTheFirstEdit();
    void convertAsYouType_itsKeyBeforeAnyEditGoesByWhatTheWindowShows();

private:
    void openWindow();
    [[nodiscard]] QTextEdit* box(const QString& name) const { return findBox(*window_, name); }
    [[nodiscard]] QAction* entry() const { return findAction(*window_, u"mnuConvertAsYouType"_s); }
    void writeSettings(const QByteArray& contents) const;
    // What Sound Settings shows; with `chosen`, these are entered and OK
    // pressed.
    SoundValues soundSettings(const std::optional<SoundValues>& chosen = std::nullopt);
    // Runs `steps` on the file dialog that `command` opens, and returns what
    // the window said once the work it started has ended.
    QList<ShownMessage> inFileDialog(const QString& command, const std::function<void(QFileDialog&)>& steps);

    std::optional<keytalk::test::OwnSettings> settings_;
    std::unique_ptr<MainWindow> window_;
};

void SettingsWindowTest::init() { settings_.emplace(); }

void SettingsWindowTest::cleanup() {
    window_.reset();
    settings_.reset();
}

// Opened afresh, as the program opens it; the one before is gone.
void SettingsWindowTest::openWindow() {
    window_.reset();
    window_ = std::make_unique<MainWindow>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void SettingsWindowTest::writeSettings(const QByteArray& contents) const {
    QVERIFY(QDir().mkpath(QFileInfo(settings_->file()).path()));
    QFile file(settings_->file());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

SoundValues SettingsWindowTest::soundSettings(const std::optional<SoundValues>& chosen) {
    SoundValues shown;
    keytalk::test::inSettingsDialog(*window_, [&](QDialog& dialog) {
        auto* speed = dialog.findChild<QSpinBox*>(u"speed"_s);
        auto* farnsworth = dialog.findChild<QSpinBox*>(u"effectiveSpeed"_s);
        auto* tone = dialog.findChild<QSpinBox*>(u"tone"_s);
        auto* volume = dialog.findChild<QSpinBox*>(u"volume"_s);
        auto* listenMode = dialog.findChild<QComboBox*>(u"listenAtMode"_s);
        auto* listenTone = dialog.findChild<QSpinBox*>(u"listenAtTone"_s);
        QVERIFY(listenMode && listenTone);
        QCOMPARE(listenMode->count(), 2);
        const bool atTone = listenMode->currentText() == u"Tone"_s;
        // The tone is asked for only when one is to be listened at.
        QCOMPARE(listenTone->isEnabled(), atTone);
        shown = {speed->value(), farnsworth->value(), tone->value(), volume->value(), atTone ? listenTone->value() : 0};
        if (chosen) {
            speed->setValue(chosen->speed);
            farnsworth->setValue(chosen->farnsworth);
            tone->setValue(chosen->tone);
            volume->setValue(chosen->volume);
            listenMode->setCurrentText(chosen->listenAt == 0 ? u"Automatic"_s : u"Tone"_s);
            QCOMPARE(listenTone->isEnabled(), chosen->listenAt != 0);
            if (chosen->listenAt != 0) {
                listenTone->setValue(chosen->listenAt);
            }
            dialog.accept();
        }
    });
    return shown;
}

QList<ShownMessage> SettingsWindowTest::inFileDialog(const QString& command,
                                                     const std::function<void(QFileDialog&)>& steps) {
    if (!keytalk::test::inModalDialog(*findAction(*window_, command), steps)) {
        qWarning("%s opened no file dialog", qPrintable(command));
    }
    // The dialog has closed; what the work says comes later.
    ModalBoxCloser closer;
    if (!QTest::qWaitFor([this] { return findAction(*window_, u"mnuSaveText"_s)->isEnabled(); }, 60000)) {
        qWarning("the work %s started did not end", qPrintable(command));
    }
    QCoreApplication::processEvents();
    return closer.shown();
}

// The file's last access is set well before its last change, so that any
// read of it moves the access time on, even under relatime.
void SettingsWindowTest::opening_readsNoSettingsUntilASoundDialogNeedsThem() {
    writeSettings("[Sound]\nspeedWpm=33\n[Window]\nconvertAsYouType=true\n");
    const QDateTime longAgo = QFileInfo(settings_->file()).lastModified().addDays(-2);
    const auto age = [this, &longAgo] {
        QFile file(settings_->file());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(longAgo, QFileDevice::FileAccessTime));
    };
    const auto lastRead = [this] { return QFileInfo(settings_->file()).lastRead(); };
    age();
    QCOMPARE(lastRead(), longAgo);
    (void)contentOf(settings_->file());
    if (lastRead() == longAgo) {
        QSKIP("this file system does not record when a file is read");
    }
    age();

    openWindow();
    QTest::qWait(200);
    QCOMPARE(lastRead(), longAgo);
    // Not even Convert as You Type, which was left on.
    QVERIFY(!entry()->isChecked());
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"Morse Code\n"_s);

    QCOMPARE(soundSettings().speed, 33);
    QVERIFY(lastRead() != longAgo);
}

void SettingsWindowTest::soundSettings_lastIntoTheNextRun() {
    openWindow();
    QCOMPARE(soundSettings(), kDefaults);
    const SoundValues chosen{30, 12, 440, 35, 650};
    (void)soundSettings(chosen);
    QCOMPARE(soundSettings(), chosen);

    openWindow();
    QCOMPARE(soundSettings(), chosen);
    // Cancel keeps them, in this run and the next.
    keytalk::test::inSettingsDialog(*window_, [](QDialog& dialog) {
        dialog.findChild<QSpinBox*>(u"speed"_s)->setValue(50);
        dialog.reject();
    });
    openWindow();
    QCOMPARE(soundSettings(), chosen);
    QVERIFY(keytalk::loadListenAt() == keytalk::ListenAt{650});
    // Back to Automatic, which is kept as well.
    const SoundValues automatic{30, 12, 440, 35, 0};
    (void)soundSettings(automatic);
    openWindow();
    QCOMPARE(soundSettings(), automatic);
    QVERIFY(keytalk::loadListenAt() == keytalk::ListenAt{});
}

void SettingsWindowTest::soundSettings_fromAFileOfGarbageAreTheDefaultsAndTheNextChangeWritesItClean() {
    writeSettings(
        "[Sound]\nspeedWpm=fast\nfarnsworthWpm=1, 2\ntoneHz=99999\nvolumePercent=-5\n"
        "[Listening]\ntoneHz=12345\n"
        "[Window]\nconvertAsYouType=maybe\n"
        "[SaveDialog]\nfolder=not/absolute\ntype=w a v\n"
        "[Strange]\nkey=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x3QFoo)\n"
        "a line without an equals sign\n\xff\xfe\x01\n");
    openWindow();
    QCOMPARE(soundSettings(), kDefaults);
    // A bad flag is off.
    QTest::keyClicks(box(u"RTFText"_s), u"e"_s);
    QVERIFY(!entry()->isChecked());
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"Morse Code\n"_s);

    const SoundValues chosen{25, 25, 650, 60, 820};
    ModalBoxCloser closer;
    (void)soundSettings(chosen);
    QVERIFY(closer.shown().isEmpty());

    const QByteArray written = contentOf(settings_->file());
    for (const char* gone :
         {"fast", "99999", "12345", "-5", "maybe", "not/absolute", "w a v", "Strange", "QFoo", "equals"}) {
        QVERIFY2(!written.contains(gone), written.constData());
    }
    QSettings reread(settings_->file(), QSettings::IniFormat);
    QCOMPARE(reread.allKeys(), (QStringList{u"Listening/toneHz"_s, u"Sound/farnsworthWpm"_s, u"Sound/speedWpm"_s,
                                            u"Sound/toneHz"_s, u"Sound/volumePercent"_s}));
    openWindow();
    QCOMPARE(soundSettings(), chosen);
}

void SettingsWindowTest::soundSettings_thatCannotBeWrittenSaySoAndStillApply() {
    // A file where the settings' folder should be: nothing can be written.
    QTemporaryDir folder;
    QFile blocker(folder.filePath(u"a-file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker.fileName() + u"/config"_s);
    openWindow();

    const SoundValues chosen{15, 10, 900, 50, 910};
    ModalBoxCloser closer;
    (void)soundSettings(chosen);
    QTRY_COMPARE(closer.shown().size(), 1);
    const ShownMessage said = closer.shown()[0];
    QCOMPARE(said.icon, QMessageBox::Warning);
    QCOMPARE(said.title, u"Keytalk"_s);
    QVERIFY2(said.text.startsWith(u"The sound settings apply until Keytalk ends, but Keytalk could not keep them "
                                  u"for the next time: it cannot write “"_s) &&
                 said.text.contains(QDir::toNativeSeparators(blocker.fileName())),
             qPrintable(said.text));
    QCOMPARE(soundSettings(), chosen);
}

// Through the program's own file dialogs, as a user chooses in them.
void SettingsWindowTest::fileDialogs_startWhereTheLastRunLeftThemWithANameToSave() {
    QTemporaryDir saved;
    QTemporaryDir read;
    QVERIFY(saved.isValid() && read.isValid());
    openWindow();
    box(u"RTFText"_s)->setPlainText(u"cq de keytalk"_s);

    // At first: the home folder, WAV, and a name from the text.
    QList<ShownMessage> shown = inFileDialog(u"mnuSaveText"_s, [&](QFileDialog& dialog) {
        QCOMPARE(QDir(dialog.directory()).absolutePath(), QDir::home().absolutePath());
        QCOMPARE(dialog.selectedNameFilter(), u"WAV sound (*.wav)"_s);
        auto* name = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s);
        QVERIFY(name != nullptr);
        QCOMPARE(name->text(), u"cq-de-keytalk.wav"_s);
        // Another type, chosen as a user does: the name's extension follows.
        dialog.setDirectory(saved.path());
        auto* types = dialog.findChild<QComboBox*>(u"fileTypeCombo"_s);
        QVERIFY(types != nullptr);
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down);
        QCOMPARE(dialog.selectedNameFilter(), u"FLAC sound (*.flac)"_s);
        QCOMPARE(name->text(), u"cq-de-keytalk.flac"_s);
        QVERIFY(QMetaObject::invokeMethod(&dialog, "accept"));
    });
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, u"Saved “cq-de-keytalk.flac”: 7.1 s of sound."_s);
    QVERIFY(QFileInfo::exists(saved.filePath(u"cq-de-keytalk.flac"_s)));

    QVERIFY(QFile::copy(saved.filePath(u"cq-de-keytalk.flac"_s), read.filePath(u"cq.flac"_s)));
    shown = inFileDialog(u"mnuReadSoundFile"_s, [&](QFileDialog& dialog) {
        QCOMPARE(dialog.selectedNameFilter(), u"Sound files (*.wav *.flac *.ogg *.oga *.mp3 *.rf64)"_s);
        dialog.setDirectory(read.path());
        dialog.selectNameFilter(u"All files (*)"_s);
        dialog.selectFile(u"cq.flac"_s);
        QVERIFY(QMetaObject::invokeMethod(&dialog, "accept"));
    });
    QVERIFY(shown.isEmpty());
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), conversionOf(u"RTFText"_s, u"cq de keytalk"_s));

    // The next run starts where this one left each dialog.
    openWindow();
    box(u"RTFText"_s)->setPlainText(u"paris"_s);
    bool asked = false;
    shown = inFileDialog(u"mnuSaveText"_s, [&](QFileDialog& dialog) {
        asked = true;
        QCOMPARE(QDir(dialog.directory()).absolutePath(), QDir(saved.path()).absolutePath());
        QCOMPARE(dialog.selectedNameFilter(), u"FLAC sound (*.flac)"_s);
        QCOMPARE(dialog.findChild<QLineEdit*>(u"fileNameEdit"_s)->text(), u"paris.flac"_s);
    });
    QVERIFY(asked);
    QVERIFY(shown.isEmpty());
    asked = false;
    shown = inFileDialog(u"mnuReadSoundFile"_s, [&](QFileDialog& dialog) {
        asked = true;
        QCOMPARE(QDir(dialog.directory()).absolutePath(), QDir(read.path()).absolutePath());
        QCOMPARE(dialog.selectedNameFilter(), u"All files (*)"_s);
    });
    QVERIFY(asked);
    QVERIFY(shown.isEmpty());

    // A folder that has gone since: the home folder again.
    const QString gone = saved.path();
    QVERIFY(saved.remove());
    asked = false;
    shown = inFileDialog(u"mnuSaveText"_s, [&](QFileDialog& dialog) {
        asked = true;
        QCOMPARE(QDir(dialog.directory()).absolutePath(), QDir::home().absolutePath());
    });
    QVERIFY(asked);
    QVERIFY(!QFileInfo::exists(gone));
}

void SettingsWindowTest::convertAsYouType_chosenOnIsOnAgainFromTheFirstEdit_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("sourceName");
    QTest::newRow("typing in the upper box") << "type"
                                             << "RTFText";
    QTest::newRow("typing in the lower box") << "type"
                                             << "RTFMorse";
    QTest::newRow("opening the lower box's menu") << "menu"
                                                  << "RTFMorse";
    QTest::newRow("a conversion first, which does not read it") << "command"
                                                                << "RTFMorse";
}

// The other box then shows the conversion of the box edited, as turning it
// on from that box does.
void SettingsWindowTest::convertAsYouType_chosenOnIsOnAgainFromTheFirstEdit() {
    QFETCH(QString, how);
    QFETCH(QString, sourceName);

    openWindow();
    QTest::keyClick(box(sourceName), Qt::Key_F7);
    QVERIFY(entry()->isChecked());

    // The next run: off until something reads the choice.
    openWindow();
    QVERIFY(!entry()->isChecked());
    QTextEdit* source = box(sourceName);
    if (how == u"type"_s) {
        source->moveCursor(QTextCursor::End);
        QTest::keyClicks(source, sourceName == u"RTFText"_s ? u"e"_s : u"."_s);
    } else if (how == u"menu"_s) {
        QMenu* menu = openContextMenu(*source);
        QVERIFY(menu != nullptr);
        auto* shown = menu->findChild<QAction*>(u"mnuConvertAsYouType"_s);
        QVERIFY(shown != nullptr && shown->isChecked());
        menu->close();
    } else {
        ModalBoxCloser closer;
        QTest::mouseClick(window_->findChild<QPushButton*>(u"cmdText2Morse"_s), Qt::LeftButton);
        QVERIFY(closer.shown().isEmpty());
        QVERIFY(!entry()->isChecked());
        QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), conversionOf(u"RTFText"_s, u"Normal text\n"_s));
        source->moveCursor(QTextCursor::End);
        QTest::keyClicks(source, u"-"_s);
    }
    QVERIFY(entry()->isChecked());
    QCOMPARE(readPlainText(*box(otherBox(sourceName))), conversionOf(sourceName, readPlainText(*source)));
}

// Before the first edit the window shows it off, so its key turns it on,
// and that is what the next run remembers; turned off, the next run stays
// off.
void SettingsWindowTest::convertAsYouType_itsKeyBeforeAnyEditGoesByWhatTheWindowShows() {
    writeSettings("[Window]\nconvertAsYouType=true\n");
    openWindow();
    QTest::keyClick(box(u"RTFText"_s), Qt::Key_F7);
    QVERIFY(entry()->isChecked());
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), conversionOf(u"RTFText"_s, u"Normal text\n"_s));
    QTest::keyClick(box(u"RTFText"_s), Qt::Key_F7);
    QVERIFY(!entry()->isChecked());

    openWindow();
    QTest::keyClicks(box(u"RTFText"_s), u"e"_s);
    QVERIFY(!entry()->isChecked());
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"Morse Code\n"_s);
}

QTEST_MAIN(SettingsWindowTest)
#include "settings_window_test.moc"
