// The window's sound files and listening: saving what Play plays, reading
// Morse code back from a file, listening to a sound input, and what each
// says when it cannot. The file dialogs and the sound input are fakes the
// test answers and feeds; the files are real, in a folder of the test's own.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "morse/morse_codec.h"
#include "sound/morse_sound.h"
#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/plain_text.h"
#include "ui/settings.h"
#include "ui/sound_file_commands.h"
#include "ui/sound_file_dialogs.h"
#include "ui/sound_input.h"
#include "window_test_support.h"

using namespace Qt::StringLiterals;
using keytalk::MainWindow;
using keytalk::readPlainText;
using keytalk::SoundSettings;
using keytalk::test::execUntilExit;
using keytalk::test::findAction;
using keytalk::test::findBox;
using keytalk::test::kCaption;
using keytalk::test::ModalBoxCloser;
using keytalk::test::morse;
using keytalk::test::openContextMenu;
using keytalk::test::ShownMessage;

namespace {

// Sound files are saved at this rate.
constexpr int kSaveRate = 48000;
// The fake input's rate: low, so that feeding it is quick.
constexpr int kInputRate = 8000;
// Saving and reading an hour of sound may take this long under sanitizers.
constexpr int kLongWaitMs = 120'000;

// The values are positions in the list of types the window offers, Wav being 0 and Mp3 being 3.
// They go into SaveChoice as they are, so the order here must follow that list, which
// save_formatFollowsTheNameElseTheChosenType checks.
enum SaveType { Wav, Flac, OggVorbis, Mp3 };

// Answers the file commands' questions as told, and notes what they asked.
class FakeSoundFileDialogs final : public keytalk::SoundFileDialogs {
public:
    // Kept outside the fake because the window owns the fake: the test can change the answers
    // between two commands and read the notes at any time. An answer left unset stands for a
    // dialog that was cancelled.
    struct State {
        std::optional<SaveChoice> saveAnswer;
        std::optional<QString> openAnswer;
        bool confirmAnswer = true;
        int savesAsked = 0;
        int opensAsked = 0;
        QList<keytalk::FileType> typesOffered;
        QString nameSuggested;
        QList<keytalk::FileType> openTypesOffered;
        QStringList questions;
    };

    // Only a reference is kept, so the state has to outlive the window that owns this object.
    explicit FakeSoundFileDialogs(State& state) : state_(state) {}

    // Notes the types and the suggested name before answering, so a test can check both even when
    // its answer is a cancel.
    std::optional<SaveChoice> askSaveFile(QWidget& /*parent*/, const QList<keytalk::FileType>& types,
                                          const QString& suggestedName) override {
        ++state_.savesAsked;
        state_.typesOffered = types;
        state_.nameSuggested = suggestedName;
        return state_.saveAnswer;
    }
    std::optional<QString> askOpenFile(QWidget& /*parent*/, const QList<keytalk::FileType>& types) override {
        ++state_.opensAsked;
        state_.openTypesOffered = types;
        return state_.openAnswer;
    }
    // The question is recorded whichever way it is answered; save() compares the number of
    // questions before and after to learn whether this save asked one.
    bool confirm(QWidget& /*parent*/, QMessageBox::Icon /*icon*/, const QString& question) override {
        state_.questions.append(question);
        return state_.confirmAnswer;
    }

private:
    State& state_;
};

// Hears nothing by itself: the test hands the window samples through it.
class FakeSoundInput final : public keytalk::SoundInput {
public:
    // `sink` is set only between start() and stop(), so the tests read a null sink as proof that
    // the window has let go of the input.
    struct State {
        bool noDevice = false;
        Sink sink;
        int starts = 0;
    };

    explicit FakeSoundInput(State& state) : state_(state) {}

    // Throws before it touches the state, so `starts` counts successful starts only and a refused
    // start leaves no sink behind. The rate returned is the one at which feed() must deliver its
    // samples.
    int start(Sink sink) override {
        if (state_.noDevice) {
            throw keytalk::SoundError(u"There is no microphone in this test."_s);
        }
        ++state_.starts;
        state_.sink = std::move(sink);
        return kInputRate;
    }
    void stop() override { state_.sink = nullptr; }

private:
    State& state_;
};

// The codec itself supplies the expected Morse code, so these tests check what the window does
// with it and not the code table.
QString textToMorse(const QString& text) {
    return QString::fromStdU16String(keytalk::TextToMorse(text.toStdU16String()));
}

// totalSamples() sizes the buffer, and the second resize trims it to what render() says it wrote,
// so no unrendered tail gets into a comparison.
std::vector<float> samplesOf(const QString& morseText, const SoundSettings& settings, int rate) {
    keytalk::MorseSound sound(morseText.toStdU16String(), settings, rate);
    std::vector<float> samples(sound.totalSamples());
    samples.resize(sound.render(samples));
    return samples;
}

// What a 16-bit save should hold: the same MorseSound at the saving rate, rounded sample by sample
// with toPcm16.
std::vector<std::int16_t> pcmOf(const QString& morseText, const SoundSettings& settings) {
    std::vector<std::int16_t> pcm;
    for (const float sample : samplesOf(morseText, settings, kSaveRate)) {
        pcm.push_back(keytalk::toPcm16(sample));
    }
    return pcm;
}

// Two stations 100 Hz apart, at the same level, sending at once.
struct TwoStations {
    QString lowText = u"cq de keytalk"_s;
    QString highText = u"test de w1aw w1aw"_s;
    static constexpr int kLowHz = 600;
    static constexpr int kHighHz = 700;

    // Mixes the two stations by adding their samples. Their volumes of 0.4 add up to 0.8, which
    // leaves room below full scale when the mix is turned into 16-bit samples.
    [[nodiscard]] std::vector<float> samples(int rate) const {
        std::vector<float> low = samplesOf(textToMorse(lowText), SoundSettings{20, 20, kLowHz, 0.4}, rate);
        const std::vector<float> high = samplesOf(textToMorse(highText), SoundSettings{24, 24, kHighHz, 0.4}, rate);
        // Silence is added when the lower station ends first; the loop below then never writes
        // past the end of `low`.
        low.resize(std::max(low.size(), high.size()));
        for (std::size_t n = 0; n < high.size(); ++n) {
            low[n] += high[n];
        }
        return low;
    }
};

// A file that cannot be opened reads as empty, so comparing with content that is not empty also
// fails when the file does not exist.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// A QVERIFY or QCOMPARE that fails in a helper returns from the helper only: the failure is
// recorded, but the calling test runs on.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// A mono WAV file's header before `dataBytes` of samples, written by hand
// so that the test does not lean on the writer it checks.
QByteArray wavHeader(int rate, quint16 encoding, quint16 bits, quint32 dataBytes) {
    QByteArray bytes;
    // WAV fields are little-endian whatever the host is, so each value is converted before its
    // bytes are appended.
    const auto put32 = [&bytes](quint32 value) {
        const quint32 le = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char*>(&le), 4);
    };
    const auto put16 = [&bytes](quint16 value) {
        const quint16 le = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char*>(&le), 2);
    };
    // With one channel this is the size of a whole frame too, so it serves as the block size and
    // as the factor in the byte rate: 48000 x 2 = 96000 for 16-bit samples.
    const quint16 sampleBytes = bits / 8;
    bytes.append("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data chunk's header make 36, and then the samples.
    put32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    // The length of the format chunk's body, which is the six fields from the encoding to the bits
    // per sample.
    put32(16);
    put16(encoding);
    put16(1);  // mono
    put32(static_cast<quint32>(rate));
    put32(static_cast<quint32>(rate) * sampleBytes);
    put16(sampleBytes);
    put16(bits);
    bytes.append("data");
    put32(dataBytes);
    return bytes;
}

// The values of the header's encoding field for whole-number and for floating-point samples.
constexpr quint16 kPcm = 1;
constexpr quint16 kFloat = 3;

// Two bytes a sample keep the data chunk's length even, so it needs no padding byte at the end.
QByteArray wavFile(int rate, const std::vector<std::int16_t>& samples) {
    QByteArray bytes = wavHeader(rate, kPcm, 16, static_cast<quint32>(samples.size() * 2));
    for (const std::int16_t sample : samples) {
        const quint16 le = qToLittleEndian(static_cast<quint16>(sample));
        bytes.append(reinterpret_cast<const char*>(&le), 2);
    }
    return bytes;
}

// Samples go in as their bit patterns, with no arithmetic, so that not-a-number and infinity reach
// the file unchanged.
QByteArray floatWavFile(int rate, const std::vector<float>& samples) {
    QByteArray bytes = wavHeader(rate, kFloat, 32, static_cast<quint32>(samples.size() * 4));
    for (const float sample : samples) {
        quint32 bits = 0;
        std::memcpy(&bits, &sample, 4);
        const quint32 le = qToLittleEndian(bits);
        bytes.append(reinterpret_cast<const char*>(&le), 4);
    }
    return bytes;
}

// A file whose read is held up, as read() is by a stalled network file,
// until the test lets it go; then it reads as `morse`.
struct HeldUpFile {
    // Guards the three flags below. The reading thread sets `entered` and `returned`, the test
    // sets `released`, and each side signals `changed` after a change so that the other can wait
    // for it.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool returned = false;

    // The lock is given up before the signal, so that the woken reader does not at once have to
    // wait for the mutex. `released` is never cleared: a later read of the same file goes straight
    // through.
    void release() {
        {
            const std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    // Whether `flag` is set within a long wait.
    bool waitFor(const bool& flag) {
        // `flag` must be one of this object's own flags, since this mutex protects no others. It
        // is passed by reference so that the predicate sees its new value on each wake-up. After
        // 60 seconds the wait gives up and returns false, so a stuck test fails instead of
        // hanging.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&flag] { return flag; });
    }
    // Looks at the flag without waiting, to show that something has not happened yet. The same
    // rule holds: only this object's flags.
    bool has(const bool& flag) {
        const std::lock_guard lock(mutex);
        return flag;
    }
};

// The reader shares ownership of the file state because a cancelled read goes on after the window
// has dropped it, and may even outlast the window. The path and the tone are ignored, so the tests
// need no real file for it.
keytalk::MorseFileReader heldUpReader(const std::shared_ptr<HeldUpFile>& file, const QString& morse) {
    return [file, morse = morse.toStdU16String()](
               const std::filesystem::path& /*path*/, std::optional<double> /*listenAtHz*/,
               const keytalk::BackgroundTask::Progress& progress) -> std::optional<keytalk::MorseFromFile> {
        std::unique_lock lock(file->mutex);
        file->entered = true;
        file->changed.notify_all();
        // Waiting gives up the mutex, without which release() could never get in to set the flag.
        file->changed.wait(lock, [&file] { return file->released; });
        // Asked only once the read is let go, as a real reader would report after its blocking
        // call. A false answer means the work was cancelled, and then no result is handed over.
        const bool goOn = progress(1, 1);
        // Set after the last call to `progress`, so a test that has seen `returned` knows the
        // reader makes no further call into the window's task.
        file->returned = true;
        file->changed.notify_all();
        if (!goOn) {
            return std::nullopt;
        }
        return keytalk::MorseFromFile{morse, std::nullopt};
    };
}

// The samples of a mono 16-bit WAV file at the saving rate, read chunk by
// chunk; nothing when the file is anything else.
std::optional<std::vector<std::int16_t>> wavSamples(const QByteArray& bytes) {
    // Both readers take an offset from the start of the file and convert from little-endian,
    // whatever the host is.
    const auto read32 = [&bytes](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto read16 = [&bytes](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    // The first 12 bytes are "RIFF", a size and "WAVE"; the chunks begin after them. The size is
    // not checked.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    bool formatOk = false;
    // Walks from chunk to chunk and passes over those it does not know; a chunk header takes 8
    // bytes, so fewer than that left over ends the search.
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = read32(at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            // Within the chunk, offset 0 holds the encoding, 2 the channels, 4 the rate and 14 the
            // bits per sample. All four must match, because the samples are compared with pcmOf()
            // and nothing is converted.
            formatOk =
                read16(body) == 1 && read16(body + 2) == 1 && read32(body + 4) == kSaveRate && read16(body + 14) == 16;
        } else if (id == "data" && formatOk && body + size <= bytes.size()) {
            // Reached only when a matching format chunk came first and the whole data chunk lies
            // within the file, so a truncated save is not taken for a good one.
            std::vector<std::int16_t> samples(static_cast<std::size_t>(size / 2));
            std::memcpy(samples.data(), bytes.constData() + body, samples.size() * 2);
            for (std::int16_t& sample : samples) {
                sample = qFromLittleEndian(sample);
            }
            return samples;
        }
        // RIFF pads chunks to an even length without counting the padding: a body of 5 bytes moves
        // the search on by 6.
        at = body + size + (size % 2);
    }
    return std::nullopt;
}

// What kind of sound file the bytes begin like.
QString kindOf(const QByteArray& bytes) {
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE") {
        return u"WAV"_s;
    }
    if (bytes.startsWith("fLaC")) {
        return u"FLAC"_s;
    }
    if (bytes.startsWith("OggS")) {
        return u"Ogg"_s;
    }
    // An MP3 file may begin straight with a frame, whose header starts with eleven set bits: all
    // of the first byte and the top three of the second.
    const bool frameSync = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                           (static_cast<unsigned char>(bytes[1]) & 0xE0) == 0xE0;
    // Tested after the other signatures; a file with a tag in front begins with "ID3" instead of a
    // frame.
    if (bytes.startsWith("ID3") || frameSync) {
        return u"MP3"_s;
    }
    return u"unknown"_s;
}

}  // namespace

// Qt Test calls init() and cleanup() around each test and each data row, so every row starts with
// a new window, an empty folder and fakes in their first state. Most tests set an answer in
// dialogs_, trigger a menu entry through run() or save(), and then look at the boxes, the folder
// and the messages. Tests that must act while work is going on trigger the entry themselves and
// hold a ModalBoxCloser of their own.
class SoundFileWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void contextMenus_offerSavingInBothBoxesReadingAndListeningInTheLower_data();
    void contextMenus_offerSavingInBothBoxesReadingAndListeningInTheLower();

    void save_writesTheSamplesPlayPlaysAtTheSettingsInForce_data();
    void save_writesTheSamplesPlayPlaysAtTheSettingsInForce();
    void save_formatFollowsTheNameElseTheChosenType_data();
    void save_formatFollowsTheNameElseTheChosenType();
    void save_addedExtensionNamingAFileAsksBeforeReplacing();
    void save_soundTooLongForWavAsksAboutRf64First();
    void save_longSaveShowsProgressKeepsWindowUsableAndCancelLeavesOldFile();
    void save_intoMissingFolderNamesTheFileAndTheReason();
    void save_nothingToSoundSaysSoWithoutAsking_data();
    void save_nothingToSoundSaysSoWithoutAsking();
    void save_upperBoxOverTheLimitWarnsWithoutAsking();
    void save_nameTooLongSaysSoAndWritesNothing();
    void save_toALinkToNothingSaysSoAndKeepsTheLink();
    void save_thatEndsSaysSoWithTheFileAndHowLongItsSoundIs_data();
    void save_thatEndsSaysSoWithTheFileAndHowLongItsSoundIs();
    void save_suggestsANameFromTheFirstWords_data();
    void save_suggestsANameFromTheFirstWords();

    void read_savedFileReadsBackAsItsMorseInOneUndoStep_data();
    void read_savedFileReadsBackAsItsMorseInOneUndoStep();
    void read_cancelKeepsTheBox();
    void read_fileWithoutMorseSaysSoAndKeepsTheBox_data();
    void read_fileWithoutMorseSaysSoAndKeepsTheBox();
    void read_pipeOrDeviceIsRefusedAtOnce_data();
    void read_pipeOrDeviceIsRefusedAtOnce();
    void read_cutShortFileGivesWhatWasReadInOneUndoStepAndSaysSo_data();
    void read_cutShortFileGivesWhatWasReadInOneUndoStepAndSaysSo();
    void read_nonNumbersInAFloatFileAreSilenceAndReadingGoesOn();
    void read_heldUpFileCancelGivesTheWindowBackAndItsReadReachesNothing();

    void drop_ofASoundFileOnTheLowerBoxReadsItInOneUndoStep();
    void drop_ofSeveralFilesSaysToDropOneAndReadsNone();
    void drop_ofTextOrOnTheUpperBoxIsTheBoxsOwn();

    void listen_appendsAsItHearsAndOneUndoRemovesTheRun_data();
    void listen_appendsAsItHearsAndOneUndoRemovesTheRun();
    void listen_editBetweenHeardTextsIsNotUndoneWithThem();
    void listen_withConvertAsYouTypeOnTheUpperBoxShowsTheTextAsItIsHeard();
    void listen_withoutInputDeviceSaysSoAndStaysOff();
    void listen_inputFailingStopsWithAWarningAndKeepsWhatWasHeard();
    void listen_stopSoundStopsIt();

    void listenAt_readingAndListeningFollowTheToneChosen_data();
    void listenAt_readingAndListeningFollowTheToneChosen();

    void quit_whileSavingAndListeningEndsAtOnceLeavingNoFile_data();
    void quit_whileSavingAndListeningEndsAtOnceLeavingNoFile();
    void quit_whileAReadIsHeldUpEndsAtOnce_data();
    void quit_whileAReadIsHeldUpEndsAtOnce();

private:
    void makeWindow(keytalk::MorseFileReader readMorse = {});
    [[nodiscard]] QTextEdit* box(const QString& name) const;
    [[nodiscard]] QAction* action(const QString& name) const;
    // Written with native separators, because the window's messages quote the path and are
    // compared with this text.
    [[nodiscard]] QString path(const QString& name) const { return QDir::toNativeSeparators(folder_->filePath(name)); }
    [[nodiscard]] QStringList folderEntries() const;
    // Null when no progress dialog is on the screen, which the tests use to see that one has gone.
    [[nodiscard]] QProgressDialog* visibleProgress() const;
    void chooseSettings(const SoundSettings& settings);
    // Triggers the entry and waits until the work it started has ended;
    // returns what the window said meanwhile.
    QList<ShownMessage> run(const QString& actionName);
    void waitUntilIdle();
    // Saves `text` of the box to `fileName`, which says so, unless the
    // window asked and was told not to.
    void save(const QString& boxName, const QString& text, const QString& fileName, SaveType type);
    bool drop(QTextEdit& target, const QMimeData& mime);
    // Drops these files of the test's folder on `target`, waits until any
    // work it started has ended and returns what the window said.
    QList<ShownMessage> dropFiles(QTextEdit& target, const QStringList& names);
    void feed(const std::vector<float>& samples, std::size_t from, std::size_t to) const;

    std::unique_ptr<QTemporaryDir> folder_;
    // Whether the last dropFiles() was taken by its target; kept here because that method returns
    // the messages.
    bool dropAccepted_ = false;
    // The fakes hold references to this state and the next, so both stand before window_, which is
    // destroyed first.
    FakeSoundFileDialogs::State dialogs_;
    FakeSoundInput::State input_;
    // Points into the window, which owns the input. It is replaced whenever makeWindow() builds
    // another window and is null after cleanup().
    FakeSoundInput* inputDevice_ = nullptr;
    // Created before the window and dropped after it, so the window never runs without the test's
    // own settings.
    std::optional<keytalk::test::OwnSettings> settings_;
    std::unique_ptr<MainWindow> window_;
};

void SoundFileWindowTest::init() {
    settings_.emplace();
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    // A new state clears the answers and counts left by the previous row; it must be in place
    // before the window's fakes are handed references to it.
    dialogs_ = FakeSoundFileDialogs::State();
    input_ = FakeSoundInput::State();
    makeWindow();
}

// Files are read as the program reads them unless `readMorse` stands in.
void SoundFileWindowTest::makeWindow(keytalk::MorseFileReader readMorse) {
    // The old window goes first: its fakes write to the same dialogs_ and input_ as those of the
    // new window, and its end must not disturb a state already in use again.
    window_.reset();
    auto input = std::make_unique<FakeSoundInput>(input_);
    // Taken before the move below, after which `input` no longer points to anything.
    inputDevice_ = input.get();
    window_ = std::make_unique<MainWindow>(nullptr, nullptr, std::make_unique<FakeSoundFileDialogs>(dialogs_),
                                           std::move(input), std::move(readMorse));
    window_->show();
    // The tests click buttons, move the focus and drop on the boxes, so the window has to be on
    // the screen before they start.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void SoundFileWindowTest::cleanup() {
    // The window goes before the folder and the settings it works with; any save or read still
    // going ends with it.
    window_.reset();
    inputDevice_ = nullptr;
    folder_.reset();
    settings_.reset();
}

QTextEdit* SoundFileWindowTest::box(const QString& name) const { return findBox(*window_, name); }

QAction* SoundFileWindowTest::action(const QString& name) const { return findAction(*window_, name); }

// Hidden files too: a save writes beside its target under a hidden name.
QStringList SoundFileWindowTest::folderEntries() const {
    return QDir(folder_->path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QProgressDialog* SoundFileWindowTest::visibleProgress() const {
    // A window can hold progress dialogs that are not shown, so each one is checked and only a
    // visible one counts.
    for (QProgressDialog* dialog : window_->findChildren<QProgressDialog*>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Through Sound Settings, as a user would choose them.
void SoundFileWindowTest::chooseSettings(const SoundSettings& settings) {
    keytalk::test::inSettingsDialog(*window_, [&settings](QDialog& dialog) {
        dialog.findChild<QSpinBox*>(u"speed"_s)->setValue(qRound(settings.wpm));
        dialog.findChild<QSpinBox*>(u"effectiveSpeed"_s)->setValue(qRound(settings.effectiveWpm));
        dialog.findChild<QSpinBox*>(u"tone"_s)->setValue(qRound(settings.toneHz));
        // The dialog shows the volume in percent, so 0.35 is entered as 35. Rounding keeps a
        // product just below a whole number from losing one percent.
        dialog.findChild<QSpinBox*>(u"volume"_s)->setValue(qRound(settings.volume * 100));
        dialog.accept();
    });
}

QList<ShownMessage> SoundFileWindowTest::run(const QString& actionName) {
    // Stands ready before the entry is triggered: a modal box may open within trigger(), which
    // would then not return until something closes the box.
    ModalBoxCloser closer;
    action(actionName)->trigger();
    waitUntilIdle();
    return closer.shown();
}

void SoundFileWindowTest::waitUntilIdle() {
    // Saving is disabled while a file is being saved or read, so the entry's return to enabled
    // marks the end of either kind of work. When nothing was started this passes at once.
    QTRY_VERIFY_WITH_TIMEOUT(action(u"mnuSaveText"_s)->isEnabled(), kLongWaitMs);
    // The message of a failed work comes once it has ended.
    QCoreApplication::processEvents();
}

void SoundFileWindowTest::save(const QString& boxName, const QString& text, const QString& fileName, SaveType type) {
    box(boxName)->setPlainText(text);
    dialogs_.saveAnswer = keytalk::SoundFileDialogs::SaveChoice{path(fileName), type};
    // Counted beforehand, since dialogs_ keeps the questions of earlier saves in the same test.
    const qsizetype questions = dialogs_.questions.size();
    const QList<ShownMessage> shown = run(boxName == u"RTFText"_s ? u"mnuSaveText"_s : u"mnuSaveMorse"_s);
    // A save the test declined must end in silence; every other save through this helper must
    // succeed and say so in exactly one message. Tests that expect a failure therefore call run()
    // themselves.
    if (!dialogs_.confirmAnswer && dialogs_.questions.size() > questions) {
        QVERIFY2(shown.isEmpty(), shown.isEmpty() ? "" : qPrintable(shown[0].text));
        return;
    }
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.startsWith(u"Saved “"_s), qPrintable(shown[0].text));
}

// Drags `mime` over `target` and drops it there, as a file manager or
// another program would; returns whether the drop was taken.
bool SoundFileWindowTest::drop(QTextEdit& target, const QMimeData& mime) {
    const QPoint at(20, 10);
    // Offers copying, moving and linking together, as a file manager does, so that the choice is
    // left to the box.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // Drag and drop comes in this order in real use, and a widget may decide in the enter and move
    // events whether it takes the drop.
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.viewport(), &enter);
    QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.viewport(), &move);
    QDropEvent dropped(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.viewport(), &dropped);
    // A file is copied, never moved: a file manager would delete it.
    if (dropped.isAccepted() && mime.hasUrls() && dropped.dropAction() != Qt::CopyAction) {
        qWarning("a file was dropped with action %d", int(dropped.dropAction()));
        return false;
    }
    return dropped.isAccepted();
}

QList<ShownMessage> SoundFileWindowTest::dropFiles(QTextEdit& target, const QStringList& names) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& name : names) {
        urls.append(QUrl::fromLocalFile(folder_->filePath(name)));
    }
    // The files go in as URLs, which is what marks the drop as one of files.
    mime.setUrls(urls);
    // As file managers offer them: the names as text too.
    mime.setText(names.join(u'\n'));
    // As in run(), the closer is ready before the drop, which may open a message box or start a
    // read.
    ModalBoxCloser closer;
    dropAccepted_ = drop(target, mime);
    waitUntilIdle();
    return closer.shown();
}

void SoundFileWindowTest::feed(const std::vector<float>& samples, std::size_t from, std::size_t to) const {
    // In blocks the size a device delivers.
    constexpr std::size_t kBlock = kInputRate / 50;
    // Calls the window's sink directly, so each block has been handed over by the time the call
    // returns. A block is 8000 / 50 = 160 samples, or 20 ms. The loop also ends when the window
    // stops listening and the sink becomes null.
    for (std::size_t at = from; at < to && input_.sink; at += kBlock) {
        // The last block is cut to what is left before `to`, so two calls that meet at one
        // position deliver each sample exactly once.
        input_.sink(std::span(samples).subspan(at, std::min(kBlock, to - at)));
    }
}

void SoundFileWindowTest::contextMenus_offerSavingInBothBoxesReadingAndListeningInTheLower_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("upper box") << "RTFText" << QStringList{u"mnuSaveText"_s};
    QTest::newRow("lower box") << "RTFMorse" << QStringList{u"mnuSaveMorse"_s, u"mnuReadSoundFile"_s, u"mnuListen"_s};
}

void SoundFileWindowTest::contextMenus_offerSavingInBothBoxesReadingAndListeningInTheLower() {
    QFETCH(QString, boxName);
    QFETCH(QStringList, entries);

    QMenu* menu = openContextMenu(*box(boxName));
    QVERIFY(menu != nullptr);
    QStringList fileEntries;
    // Holds the whole menu in order, for the checks of position; fileEntries holds only the
    // entries under test.
    QStringList all;
    for (QAction* entry : menu->actions()) {
        all.append(entry->objectName());
        if (entry->objectName().startsWith(u"mnuSave"_s) || entry->objectName() == u"mnuReadSoundFile"_s ||
            entry->objectName() == u"mnuListen"_s) {
            fileEntries.append(entry->objectName());
        }
    }
    // Closed before the comparisons, because a failed one leaves the test at once and would leave
    // the menu open.
    menu->close();

    // An exact match, so it also shows that the upper box offers neither reading nor listening.
    QCOMPARE(fileEntries, entries);
    // Among the sound entries: after Stop, before Sound Settings.
    QVERIFY(all.indexOf(u"mnuStopSound"_s) < all.indexOf(entries[0]));
    QVERIFY(all.indexOf(entries.last()) < all.indexOf(u"mnuSoundSettings"_s));
    QCOMPARE(action(entries[0])->text(), u"Save Morse Sound As…"_s);
    QCOMPARE(action(entries[0])->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    if (boxName == u"RTFMorse"_s) {
        QCOMPARE(action(u"mnuReadSoundFile"_s)->text(), u"Read Morse from Sound File…"_s);
        QCOMPARE(action(u"mnuReadSoundFile"_s)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(action(u"mnuListen"_s)->text(), u"Listen for Morse"_s);
        QVERIFY(action(u"mnuListen"_s)->isCheckable());
        QVERIFY(!action(u"mnuListen"_s)->isChecked());
    }
}

void SoundFileWindowTest::save_writesTheSamplesPlayPlaysAtTheSettingsInForce_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<SoundSettings>("settings");
    QTest::addColumn<QString>("sounded");

    QTest::newRow("upper box at the opening settings") << "RTFText"
                                                       << "paris" << SoundSettings() << textToMorse(u"paris"_s);
    QTest::newRow("upper box with a word break, full volume, slow")
        << "RTFText"
        << "cq de k1?" << SoundSettings{8, 8, 1000, 1.0} << textToMorse(u"cq de k1?"_s);
    // Farnsworth timing: the characters are sent at 30 words a minute while longer gaps bring the
    // whole down to 12. The lower box's text is sounded as it stands, with no conversion.
    QTest::newRow("lower box with Farnsworth timing")
        << "RTFMorse" << morse({"-.-.", "--.-"}) << SoundSettings{30, 12, 440, 0.35} << morse({"-.-.", "--.-"});
}

void SoundFileWindowTest::save_writesTheSamplesPlayPlaysAtTheSettingsInForce() {
    QFETCH(QString, boxName);
    QFETCH(QString, text);
    QFETCH(SoundSettings, settings);
    QFETCH(QString, sounded);

    // The settings go through the dialog, so the row covers the whole way from the dialog to the
    // file and not only the writer.
    chooseSettings(settings);
    save(boxName, text, u"sound.wav"_s, Wav);

    QCOMPARE(dialogs_.savesAsked, 1);
    QVERIFY(dialogs_.questions.isEmpty());
    const std::optional<std::vector<std::int16_t>> saved = wavSamples(contentOf(path(u"sound.wav"_s)));
    QVERIFY2(saved.has_value(), "not a mono 16-bit 48 kHz WAV file");
    // Expected samples come from the row's own settings and not from what the window stored, so a
    // setting that was lost on the way shows up as a difference.
    const std::vector<std::int16_t> expected = pcmOf(sounded, settings);
    QCOMPARE(saved->size(), expected.size());
    QVERIFY(*saved == expected);
    // Nothing else may be left in the folder, such as a working file of the save.
    QCOMPARE(folderEntries(), QStringList{u"sound.wav"_s});
    // Saving leaves the boxes alone.
    QCOMPARE(readPlainText(*box(boxName)), text);
}

void SoundFileWindowTest::save_formatFollowsTheNameElseTheChosenType_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("kind");

    QTest::newRow("no extension: WAV chosen") << "morse" << int(Wav) << "morse.wav"
                                              << "WAV";
    QTest::newRow("no extension: FLAC chosen") << "morse" << int(Flac) << "morse.flac"
                                               << "FLAC";
    QTest::newRow("no extension: Ogg Vorbis chosen") << "morse" << int(OggVorbis) << "morse.ogg"
                                                     << "Ogg";
    QTest::newRow("no extension: MP3 chosen") << "morse" << int(Mp3) << "morse.mp3"
                                              << "MP3";
    // The name wins over the chosen type when its extension is a known one, so the content is WAV
    // although MP3 was chosen.
    QTest::newRow("a .wav name though MP3 chosen") << "morse.wav" << int(Mp3) << "morse.wav"
                                                   << "WAV";
    QTest::newRow("an extension in capitals") << "MORSE.FLAC" << int(Wav) << "MORSE.FLAC"
                                              << "FLAC";
    QTest::newRow("an .oga name is Ogg Vorbis") << "morse.oga" << int(Wav) << "morse.oga"
                                                << "Ogg";
    // "v2" is not a sound format, so it stays part of the name and the chosen type's extension is
    // added after it.
    QTest::newRow("an extension of no sound format gets the chosen one") << "morse.v2" << int(Mp3) << "morse.v2.mp3"
                                                                         << "MP3";
}

void SoundFileWindowTest::save_formatFollowsTheNameElseTheChosenType() {
    QFETCH(QString, typed);
    QFETCH(int, type);
    QFETCH(QString, written);
    QFETCH(QString, kind);

    // A single dot is the shortest sound there is, which keeps a row quick in every format.
    save(u"RTFText"_s, u"e"_s, typed, SaveType(type));

    QCOMPARE(folderEntries(), QStringList{written});
    // Looks at the first bytes of the content, because a right name alone would not show that the
    // right encoder ran.
    QCOMPARE(kindOf(contentOf(path(written))), kind);
    QVERIFY(dialogs_.questions.isEmpty());
    QStringList filters;
    for (const keytalk::FileType& offered : dialogs_.typesOffered) {
        filters.append(offered.filter + u" -> "_s + offered.name);
    }
    // The order matters as well as the words: SaveType counts on it.
    QCOMPARE(filters, (QStringList{u"WAV sound (*.wav) -> wav"_s, u"FLAC sound (*.flac) -> flac"_s,
                                   u"Ogg Vorbis sound (*.ogg) -> ogg"_s, u"MP3 sound (*.mp3) -> mp3"_s}));
}

void SoundFileWindowTest::save_addedExtensionNamingAFileAsksBeforeReplacing() {
    const QByteArray old("not replaced");
    writeFile(path(u"morse.wav"_s), old);

    // The dialog was given "morse" and could not ask about "morse.wav", so the window has to ask
    // once it has added the extension.
    dialogs_.confirmAnswer = false;
    save(u"RTFText"_s, u"e"_s, u"morse"_s, Wav);
    QCOMPARE(dialogs_.questions.size(), 1);
    QVERIFY2(dialogs_.questions[0].contains(u"“morse.wav” already exists"_s), qPrintable(dialogs_.questions[0]));
    // After a refusal the old content is still there byte for byte, and no second file stands
    // beside it.
    QCOMPARE(contentOf(path(u"morse.wav"_s)), old);
    QCOMPARE(folderEntries(), QStringList{u"morse.wav"_s});

    // The same save with the other answer replaces the file, whose content now begins like a WAV
    // file.
    dialogs_.confirmAnswer = true;
    save(u"RTFText"_s, u"e"_s, u"morse"_s, Wav);
    QCOMPARE(dialogs_.questions.size(), 2);
    QCOMPARE(kindOf(contentOf(path(u"morse.wav"_s))), u"WAV"_s);
    QCOMPARE(folderEntries(), QStringList{u"morse.wav"_s});
}

// The longest text at the slowest speed lasts two days: more than a RIFF
// header can count. The question comes before any work; Cancel writes
// nothing.
void SoundFileWindowTest::save_soundTooLongForWavAsksAboutRf64First() {
    // At 5 words a minute a unit lasts 240 ms. A zero takes 19 units and the gap after it 3, so
    // 32767 zeros last about 173,000 seconds, or some 16.6 GB of 16-bit samples at 48 kHz.
    const SoundSettings slowest{5, 5, 700, 0.8};
    const QString zeros(32767, u'0');
    const QString sounded = textToMorse(zeros);
    // Makes sure the sound really is past 4 GiB; otherwise the test would prove nothing about the
    // question.
    QVERIFY(keytalk::MorseSound(sounded.toStdU16String(), slowest, kSaveRate).totalSamples() * 2 >
            (std::uint64_t{1} << 32));
    chooseSettings(slowest);

    // Declining also keeps the test from writing all those gigabytes.
    dialogs_.confirmAnswer = false;
    save(u"RTFText"_s, zeros, u"long.wav"_s, Wav);

    QCOMPARE(dialogs_.questions.size(), 1);
    QVERIFY2(dialogs_.questions[0].contains(u"RF64"_s), qPrintable(dialogs_.questions[0]));
    QVERIFY2(dialogs_.questions[0].contains(u"4 GiB"_s), qPrintable(dialogs_.questions[0]));
    QVERIFY(folderEntries().isEmpty());
}

void SoundFileWindowTest::save_longSaveShowsProgressKeepsWindowUsableAndCancelLeavesOldFile() {
    const QByteArray old("the old sound");
    writeFile(path(u"long.ogg"_s), old);
    // About 45 minutes of sound: Ogg Vorbis takes seconds to encode it.
    box(u"RTFText"_s)->setPlainText(QString(2000, u'0'));
    dialogs_.saveAnswer = keytalk::SoundFileDialogs::SaveChoice{path(u"long.ogg"_s), OggVorbis};
    ModalBoxCloser closer;
    // Triggered directly and not through run(), which would return only after the save had ended.
    action(u"mnuSaveText"_s)->trigger();

    QTRY_VERIFY_WITH_TIMEOUT(visibleProgress() != nullptr, kLongWaitMs);
    QProgressDialog* progress = visibleProgress();
    QCOMPARE(progress->windowTitle(), u"Saving Morse Sound"_s);
    QVERIFY2(progress->labelText().contains(u"long.ogg"_s), qPrintable(progress->labelText()));
    // A value above zero shows that encoding has begun, so the cancel below interrupts real work.
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, kLongWaitMs);
    // The window is not blocked: a conversion runs, and one save at a time.
    QVERIFY(!progress->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    box(u"RTFText"_s)->setPlainText(u"e"_s);
    // Converting while the save runs must give its result at once: the lone "e" becomes one dot in
    // the lower box.
    QTest::mouseClick(window_->findChild<QPushButton*>(u"cmdText2Morse"_s), Qt::LeftButton);
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), morse({"."}));
    QVERIFY(!action(u"mnuSaveText"_s)->isEnabled());
    QVERIFY(!action(u"mnuSaveMorse"_s)->isEnabled());
    QVERIFY(!action(u"mnuReadSoundFile"_s)->isEnabled());
    // Still unfinished at this point; a save that had already ended would make the cancel
    // meaningless.
    QVERIFY(progress->value() < progress->maximum());

    // The dialog's push button is its Cancel button.
    auto* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel != nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    waitUntilIdle();

    // Cancelling is the user's own choice, so it brings neither a warning nor a "Saved" message.
    QVERIFY(closer.shown().isEmpty());
    QCOMPARE(visibleProgress(), nullptr);
    // The old file still has its content, so the save did not write into it while it was encoding.
    QCOMPARE(contentOf(path(u"long.ogg"_s)), old);
    QCOMPARE(folderEntries(), QStringList{u"long.ogg"_s});
}

void SoundFileWindowTest::save_intoMissingFolderNamesTheFileAndTheReason() {
    // The folder in this path is never created, so the save cannot make its file there.
    const QString target = path(u"missing/sound.wav"_s);
    box(u"RTFText"_s)->setPlainText(u"sos"_s);
    dialogs_.saveAnswer = keytalk::SoundFileDialogs::SaveChoice{target, Wav};
    const QList<ShownMessage> shown = run(u"mnuSaveText"_s);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    QCOMPARE(shown[0].title, u"Keytalk"_s);
    // The full path and the system's own reason are both part of the message.
    QCOMPARE(shown[0].text, u"Could not save “%1”: No such file or directory."_s.arg(target));
    QVERIFY(folderEntries().isEmpty());

    // The window goes on: the next save works.
    save(u"RTFText"_s, u"sos"_s, u"sound.wav"_s, Wav);
    QCOMPARE(folderEntries(), QStringList{u"sound.wav"_s});
}

void SoundFileWindowTest::save_nothingToSoundSaysSoWithoutAsking_data() { keytalk::test::addNothingToSoundRows(); }

void SoundFileWindowTest::save_nothingToSoundSaysSoWithoutAsking() {
    QFETCH(QString, boxName);
    QFETCH(QString, text);

    // A null text leaves the box as the window opened it, while an empty one clears it.
    if (!text.isNull()) {
        box(boxName)->setPlainText(text);
    }
    dialogs_.saveAnswer = keytalk::SoundFileDialogs::SaveChoice{path(u"silence.wav"_s), Wav};
    const QList<ShownMessage> shown = run(boxName == u"RTFText"_s ? u"mnuSaveText"_s : u"mnuSaveMorse"_s);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, u"There is no Morse code to play."_s);
    // The window finds out that there is nothing to sound before it opens the file dialog, so the
    // user is not asked for a name in vain.
    QCOMPARE(dialogs_.savesAsked, 0);
    QVERIFY(folderEntries().isEmpty());
}

void SoundFileWindowTest::save_upperBoxOverTheLimitWarnsWithoutAsking() {
    // One character over the limit of 32,767.
    box(u"RTFText"_s)->setPlainText(QString(32768, u'e'));
    dialogs_.saveAnswer = keytalk::SoundFileDialogs::SaveChoice{path(u"long.wav"_s), Wav};
    const QList<ShownMessage> shown = run(u"mnuSaveText"_s);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    // The warning has to name both the length found and the limit.
    for (const QString& said : {u"32,768"_s, u"32,767"_s}) {
        QVERIFY2(shown[0].text.contains(said), qPrintable(shown[0].text));
    }
    QCOMPARE(dialogs_.savesAsked, 0);
    // The lower box still has its opening text, so the refused save did not convert anything into
    // it.
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"Morse Code\n"_s);
}

// A 254-byte name gains ".wav": refused before a sample is written.
void SoundFileWindowTest::save_nameTooLongSaysSoAndWritesNothing() {
    box(u"RTFText"_s)->setPlainText(QString(500, u'0'));
    // File names may have 255 bytes on Linux: 254 fit, but with ".wav" it is 258. The name is thus
    // good as typed and too long only after the window has added to it.
    const QString name(254, u'n');
    dialogs_.saveAnswer = keytalk::SoundFileDialogs::SaveChoice{path(name), Wav};
    const QList<ShownMessage> shown = run(u"mnuSaveText"_s);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    QCOMPARE(shown[0].text, u"Could not save “%1”: File name too long."_s.arg(path(name + u".wav"_s)));
    QVERIFY(folderEntries().isEmpty());
}

// The dialog showed a name that does not exist: Keytalk neither writes
// where the link points nor replaces the link.
void SoundFileWindowTest::save_toALinkToNothingSaysSoAndKeepsTheLink() {
    // The link's target is a relative name and is never created.
    QVERIFY(QFile::link(u"gone.wav"_s, path(u"morse.wav"_s)));
    box(u"RTFText"_s)->setPlainText(u"sos"_s);
    dialogs_.saveAnswer = keytalk::SoundFileDialogs::SaveChoice{path(u"morse.wav"_s), Wav};
    const QList<ShownMessage> shown = run(u"mnuSaveText"_s);

    QCOMPARE(shown.size(), 1);
    // The message gives the target as a full path, although the link itself holds only "gone.wav".
    QCOMPARE(shown[0].text, u"Could not save “%1”: It is a link to “%2”, which does not exist."_s.arg(
                                path(u"morse.wav"_s), path(u"gone.wav"_s)));
    // Only the link is listed, so no file was created where it points.
    QCOMPARE(folderEntries(), QStringList{u"morse.wav"_s});
    // A save that put a new file in the link's place would leave nothing to resolve here.
    QCOMPARE(QFileInfo(path(u"morse.wav"_s)).symLinkTarget(), QFileInfo(path(u"gone.wav"_s)).absoluteFilePath());
}

void SoundFileWindowTest::save_thatEndsSaysSoWithTheFileAndHowLongItsSoundIs_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("said");

    // "paris" takes 43 units without the gap that would follow the word; at 60 ms each that is
    // 2.58 seconds, shown as 2.6.
    QTest::newRow("seconds, and tenths below ten") << "RTFText"
                                                   << "paris"
                                                   << "paris.wav"
                                                   << "Saved “paris.wav”: 2.6 s of sound.";
    // 100 items of 19 units, 99 gaps of 3, at 60 ms a unit, and the fades.
    QTest::newRow("minutes and seconds") << "RTFText" << QString(100, u'0') << "zeros.flac"
                                         << "Saved “zeros.flac”: 2 min 12 s of sound.";
    // One dash is 3 units of 60 ms: 0.18 seconds, shown as 0.2.
    QTest::newRow("the lower box, named as it asks") << "RTFMorse" << morse({"-"}) << "t.ogg"
                                                     << "Saved “t.ogg”: 0.2 s of sound.";
}

// As a copy says "Done": a modal box with the title "Keytalk", no icon and
// an OK button only.
void SoundFileWindowTest::save_thatEndsSaysSoWithTheFileAndHowLongItsSoundIs() {
    QFETCH(QString, boxName);
    QFETCH(QString, text);
    QFETCH(QString, fileName);
    QFETCH(QString, said);

    box(boxName)->setPlainText(text);
    // WAV is chosen in every row, yet the names ending in .flac and .ogg decide for themselves.
    dialogs_.saveAnswer = keytalk::SoundFileDialogs::SaveChoice{path(fileName), Wav};
    const QList<ShownMessage> shown = run(boxName == u"RTFText"_s ? u"mnuSaveText"_s : u"mnuSaveMorse"_s);

    QCOMPARE(folderEntries(), QStringList{fileName});
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, said);
    QCOMPARE(shown[0].title, u"Keytalk"_s);
    QCOMPARE(shown[0].icon, QMessageBox::NoIcon);
    QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(shown[0].modal);
}

void SoundFileWindowTest::save_suggestsANameFromTheFirstWords_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("suggested");

    QTest::newRow("the first three words") << "RTFText"
                                           << "cq de keytalk k"
                                           << "cq-de-keytalk";
    QTest::newRow("punctuation and capitals") << "RTFText"
                                              << "Hello, World! How are you?"
                                              << "hello-world-how";
    // The accented letter counts as a break and is left out, so "café" gives "caf", which uses up
    // one of the three words.
    QTest::newRow("a character without a group breaks a word") << "RTFText" << u"café au lait"_s << "caf-au-lait";
    // Groups one space apart make one word, and the wider gap starts the next.
    QTest::newRow("the lower box, as Text <- Morse reads it") << "RTFMorse"
                                                              << "... --- ...    -.-."
                                                              << "sos-c";
    // The suggested name has at most 32 characters, and a single longer word is cut to that
    // length.
    QTest::newRow("a long first word is cut") << "RTFText" << u"e"_s.repeated(40) << u"e"_s.repeated(32);
    // With a hyphen the two words would need 26 + 1 + 10 = 37 characters, so the second is left
    // out whole and not cut.
    QTest::newRow("no longer than one word that fits")
        << "RTFText" << u"abcdefghijklmnopqrstuvwxyz abcdefghij"_s << "abcdefghijklmnopqrstuvwxyz";
    QTest::newRow("the start of a long Morse text")
        << "RTFMorse" << textToMorse(u"paris "_s.repeated(2000)) << "paris-paris-paris";
    // With no usable character in the text, a fixed name is suggested.
    QTest::newRow("no letters or digits") << "RTFText"
                                          << "?? = ??"
                                          << "morse";
}

void SoundFileWindowTest::save_suggestsANameFromTheFirstWords() {
    QFETCH(QString, boxName);
    QFETCH(QString, text);
    QFETCH(QString, suggested);

    box(boxName)->setPlainText(text);
    // No answer was set, so the dialog counts as cancelled: the name is noted, and the command
    // ends without a file or a message.
    const QList<ShownMessage> shown = run(boxName == u"RTFText"_s ? u"mnuSaveText"_s : u"mnuSaveMorse"_s);

    QVERIFY(shown.isEmpty());
    QCOMPARE(dialogs_.savesAsked, 1);
    QCOMPARE(dialogs_.nameSuggested, suggested);
}

void SoundFileWindowTest::read_savedFileReadsBackAsItsMorseInOneUndoStep_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<SoundSettings>("settings");

    QTest::newRow("WAV") << "sos.wav" << int(Wav) << "sos" << SoundSettings();
    QTest::newRow("FLAC") << "cq.flac" << int(Flac) << "cq de k1abc" << SoundSettings{25, 25, 600, 0.5};
    QTest::newRow("Ogg Vorbis") << "cq.ogg" << int(OggVorbis) << "cq de k1abc" << SoundSettings{18, 18, 800, 0.8};
    QTest::newRow("MP3") << "cq.mp3" << int(Mp3) << "cq de k1abc" << SoundSettings{20, 20, 700, 0.8};
    // Characters at 20 words a minute with the gaps of 10, so the reader has to tell stretched
    // gaps from the speed of the characters.
    QTest::newRow("Farnsworth timing") << "slow.flac" << int(Flac) << "paris 73" << SoundSettings{20, 10, 700, 0.8};
}

void SoundFileWindowTest::read_savedFileReadsBackAsItsMorseInOneUndoStep() {
    QFETCH(QString, fileName);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(SoundSettings, settings);

    chooseSettings(settings);
    save(u"RTFText"_s, text, fileName, SaveType(type));
    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->setPlainText(u"typed before"_s);
    lower->moveCursor(QTextCursor::End);
    // Typed key by key so that the box has an undo step of the user's own, which the read must
    // neither swallow nor join.
    QTest::keyClicks(lower, u" -"_s);
    const QString before = readPlainText(*lower);
    // Compared again after the undo below, when it must be back to the same number.
    const int undoSteps = lower->document()->availableUndoSteps();

    dialogs_.openAnswer = path(fileName);
    const QList<ShownMessage> shown = run(u"mnuReadSoundFile"_s);

    QVERIFY2(shown.isEmpty(), shown.isEmpty() ? "" : qPrintable(shown[0].text));
    QStringList filters;
    for (const keytalk::FileType& offered : dialogs_.openTypesOffered) {
        filters.append(offered.filter + u" -> "_s + offered.name);
    }
    QCOMPARE(filters, (QStringList{u"Sound files (*.wav *.flac *.ogg *.oga *.mp3 *.rf64) -> sound"_s,
                                   u"All files (*) -> all"_s}));
    // Reading replaces the whole content of the lower box; "typed before" is gone.
    QCOMPARE(readPlainText(*lower), textToMorse(text));
    // The upper box still has the text that was saved, because reading fills only the lower one.
    QCOMPARE(readPlainText(*box(u"RTFText"_s)), text);
    // One undo must bring back the old text in full, and one redo the text read.
    lower->undo();
    QCOMPARE(readPlainText(*lower), before);
    QCOMPARE(lower->document()->availableUndoSteps(), undoSteps);
    lower->redo();
    QCOMPARE(readPlainText(*lower), textToMorse(text));
}

void SoundFileWindowTest::read_cancelKeepsTheBox() {
    // Eleven minutes of sound, which takes seconds to decode.
    save(u"RTFText"_s, QString(500, u'0'), u"long.flac"_s, Flac);
    QTextEdit* lower = box(u"RTFMorse"_s);
    const QString before = readPlainText(*lower);
    const int undoSteps = lower->document()->availableUndoSteps();

    dialogs_.openAnswer = path(u"long.flac"_s);
    ModalBoxCloser closer;
    // Triggered directly, so that the test can cancel while the file is being decoded.
    action(u"mnuReadSoundFile"_s)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(visibleProgress() != nullptr, kLongWaitMs);
    QProgressDialog* progress = visibleProgress();
    QCOMPARE(progress->windowTitle(), u"Reading Morse from Sound File"_s);
    QVERIFY2(progress->labelText().contains(u"long.flac"_s), qPrintable(progress->labelText()));
    // Waits until some of the file has been read; the next check then makes sure there is still
    // some left to cancel.
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, kLongWaitMs);
    QVERIFY(progress->value() < progress->maximum());
    auto* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel != nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    waitUntilIdle();

    QVERIFY(closer.shown().isEmpty());
    // Nothing read before the cancel may reach the box, and no undo step may be left behind
    // either.
    QCOMPARE(readPlainText(*lower), before);
    QCOMPARE(lower->document()->availableUndoSteps(), undoSteps);
}

void SoundFileWindowTest::read_fileWithoutMorseSaysSoAndKeepsTheBox_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    // Dots and dashes in a text file are not sound, so this is a file that cannot be read and not
    // one without Morse code.
    QTest::newRow("a text file") << "notes.txt" << QByteArray("...   ---   ...   \n") << "Could not read “%1”: ";
    QTest::newRow("an empty file") << "empty.wav" << QByteArray() << "Could not read “%1”: ";
    // The header alone takes 44 bytes, so cutting at 40 removes the length of the data and every
    // sample.
    QTest::newRow("a WAV file cut short")
        << "cut.wav" << wavFile(kSaveRate, std::vector<std::int16_t>(4000, 100)).left(40) << "Could not read “%1”: ";
    QTest::newRow("a sample rate too low to hear Morse code at")
        << "low.wav" << wavFile(2000, std::vector<std::int16_t>(2000, 0)) << "Could not read “%1”: Its sample rate";
    // This file can be read without trouble, which is why the message differs: 48000 zero samples
    // at 48 kHz.
    QTest::newRow("a second of silence") << "silence.wav" << wavFile(kSaveRate, std::vector<std::int16_t>(48000, 0))
                                         << "No Morse code was found in “%1”.";
}

void SoundFileWindowTest::read_fileWithoutMorseSaysSoAndKeepsTheBox() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    writeFile(path(fileName), content);
    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->setPlainText(morse({"-", "-"}));
    const int undoSteps = lower->document()->availableUndoSteps();
    dialogs_.openAnswer = path(fileName);
    const QList<ShownMessage> shown = run(u"mnuReadSoundFile"_s);

    QCOMPARE(shown.size(), 1);
    // Only the start is compared, since in most rows the reason after the colon is left open.
    QVERIFY2(shown[0].text.startsWith(message.arg(path(fileName))), qPrintable(shown[0].text));
    QCOMPARE(shown[0].title, u"Keytalk"_s);
    QCOMPARE(readPlainText(*lower), morse({"-", "-"}));
    QCOMPARE(lower->document()->availableUndoSteps(), undoSteps);

    // Dropped on the lower box, it says the same.
    const QList<ShownMessage> dropped = dropFiles(*lower, {fileName});
    // The drop itself is taken; whether the file holds anything of use is found out only by
    // reading it.
    QVERIFY(dropAccepted_);
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped[0].text, shown[0].text);
    QCOMPARE(dropped[0].icon, shown[0].icon);
    QCOMPARE(readPlainText(*lower), morse({"-", "-"}));
    QCOMPARE(lower->document()->availableUndoSteps(), undoSteps);
}

// As "Read Morse from Sound File…" reads it, without asking.
void SoundFileWindowTest::drop_ofASoundFileOnTheLowerBoxReadsItInOneUndoStep() {
    save(u"RTFText"_s, u"cq de k1abc"_s, u"cq.flac"_s, Flac);
    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->setPlainText(u"typed before"_s);
    const QString before = readPlainText(*lower);
    const int undoSteps = lower->document()->availableUndoSteps();

    const QList<ShownMessage> shown = dropFiles(*lower, {u"cq.flac"_s});

    QVERIFY(dropAccepted_);
    QVERIFY2(shown.isEmpty(), shown.isEmpty() ? "" : qPrintable(shown[0].text));
    // The drop already names the file, so the open dialog must not appear.
    QCOMPARE(dialogs_.opensAsked, 0);
    QCOMPARE(readPlainText(*lower), textToMorse(u"cq de k1abc"_s));
    lower->undo();
    QCOMPARE(readPlainText(*lower), before);
    QCOMPARE(lower->document()->availableUndoSteps(), undoSteps);

    // While a file is being read or saved, a drop of files is refused, and
    // the names do not go in as text either.
    box(u"RTFText"_s)->setPlainText(QString(2000, u'0'));
    dialogs_.saveAnswer = keytalk::SoundFileDialogs::SaveChoice{path(u"long.ogg"_s), OggVorbis};
    ModalBoxCloser closer;
    action(u"mnuSaveText"_s)->trigger();
    // Makes sure the save is still going when the drop arrives.
    QVERIFY(!action(u"mnuSaveText"_s)->isEnabled());
    QMimeData mime;
    // One file, which could be read at any other time, so the refusal can only come from the save
    // in progress.
    mime.setUrls({QUrl::fromLocalFile(path(u"cq.flac"_s))});
    mime.setText(path(u"cq.flac"_s));
    QVERIFY(!drop(*lower, mime));
    QCOMPARE(readPlainText(*lower), before);
    // Ends the long save here instead of waiting for it to finish.
    window_.reset();
}

void SoundFileWindowTest::drop_ofSeveralFilesSaysToDropOneAndReadsNone() {
    // Both files hold readable Morse code, so their number is the only reason to turn them down.
    save(u"RTFText"_s, u"sos"_s, u"sos.wav"_s, Wav);
    save(u"RTFText"_s, u"cq"_s, u"cq.wav"_s, Wav);
    QTextEdit* lower = box(u"RTFMorse"_s);
    const QString before = readPlainText(*lower);

    const QList<ShownMessage> shown = dropFiles(*lower, {u"sos.wav"_s, u"cq.wav"_s});

    // The drop is accepted although nothing is read, and the message explains what to do instead.
    QVERIFY(dropAccepted_);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, u"Drop one sound file at a time: Keytalk reads a single file into the lower box."_s);
    QCOMPARE(shown[0].icon, QMessageBox::Information);
    QCOMPARE(readPlainText(*lower), before);
    QCOMPARE(dialogs_.opensAsked, 0);
}

// Qt's own behaviour: dropped text goes in as text, and the upper box takes
// a file's name as text.
void SoundFileWindowTest::drop_ofTextOrOnTheUpperBoxIsTheBoxsOwn() {
    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->setPlainText(u""_s);
    QMimeData text;
    text.setText(u"-.-.   --.-   "_s);
    QVERIFY(drop(*lower, text));
    // The spaces at the end count too: the text goes in exactly as it was dropped.
    QCOMPARE(readPlainText(*lower), u"-.-.   --.-   "_s);

    save(u"RTFText"_s, u"sos"_s, u"sos.wav"_s, Wav);
    QTextEdit* upper = box(u"RTFText"_s);
    upper->setPlainText(u""_s);
    const QList<ShownMessage> shown = dropFiles(*upper, {u"sos.wav"_s});
    QVERIFY(shown.isEmpty());
    QCOMPARE(readPlainText(*lower), u"-.-.   --.-   "_s);
    // Only the name is looked for, as Qt decides whether the box takes the URL or the plain text.
    QVERIFY2(readPlainText(*upper).contains(u"sos.wav"_s), qPrintable(readPlainText(*upper)));
}

void SoundFileWindowTest::read_pipeOrDeviceIsRefusedAtOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a named pipe, which would wait for a writer") << "pipe"
                                                                 << "It is a named pipe, not a file";
    QTest::newRow("a link to a device that never ends") << "device"
                                                        << "It is a device, not a file";
}

void SoundFileWindowTest::read_pipeOrDeviceIsRefusedAtOnce() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    const QString file = path(u"input.wav"_s);
    if (kind == u"pipe"_s) {
        // Nothing ever opens the writing end, so a reader that simply opened the pipe would block
        // and run() would not get an idle window in time.
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else {
        // Reached through a link, so the check has to look at what the name leads to and not at
        // the name alone.
        QVERIFY(QFile::link(u"/dev/zero"_s, file));
    }
    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->setPlainText(morse({"-", "-"}));
    dialogs_.openAnswer = file;
    const QList<ShownMessage> shown = run(u"mnuReadSoundFile"_s);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    QCOMPARE(shown[0].text, u"Could not read “%1”: %2."_s.arg(file, reason));
    QCOMPARE(readPlainText(*lower), morse({"-", "-"}));
}

void SoundFileWindowTest::read_cutShortFileGivesWhatWasReadInOneUndoStepAndSaysSo_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("type");
    QTest::newRow("WAV cut at half") << "cut.wav" << int(Wav);
    QTest::newRow("FLAC cut at half") << "cut.flac" << int(Flac);
}

void SoundFileWindowTest::read_cutShortFileGivesWhatWasReadInOneUndoStepAndSaysSo() {
    QFETCH(QString, fileName);
    QFETCH(int, type);

    // Six words leave enough text in one half for the decoder to learn the speed and still give
    // several groups.
    const QString text = u"paris paris paris paris paris paris"_s;
    save(u"RTFText"_s, text, fileName, SaveType(type));
    QFile cut(path(fileName));
    // Cut after the save, so the header still states the full length, from which the message takes
    // its second number.
    QVERIFY(cut.resize(cut.size() / 2));
    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->setPlainText(u"typed before"_s);
    const QString before = readPlainText(*lower);
    const int undoSteps = lower->document()->availableUndoSteps();

    dialogs_.openAnswer = path(fileName);
    const QList<ShownMessage> shown = run(u"mnuReadSoundFile"_s);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    const QRegularExpressionMatch said =
        QRegularExpression(u"^“(.+)” ended early: only (\\d+) s of its (\\d+) s could be read\\.$"_s)
            .match(shown[0].text);
    QVERIFY2(said.hasMatch(), qPrintable(shown[0].text));
    QCOMPARE(said.captured(1), path(fileName));
    const std::uint64_t samples =
        keytalk::MorseSound(textToMorse(text).toStdU16String(), SoundSettings(), kSaveRate).totalSamples();
    // The whole length is rounded up: six words last about 17.6 seconds at the opening settings,
    // which gives 18.
    QCOMPARE(said.captured(3).toULongLong(), (samples + kSaveRate - 1) / kSaveRate);
    const qulonglong readSeconds = said.captured(2).toULongLong();
    // Half the bytes is not exactly half the time in a compressed file, so some slack is allowed.
    // For a sound of 17 full seconds, 17 / 2 gives 8, and 6 to 9 seconds pass.
    QVERIFY2(readSeconds + 2 >= samples / kSaveRate / 2 && readSeconds <= samples / kSaveRate / 2 + 1,
             qPrintable(shown[0].text));

    // What was read stands in the box, but for the group the cut may have
    // broken.
    const QString heard = readPlainText(*lower);
    const QString whole = textToMorse(text);
    // Starting four characters from the end skips the three spaces that close the last group, so
    // this finds the gap before that group.
    const qsizetype lastGroup = heard.lastIndexOf(u"   "_s, heard.size() - 4);
    // More than a quarter of the text must have come through, or an almost empty result would pass
    // the next check.
    QVERIFY2(lastGroup > whole.size() / 4, qPrintable(heard));
    // Everything up to the last group has to match the start of what was sent.
    QVERIFY2(whole.startsWith(heard.left(lastGroup + 3)), qPrintable(heard));
    QVERIFY2(heard.size() < whole.size(), qPrintable(heard));
    lower->undo();
    QCOMPARE(readPlainText(*lower), before);
    QCOMPARE(lower->document()->availableUndoSteps(), undoSteps);
}

// One bad sample once stopped the decoder for the rest of the file.
void SoundFileWindowTest::read_nonNumbersInAFloatFileAreSilenceAndReadingGoesOn() {
    const QString text = u"paris paris paris"_s;
    // Taken at the saving rate with the opening settings, as a save would render it.
    std::vector<float> samples = samplesOf(textToMorse(text), SoundSettings(), kSaveRate);
    // The three bad values stand at a quarter, half and three quarters of the sound, so the whole
    // text comes out only if reading continues after each of them.
    samples[samples.size() / 4] = std::numeric_limits<float>::quiet_NaN();
    samples[samples.size() / 2] = std::numeric_limits<float>::infinity();
    samples[samples.size() * 3 / 4] = -std::numeric_limits<float>::infinity();
    // Written as floating point, because 16-bit samples cannot hold such values.
    writeFile(path(u"odd.wav"_s), floatWavFile(kSaveRate, samples));

    dialogs_.openAnswer = path(u"odd.wav"_s);
    const QList<ShownMessage> shown = run(u"mnuReadSoundFile"_s);

    QVERIFY2(shown.isEmpty(), shown.isEmpty() ? "" : qPrintable(shown[0].text));
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), textToMorse(text));
}

void SoundFileWindowTest::read_heldUpFileCancelGivesTheWindowBackAndItsReadReachesNothing() {
    const auto file = std::make_shared<HeldUpFile>();
    // Replaces the window from init() with one whose reads block until the test releases them.
    makeWindow(heldUpReader(file, morse({"..."})));
    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->setPlainText(morse({"-", "-"}));
    const int undoSteps = lower->document()->availableUndoSteps();
    dialogs_.openAnswer = path(u"stalled.wav"_s);

    ModalBoxCloser closer;
    action(u"mnuReadSoundFile"_s)->trigger();
    // Blocks the test's own thread until the reader has started, which works only because the read
    // runs on another thread. The cancel then surely meets a read that is stuck.
    QVERIFY(file->waitFor(file->entered));
    QTRY_VERIFY_WITH_TIMEOUT(visibleProgress() != nullptr, kLongWaitMs);
    QVERIFY(!action(u"mnuReadSoundFile"_s)->isEnabled());
    auto* cancel = visibleProgress()->findChild<QPushButton*>();
    QVERIFY(cancel != nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    waitUntilIdle();

    // The window is back while the read is still held up.
    QVERIFY(!file->has(file->returned));
    QCOMPARE(visibleProgress(), nullptr);
    QVERIFY(action(u"mnuReadSoundFile"_s)->isEnabled());
    QVERIFY(action(u"mnuSaveText"_s)->isEnabled());

    file->release();
    QVERIFY(file->waitFor(file->returned));
    // Runs the event loop for a moment, so that a result sent to the window late would arrive
    // before the checks below.
    QTest::qWait(50);
    QVERIFY(closer.shown().isEmpty());
    QCOMPARE(readPlainText(*lower), morse({"-", "-"}));
    QCOMPARE(lower->document()->availableUndoSteps(), undoSteps);

    // And it reads on.
    QVERIFY(run(u"mnuReadSoundFile"_s).isEmpty());
    QCOMPARE(readPlainText(*lower), morse({"..."}));
}

void SoundFileWindowTest::listen_appendsAsItHearsAndOneUndoRemovesTheRun_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("separator");
    QTest::newRow("after a group's spaces") << "-   "
                                            << "";
    // Without a separator the first group heard would run into the typed dash and become part of
    // it.
    QTest::newRow("after a group without spaces: kept apart") << "-"
                                                              << " ";
    QTest::newRow("into an empty box") << ""
                                       << "";
}

void SoundFileWindowTest::listen_appendsAsItHearsAndOneUndoRemovesTheRun() {
    QFETCH(QString, typed);
    QFETCH(QString, separator);

    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->clear();
    // Typed as keys, so the text has undo steps of its own that must still be there after the undo
    // at the end.
    QTest::keyClicks(lower, typed);
    const QString before = readPlainText(*lower);
    const int undoSteps = lower->document()->availableUndoSteps();
    QAction* listen = action(u"mnuListen"_s);

    // Taken before listening starts: the caption and the menu entry change meanwhile, but nothing
    // in the window may move.
    const QList<QRect> layout = keytalk::test::layoutOf(*window_);
    QAction* stop = action(u"mnuStopSound"_s);
    QVERIFY(!stop->isEnabled());

    ModalBoxCloser closer;
    listen->trigger();
    QVERIFY(listen->isChecked());
    QCOMPARE(input_.starts, 1);
    QCOMPARE(listen->text(), u"Listening for Morse"_s);
    // The caption says so, and Stop Sound can stop it.
    QCOMPARE(window_->windowTitle(), kCaption + u" — Listening"_s);
    QVERIFY(stop->isEnabled());

    // Long enough that text comes before the end: the decoder holds back
    // the first word or two while it learns the speed.
    const QString sent = u"paris paris paris paris paris"_s;
    // Speed and tone are chosen for the sound alone and never entered in the settings, so the
    // numbers in the menu entry can only come from what was heard.
    const std::vector<float> sound = samplesOf(textToMorse(sent), SoundSettings{25, 25, 600, 0.8}, kInputRate);
    feed(sound, 0, sound.size() * 2 / 3);
    // Text comes while the sound goes on, and the entry says what it follows.
    const QString partly = readPlainText(*lower);
    // Something has to be there beyond the typed text and the separator while a third of the sound
    // is still to come.
    QVERIFY2(partly.size() > before.size() + separator.size(), qPrintable(partly));
    QVERIFY(partly.startsWith(before + separator));
    // What has been heard so far must be the beginning of what was sent, with no false groups in
    // front.
    QVERIFY2(textToMorse(sent).startsWith(partly.mid(before.size() + separator.size())), qPrintable(partly));
    const QRegularExpressionMatch following =
        QRegularExpression(u"^Listening for Morse \\((\\d+) WPM, (\\d+) Hz\\)$"_s).match(listen->text());
    QVERIFY2(following.hasMatch(), qPrintable(listen->text()));
    // Speed and tone are measured from the sound, so a small difference is allowed: 24 to 26 words
    // a minute and 590 to 610 Hz.
    QVERIFY2(std::abs(following.captured(1).toInt() - 25) <= 1, qPrintable(listen->text()));
    QVERIFY2(std::abs(following.captured(2).toInt() - 600) <= 10, qPrintable(listen->text()));
    // The caption names the tone first and the menu entry the speed first, so the captures change
    // places; the numbers must agree.
    QCOMPARE(window_->windowTitle(),
             kCaption + u" — Listening at %1 Hz, %2 WPM"_s.arg(following.captured(2), following.captured(1)));
    QCOMPARE(keytalk::test::layoutOf(*window_), layout);

    // Goes on at the very sample where the first part stopped, so the decoder hears one unbroken
    // sound.
    feed(sound, sound.size() * 2 / 3, sound.size());
    // Switching off also brings out what the decoder was still holding back; without that the last
    // groups would be lost from the comparison below.
    listen->trigger();
    QVERIFY(!listen->isChecked());
    QCOMPARE(listen->text(), u"Listen for Morse"_s);
    QCOMPARE(window_->windowTitle(), kCaption);
    QVERIFY(!stop->isEnabled());
    QVERIFY(!input_.sink);
    QCOMPARE(readPlainText(*lower), before + separator + textToMorse(sent));
    QVERIFY(closer.shown().isEmpty());

    // The text came in several pieces, yet one undo takes them all away and leaves the typed text
    // and its steps.
    lower->undo();
    QCOMPARE(readPlainText(*lower), before);
    QCOMPARE(lower->document()->availableUndoSteps(), undoSteps);
}

// Typing while listening is the user's own step; the text heard before and
// after it are steps of their own.
void SoundFileWindowTest::listen_editBetweenHeardTextsIsNotUndoneWithThem() {
    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->clear();
    QAction* listen = action(u"mnuListen"_s);
    listen->trigger();
    const QString sent = u"paris paris paris paris paris"_s;
    const std::vector<float> sound = samplesOf(textToMorse(sent), SoundSettings(), kInputRate);
    feed(sound, 0, sound.size() * 2 / 3);
    const QString firstPart = readPlainText(*lower);
    QVERIFY(!firstPart.isEmpty());

    // Edits at the very start, away from the place where heard text is added, so the text that
    // follows must still go to the end.
    QTextCursor start(lower->document());
    start.insertText(u"QRV "_s);
    feed(sound, sound.size() * 2 / 3, sound.size());
    listen->trigger();
    // The edit moved everything along by four characters, and the rest of the sound still joined
    // on without a gap or a repeat.
    QCOMPARE(readPlainText(*lower), u"QRV "_s + textToMorse(sent));

    // Undone from the newest to the oldest: the second heard part, the typed text, the first heard
    // part.
    lower->undo();
    QCOMPARE(readPlainText(*lower), u"QRV "_s + firstPart);
    lower->undo();
    QCOMPARE(readPlainText(*lower), firstPart);
    lower->undo();
    QCOMPARE(readPlainText(*lower), QString());
}

// What is heard is an edit of the lower box, which is then the box followed,
// even while the upper box was the one being followed.
void SoundFileWindowTest::listen_withConvertAsYouTypeOnTheUpperBoxShowsTheTextAsItIsHeard() {
    QTextEdit* upper = box(u"RTFText"_s);
    QTextEdit* lower = box(u"RTFMorse"_s);
    // The focus decides which box is followed, so it is set before the mode is switched on.
    upper->setFocus();
    action(u"mnuConvertAsYouType"_s)->trigger();
    // Shows that the upper box was the one followed: its opening text has been converted into the
    // lower one.
    QCOMPARE(readPlainText(*lower), textToMorse(u"Normal text\n"_s));
    QAction* listen = action(u"mnuListen"_s);
    listen->trigger();
    const QString sent = u"paris paris paris paris paris"_s;
    const std::vector<float> sound = samplesOf(textToMorse(sent), SoundSettings(), kInputRate);

    feed(sound, 0, sound.size() * 2 / 3);
    const QString partly = readPlainText(*upper);
    // The upper box now holds what the lower one reads as, so the opening text comes back in
    // capitals, without its line break, and the first letter heard follows as a new word.
    QVERIFY2(partly.startsWith(u"NORMAL TEXT P"_s), qPrintable(partly));
    // Both boxes must agree while listening is still going on, not only after it has ended.
    QCOMPARE(partly, QString::fromStdU16String(keytalk::MorseToText(readPlainText(*lower).toStdU16String())));

    feed(sound, sound.size() * 2 / 3, sound.size());
    listen->trigger();
    QCOMPARE(readPlainText(*upper), u"NORMAL TEXT PARIS PARIS PARIS PARIS PARIS"_s);
}

void SoundFileWindowTest::listen_withoutInputDeviceSaysSoAndStaysOff() {
    input_.noDevice = true;
    QAction* listen = action(u"mnuListen"_s);
    ModalBoxCloser closer;
    listen->trigger();
    // Waits for the warning, which need not have been shown by the time trigger() returns.
    QTRY_COMPARE(closer.shown().size(), 1);
    QCOMPARE(closer.shown()[0].icon, QMessageBox::Warning);
    QCOMPARE(closer.shown()[0].text, u"There is no microphone in this test."_s);
    // Qt checks a checkable entry as soon as it is triggered, so the window has to take the mark
    // back when the start fails.
    QVERIFY(!listen->isChecked());
    QCOMPARE(listen->text(), u"Listen for Morse"_s);
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"Morse Code\n"_s);

    // Once there is one, listening works.
    input_.noDevice = false;
    listen->trigger();
    QVERIFY(listen->isChecked());
    // One start, not two: the refused one threw before it was counted.
    QCOMPARE(input_.starts, 1);
}

void SoundFileWindowTest::listen_inputFailingStopsWithAWarningAndKeepsWhatWasHeard() {
    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->clear();
    QAction* listen = action(u"mnuListen"_s);
    listen->trigger();
    const QString sent = u"sos sos"_s;
    const std::vector<float> sound = samplesOf(textToMorse(sent), SoundSettings(), kInputRate);
    // The whole sound is handed over, but the end of so short a text may still be inside the
    // decoder when the input fails.
    feed(sound, 0, sound.size());

    ModalBoxCloser closer;
    input_.sink = nullptr;  // a failed input hands over no more
    // Emitted on the fake that the window owns, just as a real input would report its failure.
    emit inputDevice_->failed(u"The microphone went away."_s);
    QTRY_COMPARE(closer.shown().size(), 1);
    QCOMPARE(closer.shown()[0].text, u"The microphone went away."_s);
    QCOMPARE(closer.shown()[0].icon, QMessageBox::Warning);
    QVERIFY(!listen->isChecked());
    QCOMPARE(listen->text(), u"Listen for Morse"_s);
    // What the decoder still held back came out too.
    QCOMPARE(readPlainText(*lower), textToMorse(sent));

    listen->trigger();
    QVERIFY(listen->isChecked());
    // A failed input does not rule out another try: this is the second successful start.
    QCOMPARE(input_.starts, 2);
}

void SoundFileWindowTest::listenAt_readingAndListeningFollowTheToneChosen_data() {
    QTest::addColumn<int>("toneHz");
    QTest::addColumn<QString>("heard");
    const TwoStations stations;
    QTest::newRow("the lower station") << TwoStations::kLowHz << stations.lowText;
    // 620 Hz lies 20 Hz from one station and 80 Hz from the other, so a tone chosen only roughly
    // still picks the nearer one.
    QTest::newRow("near the lower station") << TwoStations::kLowHz + 20 << stations.lowText;
    QTest::newRow("the higher station") << TwoStations::kHighHz << stations.highText;
}

// Sets the tone once and then uses it both ways: for a file with the two stations mixed, and for
// the same mix heard through the input.
void SoundFileWindowTest::listenAt_readingAndListeningFollowTheToneChosen() {
    QFETCH(int, toneHz);
    QFETCH(QString, heard);
    keytalk::test::inSettingsDialog(*window_, [toneHz](QDialog& dialog) {
        auto* mode = dialog.findChild<QComboBox*>(u"listenAtMode"_s);
        auto* tone = dialog.findChild<QSpinBox*>(u"listenAtTone"_s);
        QVERIFY(mode && tone);
        QCOMPARE(mode->accessibleName(), u"Listen at"_s);
        QVERIFY(!tone->accessibleName().isEmpty());
        mode->setCurrentText(u"Tone"_s);
        tone->setValue(toneHz);
        dialog.accept();
    });
    // The choice has to be stored in the settings, from which both ways of reading take it.
    QVERIFY(keytalk::loadListenAt() == keytalk::ListenAt{toneHz});

    const TwoStations stations;
    std::vector<std::int16_t> pcm;
    for (const float sample : stations.samples(kSaveRate)) {
        pcm.push_back(keytalk::toPcm16(sample));
    }
    writeFile(path(u"two.wav"_s), wavFile(kSaveRate, pcm));
    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->clear();
    dialogs_.openAnswer = path(u"two.wav"_s);
    QVERIFY(run(u"mnuReadSoundFile"_s).isEmpty());
    // The other station is as loud and sends all the time, yet none of its groups may appear.
    QCOMPARE(readPlainText(*lower), textToMorse(heard));

    lower->clear();
    QAction* listen = action(u"mnuListen"_s);
    listen->trigger();
    QVERIFY(listen->isChecked());
    // Rendered again at the input's own rate, since the samples of the file were made for 48 kHz.
    const std::vector<float> sound = stations.samples(kInputRate);
    feed(sound, 0, sound.size());
    // The entry says the tone followed: the station's, not the one chosen.
    const QRegularExpressionMatch following =
        QRegularExpression(u"^Listening for Morse \\((\\d+) WPM, (\\d+) Hz\\)$"_s).match(listen->text());
    QVERIFY2(following.hasMatch(), qPrintable(listen->text()));
    // A chosen tone of 620 Hz gives 20, below 50, and so the station at 600; a chosen tone of 700
    // Hz gives 100 and so the station at 700.
    const int stationHz = std::abs(toneHz - TwoStations::kLowHz) < 50 ? TwoStations::kLowHz : TwoStations::kHighHz;
    // The narrow limit matters in the row at 620 Hz: repeating the chosen tone would be 20 Hz off
    // and fail.
    QVERIFY2(std::abs(following.captured(2).toInt() - stationHz) <= 3, qPrintable(listen->text()));
    listen->trigger();
    QCOMPARE(readPlainText(*lower), textToMorse(heard));
}

void SoundFileWindowTest::quit_whileSavingAndListeningEndsAtOnceLeavingNoFile_data() {
    QTest::addColumn<bool>("byQuit");
    QTest::newRow("Quit") << true;
    QTest::newRow("window closed and destroyed") << false;
}

void SoundFileWindowTest::quit_whileSavingAndListeningEndsAtOnceLeavingNoFile() {
    QFETCH(bool, byQuit);

    // Listening starts before the save, so both are going on when the window is told to end.
    action(u"mnuListen"_s)->trigger();
    QVERIFY(input_.sink);
    box(u"RTFText"_s)->setPlainText(QString(2000, u'0'));
    dialogs_.saveAnswer = keytalk::SoundFileDialogs::SaveChoice{path(u"quit.ogg"_s), OggVorbis};
    action(u"mnuSaveText"_s)->trigger();
    // Under way: the new file has no name yet.
    QTRY_VERIFY_WITH_TIMEOUT(visibleProgress() != nullptr && visibleProgress()->value() > 0, kLongWaitMs);
    QCOMPARE(folderEntries(), QStringList());

    if (byQuit) {
        // Put off until the event loop runs: a quit asked for before that would have no loop to
        // end, and execUntilExit() would wait on.
        QTimer::singleShot(
            0, this, [this] { QTest::mouseClick(window_->findChild<QPushButton*>(u"cmdQuit"_s), Qt::LeftButton); });
        QCOMPARE(execUntilExit(), 0);
    } else {
        // Here the window's destruction alone has to end the work, with no event loop to help it.
        window_->close();
        window_.reset();
    }

    QVERIFY(!input_.sink);
    // Hidden files are listed too, so not even a working file of the unfinished save may remain.
    QCOMPARE(folderEntries(), QStringList());
}

void SoundFileWindowTest::quit_whileAReadIsHeldUpEndsAtOnce_data() {
    QTest::addColumn<bool>("byQuit");
    QTest::newRow("Quit") << true;
    QTest::newRow("window closed and destroyed") << false;
}

void SoundFileWindowTest::quit_whileAReadIsHeldUpEndsAtOnce() {
    QFETCH(bool, byQuit);

    const auto file = std::make_shared<HeldUpFile>();
    makeWindow(heldUpReader(file, morse({"..."})));
    dialogs_.openAnswer = path(u"stalled.wav"_s);
    action(u"mnuReadSoundFile"_s)->trigger();
    // The read must be stuck before the program is told to end, or the test could pass by being
    // quick.
    QVERIFY(file->waitFor(file->entered));

    if (byQuit) {
        QTimer::singleShot(
            0, this, [this] { QTest::mouseClick(window_->findChild<QPushButton*>(u"cmdQuit"_s), Qt::LeftButton); });
        QCOMPARE(execUntilExit(), 0);
    } else {
        window_->close();
        window_.reset();
    }

    // The read is still waiting, so ending did not depend on it.
    QVERIFY(!file->has(file->returned));
    // The reading thread is let go and waited for, so that it does not go on into the next row.
    file->release();
    QVERIFY(file->waitFor(file->returned));
}

void SoundFileWindowTest::listen_stopSoundStopsIt() {
    QAction* listen = action(u"mnuListen"_s);
    listen->trigger();
    QVERIFY(listen->isChecked());
    QAction* stop = action(u"mnuStopSound"_s);
    QVERIFY(stop->isEnabled());

    // Stop Sound must have the same effect as switching the entry off: the input let go, the mark
    // and the caption back as they were.
    stop->trigger();

    QVERIFY(!input_.sink);
    QVERIFY(!listen->isChecked());
    QCOMPARE(listen->text(), u"Listen for Morse"_s);
    QCOMPARE(window_->windowTitle(), kCaption);
    QVERIFY(!stop->isEnabled());
}

QTEST_MAIN(SoundFileWindowTest)
#include "sound_file_window_test.moc"
