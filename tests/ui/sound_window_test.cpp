// The window's sound: context menus, shortcuts, the highlight that follows
// the sound, the settings dialog and the messages. The sound goes to a fake
// output whose samples the test pulls and whose position it sets, so
// nothing is played and every step is deterministic.
#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "morse/morse_codec.h"
#include "sound/morse_sound.h"
#include "ui/main_window.h"
#include "ui/plain_text.h"
#include "ui/sound_output.h"
#include "window_test_support.h"

using namespace Qt::StringLiterals;
using keytalk::MainWindow;
using keytalk::readPlainText;
using keytalk::SoundSettings;
using keytalk::test::execUntilExit;
using keytalk::test::findAction;
using keytalk::test::findBox;
using keytalk::test::kCaption;
using keytalk::test::layoutOf;
using keytalk::test::ModalBoxCloser;
using keytalk::test::morse;
using keytalk::test::openContextMenu;
using keytalk::test::ShownMessage;

namespace {

// open() reports this rate to the player, and the helpers below turn seconds into samples with the
// same number, so positions and samples can be compared exactly. One second is 8000 samples, and
// the device buffer below is 800 samples, or 100 ms.
constexpr int kSampleRate = 8000;
// What a device holds between the samples it pulled and those heard.
constexpr std::size_t kDeviceBuffer = kSampleRate / 10;
// Long enough for the player to look at the device a few times, far short
// of taking it for stalled.
constexpr int kSeveralFollowTicksMs = 100;

// Plays nowhere. The test pulls the samples, as a device would, and says
// how many have been heard; until it first does, the count creeps on by one
// at each look, so that the sound is not taken for stalled.
class FakeSoundOutput final : public keytalk::SoundOutput {
public:
    // NoDevice and ForeignError differ in the type of exception open() throws, which decides
    // whether the window shows the error's own words or puts a sentence around them.
    enum class Opening { Works, NoDevice, ForeignError };

    // Lives in the test object, not in the output, because the window takes ownership of the
    // output. Through this the test still sees what the player did and can steer the device while
    // the window holds it.
    struct State {
        Opening opening = Opening::Works;
        // Not owned. Set from start() until stop(), so the tests also read it as the sign that a
        // sound is playing.
        keytalk::SampleSource* source = nullptr;
        // Counts every start() since init(). A restart shows here even when the samples look
        // alike.
        int starts = 0;
        std::uint64_t heard = 0;
        // Once true it stays true over later starts, so a sound started afterwards stands at
        // sample 0 until the test moves it with hear().
        bool heardSetByTest = false;
        std::vector<float> pulled;  // since the last start
    };

    // Keeps a reference, so the state has to outlive the output and the window that owns it.
    explicit FakeSoundOutput(State& state) : state_(state) {}

    // Looks at the state on each call, so a test can make the device fail after the window has
    // been built.
    int open() override {
        // A SoundError carries text meant for the user, and the window is expected to show it
        // unchanged.
        if (state_.opening == Opening::NoDevice) {
            throw keytalk::SoundError(u"There is no sound device in this test."_s);
        }
        // An exception outside the program's own kind. Its what() text should turn up in brackets
        // inside the window's general sentence.
        if (state_.opening == Opening::ForeignError) {
            throw std::runtime_error("the device is busy in this test");
        }
        return kSampleRate;
    }
    // Only remembers the source and pulls nothing itself. Samples flow when the test calls pull()
    // or hear(), so the source has to stay alive until stop(). Clearing `pulled` makes each start
    // comparable with a reference that begins at sample 0.
    void start(keytalk::SampleSource& source) override {
        state_.source = &source;
        ++state_.starts;
        state_.heard = 0;
        state_.pulled.clear();
    }
    // Leaves `pulled` and `heard` as they are, so a test can still look at them after the sound
    // has stopped.
    void stop() override { state_.source = nullptr; }
    [[nodiscard]] std::uint64_t heardSamples() const override {
        // The count can go up in a const method because the state is held by reference. Untouched
        // by the test, successive looks give 0, 1, 2 and so on: enough movement not to seem
        // stalled, too little to reach the end of a sound.
        return state_.heardSetByTest ? state_.heard : state_.heard++;
    }

private:
    // Refers to the test object's sound_; the output never owns it.
    State& state_;
};

// The codec and the sound classes take UTF-16 strings, while the boxes give QString.
std::u16string units(const QString& text) { return text.toStdU16String(); }

// The Morse text a box plays: the lower box's as written, the upper box's
// as "Text -> Morse" makes it.
std::u16string soundedMorse(const QString& boxName, const QString& text) {
    // For the upper box "sos" becomes "...   ---   ...   ", so group offsets count in that Morse
    // text and not in the letters typed. For the lower box the two are the same text.
    return boxName == u"RTFText"_s ? keytalk::TextToMorse(units(text)) : units(text);
}

// Renders the expected samples with a sound object of its own. Tests compare the floats exactly,
// so the player has to pass on what the renderer makes without scaling or dropping anything.
std::vector<float> reference(const std::u16string& morseText, const SoundSettings& settings, std::size_t count) {
    keytalk::MorseSound sound(morseText, settings, kSampleRate);
    std::vector<float> samples(count);
    // render() returns how many samples it made. A sound shorter than `count` therefore gives a
    // shorter vector, just as pull() stops early at the end of a sound.
    samples.resize(sound.render(samples));
    return samples;
}

// The middle of the first tone of the group that starts at `offset`, in
// samples, worked out from the tone sequence rather than the marks.
std::uint64_t middleOfGroup(const std::u16string& morseText, std::size_t offset,
                            const SoundSettings& settings = SoundSettings()) {
    // Has to use the same speeds as the sound being played, or the position found falls in another
    // group. The default argument fits a window whose settings were not changed.
    keytalk::ToneSequence tones(morseText, keytalk::timingFor(settings.wpm, settings.effectiveWpm));
    double elapsed = 0;
    while (const std::optional<keytalk::SoundElement> element = tones.next()) {
        // An element inside a group may be silent, so `keyed` is asked for as well. The first
        // match is the group's first tone. If 0.36 s have passed and the tone lasts 0.18 s, the
        // result is (0.36 + 0.09) * 8000 = 3600.
        if (element->keyed && element->group && element->group->offset == offset) {
            return static_cast<std::uint64_t>(std::llround((elapsed + element->seconds / 2) * kSampleRate));
        }
        // Tones and gaps both take time, so each element passed over is added.
        elapsed += element->seconds;
    }
    // An offset where no group starts is a mistake in the test itself. qFatal ends the program,
    // which is why nothing is returned here.
    qFatal("no group at offset %zu", offset);
}

// The end of the group at `offset` plus half the gap after it.
std::uint64_t gapAfterGroup(const std::u16string& morseText, std::size_t offset) {
    // Fixed at 20 words per minute for both speeds, so the result holds only for sounds played
    // with the default settings.
    keytalk::ToneSequence tones(morseText, keytalk::timingFor(20, 20));
    double elapsed = 0;
    bool inGroup = false;
    while (const std::optional<keytalk::SoundElement> element = tones.next()) {
        // Gaps between the tones of one group still carry that group; the gap after it carries
        // none. The first element without a group right after the wanted one is therefore the gap
        // looked for.
        if (inGroup && !element->group) {
            return static_cast<std::uint64_t>(std::llround((elapsed + element->seconds / 2) * kSampleRate));
        }
        // Updated only after the check above, which needs to know about the element before this
        // one. Done earlier, it would already be false when the gap arrives.
        inGroup = element->group && element->group->offset == offset;
        elapsed += element->seconds;
    }
    qFatal("no gap after the group at offset %zu", offset);
}

// Relative luminance as WCAG defines it: each channel is made linear first, then weighted by how
// bright the eye sees it. The weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor& colour) {
    auto linear = [](double channel) {
        // Very dark channel values lie on a straight line, the others on a power curve.
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// The WCAG contrast ratio. The lighter colour is always put on top, so the order of the arguments
// does not matter: black and white give 1.05 / 0.05 = 21, two equal colours give 1.
double contrast(const QColor& a, const QColor& b) {
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

// A range of character positions in a box, `to` being one past the last character. The default, -1
// to -1, stands for no highlight, so tests compare with Highlight() to say that nothing is marked.
struct Highlight {
    int from = -1;
    int to = -1;

    // QCOMPARE needs this to compare two ranges.
    friend bool operator==(const Highlight&, const Highlight&) = default;
};

}  // namespace

namespace QTest {
// Lets a failing QCOMPARE print the ranges, for example "6..9", or "-1..-1" for none. It has to be
// declared before the first comparison of highlights.
template <>
char* toString(const Highlight& highlight) {
    // Qt Test frees the returned text with delete[], so it has to be a heap copy and not a pointer
    // into the temporary byte array.
    return qstrdup(QByteArray::number(highlight.from) + ".." + QByteArray::number(highlight.to));
}
}  // namespace QTest

// Each data row gets a new window with a fake output through init() and loses both in cleanup(). A
// typical test fills a box, presses F5, moves the device with pull() or hear(), then checks the
// samples, the highlight, the caption or the message. Qt Test finds the rows of a test by its name
// with _data added.
class SoundWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void contextMenu_hasEditingEntriesThenTheThreeSoundEntries_data();
    void contextMenu_hasEditingEntriesThenTheThreeSoundEntries();
    void contextMenu_playPlaysItsOwnBox_data();
    void contextMenu_playPlaysItsOwnBox();
    void shortcuts_playTheFocusedBoxAndStopFromEither_data();
    void shortcuts_playTheFocusedBoxAndStopFromEither();
    void keys_editingInputMethodEnterAndEscapeNeitherPlayNorStop_data();
    void keys_editingInputMethodEnterAndEscapeNeitherPlayNorStop();

    void highlight_followsTheGroupHeardWithoutAnUndoStep_data();
    void highlight_followsTheGroupHeardWithoutAnUndoStep();
    void highlight_hasColoursOfItsOwnThatReadOnBothBoxesInAnyTheme_data();
    void highlight_hasColoursOfItsOwnThatReadOnBothBoxesInAnyTheme();
    void edit_whilePlayingRemovesHighlightButNotTheSound();
    void convertAsYouType_updatingThePlayingBoxRemovesHighlightButNotTheSound_data();
    void convertAsYouType_updatingThePlayingBoxRemovesHighlightButNotTheSound();
    void state_captionSaysPlayingAndStopIsOfferedOnlyMeanwhile();
    void state_captionJoinsTheMarkOfATextTooLongToConvertAsYouType();
    void play_againOrTheOtherBoxStartsAnew();
    void play_endsWhenTheDeviceStopsCountingJustShortOfTheEnd();

    void play_nothingToSoundSaysSo_data();
    void play_nothingToSoundSaysSo();
    void play_upperBoxOverTheLimitWarnsAndLeavesLowerBoxAlone();
    void play_deviceThatWillNotOpenWarnsAndWindowGoesOn_data();
    void play_deviceThatWillNotOpenWarnsAndWindowGoesOn();
    void output_failingWhilePlayingStopsWithAWarning();
    void output_thatStopsCountingMidSoundStopsWithAWarning();

    void settings_startAtDefaultsAndKeepFarnsworthWithinSpeed();
    void settings_applyFromTheNextPlayAndCancelKeepsThem();

    void quit_whilePlayingSilencesAndExitsWithStatusZero_data();
    void quit_whilePlayingSilencesAndExitsWithStatusZero();

private:
    [[nodiscard]] QTextEdit* box(const QString& name) const;
    [[nodiscard]] QAction* action(const QString& name) const;
    void focus(QTextEdit* target);
    // Returns the message boxes that came up, so an empty list means the key was handled without a
    // word to the user.
    QList<ShownMessage> press(QWidget* target, QKeyCombination key);
    // Reads up to `count` samples, fewer if the sound ends first, and appends them to
    // sound_.pulled.
    void pull(std::size_t count);
    // Moves the heard position to `sample`, after pulling enough for a device that is a buffer
    // ahead.
    void hear(std::uint64_t sample);
    [[nodiscard]] Highlight highlight(const QString& boxName) const;
    // Opens the dialog on this test's window and runs the given steps in it. The steps themselves
    // say whether it is accepted or rejected.
    void inSettingsDialog(const std::function<void(QDialog&)>& steps) const {
        keytalk::test::inSettingsDialog(*window_, steps);
    }

    // Declared before window_, so it is destroyed after it; the output inside the window refers to
    // it until the end.
    FakeSoundOutput::State sound_;
    // Not owned: it points into window_ and is good only while that exists. Tests use it to send
    // the output's failed() signal.
    FakeSoundOutput* output_ = nullptr;
    // Optional so that each row can make a new one before its window and drop it afterwards.
    std::optional<keytalk::test::OwnSettings> settings_;
    std::unique_ptr<MainWindow> window_;
};

void SoundWindowTest::init() {
    // Made before the window, and in cleanup() released after it, so it is in place for the whole
    // life of the window.
    settings_.emplace();
    // Assigned over in place. This puts back every default, including heardSetByTest, which
    // start() leaves alone.
    sound_ = FakeSoundOutput::State();
    auto output = std::make_unique<FakeSoundOutput>(sound_);
    // Taken before the move below, after which `output` is empty.
    output_ = output.get();
    window_ = std::make_unique<MainWindow>(nullptr, std::move(output));
    window_->show();
    // A failure here or below makes Qt Test skip the test function. Without a shown and active
    // window, focus and shortcuts would not work, and the tests would fail for reasons of their
    // own.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void SoundWindowTest::cleanup() {
    // The window goes first, because destroying it destroys the output, which still refers to
    // sound_.
    window_.reset();
    output_ = nullptr;
    settings_.reset();
}

QTextEdit* SoundWindowTest::box(const QString& name) const { return findBox(*window_, name); }

QAction* SoundWindowTest::action(const QString& name) const { return findAction(*window_, name); }

// Waits until the focus has really moved. A failure in here marks the test as failed but returns
// only from this helper, so the caller runs on.
void SoundWindowTest::focus(QTextEdit* target) {
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
}

// Presses a key like a user, shortcuts included, and closes whatever modal
// box it opens.
QList<ShownMessage> SoundWindowTest::press(QWidget* target, QKeyCombination key) {
    // Shortcuts reach only the active window, which it is again only a
    // moment after a message box closes.
    window_->activateWindow();
    // QVERIFY cannot be used here, since it returns without a value and this method has to return
    // a list. The warning explains the failures that are likely to follow.
    if (!QTest::qWaitForWindowActive(window_.get())) {
        qWarning("the window did not become active");
    }
    // In place before the key is sent, because a modal box can hold keyClick() in its own event
    // loop until something closes it.
    ModalBoxCloser closer;
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
    // Gives work that the key only queued a chance to run before the list is read.
    QCoreApplication::processEvents();
    return closer.shown();
}

// As a device does: a little at a time.
void SoundWindowTest::pull(std::size_t count) {
    // Something must be playing. If not, this fails the test and returns without pulling, and the
    // caller goes on.
    QVERIFY(sound_.source != nullptr);
    // 100 samples are 12.5 ms, so the player is read in many small steps and has to keep its place
    // between them.
    std::vector<float> block(100);
    while (count > 0) {
        // Asking for 250 samples gives reads of 100, 100 and 50.
        const std::size_t wanted = std::min(count, block.size());
        const std::size_t got = sound_.source->read(std::span(block).first(wanted));
        // Only the first `got` samples are new; what follows in the block is left over from an
        // earlier read.
        sound_.pulled.insert(sound_.pulled.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
        count -= wanted;
        // A short read means the sound has ended, so asking again would bring nothing.
        if (got < wanted) {
            return;
        }
    }
}

// The device has let `sample` samples through, and holds some more.
void SoundWindowTest::hear(std::uint64_t sample) {
    // Pulls only what is lacking. With 1000 samples pulled, hear(1200) needs 1200 + 800 = 2000 and
    // so pulls 1000 more. Near the end the pull simply stops early.
    if (sound_.pulled.size() < sample + kDeviceBuffer) {
        pull(sample + kDeviceBuffer - sound_.pulled.size());
    }
    // Set after the pull, so that the heard count does not run ahead of the samples read.
    sound_.heard = sample;
    // From now on the count stands still until the next hear(). A test that then waits too long
    // will see the player take the device for stalled.
    sound_.heardSetByTest = true;
}

// Reads the mark from the box's extra selections, which lie over the text without being part of
// the document.
Highlight SoundWindowTest::highlight(const QString& boxName) const {
    const QList<QTextEdit::ExtraSelection> selections = box(boxName)->extraSelections();
    if (selections.isEmpty()) {
        return {};
    }
    // Returning one of several marks would hide the others, so more than one ends the test
    // program.
    if (selections.size() != 1) {
        qFatal("%lld highlights", static_cast<long long>(selections.size()));
    }
    return {selections[0].cursor.selectionStart(), selections[0].cursor.selectionEnd()};
}

void SoundWindowTest::contextMenu_hasEditingEntriesThenTheThreeSoundEntries_data() {
    QTest::addColumn<QString>("boxName");
    QTest::newRow("upper box") << "RTFText";
    QTest::newRow("lower box") << "RTFMorse";
}

void SoundWindowTest::contextMenu_hasEditingEntriesThenTheThreeSoundEntries() {
    QFETCH(QString, boxName);

    QMenu* menu = openContextMenu(*box(boxName));
    QVERIFY(menu != nullptr);
    QStringList names;
    QList<QAction*> sound;
    for (QAction* entry : menu->actions()) {
        names.append(entry->objectName());
        // Saving, reading and listening have tests of their own.
        const QString name = entry->objectName();
        // Matching just the start of the play entry's name lets the same loop serve both boxes.
        if (name.startsWith(u"mnuPlay"_s) || name == u"mnuStopSound"_s || name == u"mnuSoundSettings"_s) {
            sound.append(entry);
        }
    }
    menu->close();

    // These are the object names Qt gives the entries of a text box's standard menu. They do not
    // depend on the language the entries are shown in.
    for (const char* editing : {"edit-undo", "edit-cut", "edit-copy", "edit-paste", "select-all"}) {
        QVERIFY2(names.contains(QString::fromLatin1(editing)), qPrintable(names.join(u' ')));
    }
    // Checked before the entries are used by index below.
    QCOMPARE(sound.size(), 3);
    // A missing name would give -1 and pass this comparison; the loop above has already made sure
    // that "select-all" is there.
    QVERIFY(names.indexOf(u"select-all"_s) < names.indexOf(sound[0]->objectName()));
    // An entry's text holds its shortcut after a tab, as Qt's own entries'
    // do, so that a screen reader speaks it.
    QCOMPARE(sound[0]->text(), u"Play Morse Sound\tF5"_s);
    QCOMPARE(sound[1]->text(), u"Stop Sound\tShift+F5"_s);
    QCOMPARE(sound[2]->text(), u"Sound Settings…"_s);
    // The shortcuts are shown beside their entries.
    QCOMPARE(sound[0]->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(sound[1]->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F5));
    QVERIFY(sound[0]->isShortcutVisibleInContextMenu());
    QVERIFY(sound[1]->isShortcutVisibleInContextMenu());
}

void SoundWindowTest::contextMenu_playPlaysItsOwnBox_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("text");
    QTest::newRow("upper box sounds its text as Morse code") << "RTFText"
                                                             << "paris";
    // morse() puts three spaces after each group, so this is "-.-.   --.-   ".
    QTest::newRow("lower box sounds its Morse text") << "RTFMorse" << morse({"-.-.", "--.-"});
}

void SoundWindowTest::contextMenu_playPlaysItsOwnBox() {
    QFETCH(QString, boxName);
    QFETCH(QString, text);

    box(boxName)->setPlainText(text);
    const QString otherName = boxName == u"RTFText"_s ? u"RTFMorse"_s : u"RTFText"_s;
    // Kept to show that playing the upper box does not write the Morse code it makes into the
    // lower one.
    const QString other = readPlainText(*box(otherName));

    QMenu* menu = openContextMenu(*box(boxName));
    QVERIFY(menu != nullptr);
    QAction* play = nullptr;
    for (QAction* entry : menu->actions()) {
        if (entry->objectName().startsWith(u"mnuPlay"_s)) {
            play = entry;
        }
    }
    QVERIFY(play != nullptr);
    // Made before the entry is triggered, so that an unexpected message is closed and reported
    // instead of holding the test up.
    ModalBoxCloser closer;
    play->trigger();
    menu->close();

    QVERIFY(closer.shown().isEmpty());
    QCOMPARE(sound_.starts, 1);
    // 4000 samples are half a second, enough to tell one text from another.
    pull(4000);
    QCOMPARE(sound_.pulled, reference(soundedMorse(boxName, text), SoundSettings(), 4000));
    QCOMPARE(readPlainText(*box(otherName)), other);
    QCOMPARE(readPlainText(*box(boxName)), text);
}

// All four pairs of boxes, since Play depends on where the focus is and Stop must not.
void SoundWindowTest::shortcuts_playTheFocusedBoxAndStopFromEither_data() {
    QTest::addColumn<QString>("playName");
    QTest::addColumn<QString>("stopName");
    QTest::newRow("play upper, stop in upper") << "RTFText"
                                               << "RTFText";
    QTest::newRow("play upper, stop in lower") << "RTFText"
                                               << "RTFMorse";
    QTest::newRow("play lower, stop in lower") << "RTFMorse"
                                               << "RTFMorse";
    QTest::newRow("play lower, stop in upper") << "RTFMorse"
                                               << "RTFText";
}

void SoundWindowTest::shortcuts_playTheFocusedBoxAndStopFromEither() {
    QFETCH(QString, playName);
    QFETCH(QString, stopName);

    box(u"RTFText"_s)->setPlainText(u"sos"_s);
    // Different from the Morse code of "sos", so the samples show which box was played.
    box(u"RTFMorse"_s)->setPlainText(morse({"-", "--"}));
    const QString text = readPlainText(*box(playName));

    focus(box(playName));
    QVERIFY(press(box(playName), Qt::Key_F5).isEmpty());
    QCOMPARE(sound_.starts, 1);
    pull(2000);
    // Both texts start with other tones, so a quarter of a second is enough to tell them apart.
    QCOMPARE(sound_.pulled, reference(soundedMorse(playName, text), SoundSettings(), 2000));

    focus(box(stopName));
    QVERIFY(press(box(stopName), Qt::SHIFT | Qt::Key_F5).isEmpty());
    QCOMPARE(sound_.source, nullptr);
    // Still one start: Shift+F5 was not also taken for F5, which would have started the sound
    // again.
    QCOMPARE(sound_.starts, 1);
    QCOMPARE(readPlainText(*box(u"RTFText"_s)), u"sos"_s);
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), morse({"-", "--"}));
}

void SoundWindowTest::keys_editingInputMethodEnterAndEscapeNeitherPlayNorStop_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QKeyCombination>("key");
    const std::initializer_list<std::pair<const char*, QKeyCombination>> keys{
        {"Return", Qt::Key_Return},
        {"Enter", Qt::Key_Enter},
        {"Escape", Qt::Key_Escape},
        {"Ctrl+Space", Qt::CTRL | Qt::Key_Space},
        {"Ctrl+A", Qt::CTRL | Qt::Key_A},
        {"Ctrl+C", Qt::CTRL | Qt::Key_C},
        {"Ctrl+Z", Qt::CTRL | Qt::Key_Z},
        {"Ctrl+Shift+Z", Qt::CTRL | Qt::SHIFT | Qt::Key_Z},
        {"Ctrl+Y", Qt::CTRL | Qt::Key_Y},
        {"Ctrl+Backspace", Qt::CTRL | Qt::Key_Backspace},
        {"Ctrl+Left", Qt::CTRL | Qt::Key_Left},
        {"Ctrl+End", Qt::CTRL | Qt::Key_End},
        {"Shift+Home", Qt::SHIFT | Qt::Key_Home},
        {"Ctrl+Insert", Qt::CTRL | Qt::Key_Insert},
        {"Shift+Insert", Qt::SHIFT | Qt::Key_Insert},
    };
    // Two boxes times fifteen keys makes thirty rows, named like "RTFText Ctrl+A".
    for (const char* name : {"RTFText", "RTFMorse"}) {
        for (const auto& [keyName, key] : keys) {
            QTest::addRow("%s %s", name, keyName) << name << key;
        }
    }
}

// Pressed while a sound plays: it goes on, and nothing new starts.
void SoundWindowTest::keys_editingInputMethodEnterAndEscapeNeitherPlayNorStop() {
    QFETCH(QString, boxName);
    QFETCH(QKeyCombination, key);

    // A single dot is enough, because the fake device counts just one sample per look until a test
    // sets the position. The sound is therefore still going when the key is pressed.
    box(boxName)->setPlainText(boxName == u"RTFText"_s ? u"e"_s : morse({"."}));
    // Something to paste: Qt cannot paste from a clipboard that never held
    // anything.
    QGuiApplication::clipboard()->setText(u"pasted"_s);
    focus(box(boxName));
    QVERIFY(press(box(boxName), Qt::Key_F5).isEmpty());
    QCOMPARE(sound_.starts, 1);

    // Sent to whatever has the focus, as a user's key would be, and not to the box by name.
    const QList<ShownMessage> shown = press(QApplication::focusWidget(), key);

    QVERIFY(shown.isEmpty());
    // Needed together with the next check: an unchanged count rules out a restart, and a source
    // still set rules out a stop.
    QCOMPARE(sound_.starts, 1);
    QVERIFY(sound_.source != nullptr);
}

void SoundWindowTest::highlight_followsTheGroupHeardWithoutAnUndoStep_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("text");
    // Per group of the sounded Morse text, in order: where it is in the
    // box's own text.
    QTest::addColumn<QList<Highlight>>("heard");

    // Three signs and three spaces per group put the groups at 0, 6 and 12.
    QTest::newRow("lower box: each group")
        << "RTFMorse" << morse({"...", "---", "..."}) << QList<Highlight>{{0, 3}, {6, 9}, {12, 15}};
    // The second group ends at 7, and four spaces follow, so the last one starts at 11.
    QTest::newRow("lower box: groups typed with single spaces and a word break")
        << "RTFMorse"
        << ".- -...    -.-." << QList<Highlight>{{0, 2}, {3, 7}, {11, 15}};
    // "x5" fills positions 3 and 4 but makes no sound, so the mark goes from the first group
    // straight to the one at 6.
    QTest::newRow("lower box: a group that is not a Morse group is skipped")
        << "RTFMorse"
        << ".- x5 -" << QList<Highlight>{{0, 2}, {6, 7}};
    // The groups sound at offsets 0, 6 and 12 of the Morse text, but the marks have to fall on the
    // letters at 0, 1 and 2.
    QTest::newRow("upper box: each character") << "RTFText"
                                               << "sos" << QList<Highlight>{{0, 1}, {1, 2}, {2, 3}};
    QTest::newRow("upper box: a space sounds no group") << "RTFText"
                                                        << "a b" << QList<Highlight>{{0, 1}, {2, 3}};
    // Only "e" at 1 and "t" at 4 make a sound. The "#", the no-break space and the line break
    // still count as positions in the box.
    QTest::newRow("upper box: characters without a group and line breaks")
        << "RTFText" << u"#e\u00a0\nt"_s << QList<Highlight>{{1, 2}, {4, 5}};
    QTest::newRow("upper box: six-element groups") << "RTFText"
                                                   << ",?k" << QList<Highlight>{{0, 1}, {1, 2}, {2, 3}};
}

void SoundWindowTest::highlight_followsTheGroupHeardWithoutAnUndoStep() {
    QFETCH(QString, boxName);
    QFETCH(QString, text);
    QFETCH(QList<Highlight>, heard);

    QTextEdit* played = box(boxName);
    // setPlainText() clears the undo history, which is why a key is typed afterwards.
    played->setPlainText(text);
    // Typing of its own, so that there are undo steps to keep.
    played->moveCursor(QTextCursor::End);
    // The added space brings no new group, so the expected ranges stay right for both kinds of
    // box.
    QTest::keyClicks(played, u" "_s);
    const QString content = readPlainText(*played);
    // Taken before playing and compared at the very end: a highlight made by formatting the
    // document would add undo steps or change the modified flag.
    const int undoSteps = played->document()->availableUndoSteps();
    const bool modified = played->document()->isModified();
    const QString otherName = boxName == u"RTFText"_s ? u"RTFMorse"_s : u"RTFText"_s;

    focus(played);
    // Holds the position at 0 from the start, so the wait below shows that nothing is marked
    // before a sample has been heard.
    sound_.heardSetByTest = true;
    QVERIFY(press(played, Qt::Key_F5).isEmpty());
    QTest::qWait(50);
    QCOMPARE(highlight(boxName), Highlight());

    const std::u16string sounded = soundedMorse(boxName, content);
    std::vector<std::size_t> groupOffsets;
    keytalk::ToneSequence tones(sounded, keytalk::timingFor(20, 20));
    while (const std::optional<keytalk::SoundElement> element = tones.next()) {
        // The elements of one group follow each other with the same offset, so "..." with its
        // inner gaps adds 0 just once.
        if (element->group && (groupOffsets.empty() || groupOffsets.back() != element->group->offset)) {
            groupOffsets.push_back(element->group->offset);
        }
    }
    // One expected range per sounded group. This also keeps the index into `heard` within its
    // bounds in the loop below.
    QCOMPARE(groupOffsets.size(), std::size_t(heard.size()));

    // Each group is marked from its first tone until the next one starts:
    // the gap after it keeps it marked, and the last lasts to the end.
    const std::uint64_t total = keytalk::MorseSound(sounded, SoundSettings(), kSampleRate).totalSamples();
    // Two looks at each group: in its first tone, and then in the gap after it.
    for (std::size_t i = 0; i < groupOffsets.size(); ++i) {
        hear(middleOfGroup(sounded, groupOffsets[i]));
        QTRY_COMPARE(highlight(boxName), heard[qsizetype(i)]);
        // The last group has no group after it, so its second look is at the very last sample
        // before the end.
        hear(i + 1 < groupOffsets.size() ? gapAfterGroup(sounded, groupOffsets[i]) : total - 1);
        // A plain wait, because the highlight is already the expected one and QTRY_COMPARE would
        // pass before the player had looked at the new position.
        QTest::qWait(kSeveralFollowTicksMs);
        QCOMPARE(highlight(boxName), heard[qsizetype(i)]);
    }
    QCOMPARE(highlight(otherName), Highlight());

    // Heard to the end: the highlight goes and the sound has ended.
    hear(total);
    QTRY_COMPARE(highlight(boxName), Highlight());
    QTRY_COMPARE(sound_.source, nullptr);

    QCOMPARE(readPlainText(*played), content);
    // Playing must not add anything for Undo to take back.
    QCOMPARE(played->document()->availableUndoSteps(), undoSteps);
    QCOMPARE(played->document()->isModified(), modified);
}

void SoundWindowTest::highlight_hasColoursOfItsOwnThatReadOnBothBoxesInAnyTheme_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<bool>("dark");
    QTest::newRow("upper box, white") << "RTFText" << false;
    QTest::newRow("lower box, pale yellow") << "RTFMorse" << false;
    QTest::newRow("upper box under a dark theme") << "RTFText" << true;
    QTest::newRow("lower box under a dark theme") << "RTFMorse" << true;
}

// Text on it reads at the 4.5:1 that WCAG asks of text, and it stands out
// at 3:1 from the box around it, as WCAG asks of what is not text.
void SoundWindowTest::highlight_hasColoursOfItsOwnThatReadOnBothBoxesInAnyTheme() {
    QFETCH(QString, boxName);
    QFETCH(bool, dark);

    const QPalette light = QApplication::palette();
    // The palette belongs to the whole application. The guard puts it back even when a check
    // returns early, so that later tests do not run under the dark theme.
    const auto restore = qScopeGuard([&light] { QApplication::setPalette(light); });
    if (dark) {
        // Breeze Dark's colours, near Adwaita's and Fusion's dark ones.
        QPalette palette = light;
        palette.setColor(QPalette::Base, QColor(27, 30, 32));
        palette.setColor(QPalette::Window, QColor(32, 35, 38));
        palette.setColor(QPalette::Text, QColor(252, 252, 252));
        palette.setColor(QPalette::Highlight, QColor(61, 174, 233));
        palette.setColor(QPalette::HighlightedText, QColor(252, 252, 252));
        QApplication::setPalette(palette);
    }
    QTextEdit* played = box(boxName);
    // The lower box keeps its pale yellow in either theme; only the upper box follows the theme's
    // base colour.
    const QColor expectedBase = boxName == u"RTFMorse"_s ? QColor(255, 255, 192)
                                : dark                   ? QColor(27, 30, 32)
                                                         : QColor(Qt::white);
    // Waits until the box shows the palette meant for this row, since the contrast below is
    // measured against it.
    QTRY_COMPARE(played->palette().color(QPalette::Base), expectedBase);
    const QColor base = played->palette().color(QPalette::Base);

    played->setPlainText(boxName == u"RTFText"_s ? u"t"_s : morse({"-"}));
    focus(played);
    QVERIFY(press(played, Qt::Key_F5).isEmpty());
    hear(middleOfGroup(soundedMorse(boxName, readPlainText(*played)), 0));
    // Waits for the mark and also makes sure there is one to read by index below.
    QTRY_COMPARE(played->extraSelections().size(), 1);

    // Colours of its own, so the box's colours and the theme's do not
    // decide whether it can be read, and not a selection's.
    const QTextCharFormat format = played->extraSelections()[0].format;
    // Both colours have to be set by the format itself. An unset brush reads as black, so the
    // contrast could come out well by accident.
    QVERIFY(format.hasProperty(QTextFormat::BackgroundBrush));
    QVERIFY(format.hasProperty(QTextFormat::ForegroundBrush));
    const QColor background = format.background().color();
    const QColor text = format.foreground().color();
    QVERIFY(background != played->palette().color(QPalette::Highlight));
    // In the dark rows this compares with the selection colour of the palette from before the
    // change, which the check above does not cover.
    QVERIFY(background != light.color(QPalette::Highlight));
    QVERIFY2(contrast(text, background) >= 4.5, qPrintable(u"text %1:1"_s.arg(contrast(text, background))));
    QVERIFY2(contrast(background, base) >= 3, qPrintable(u"on the box %1:1"_s.arg(contrast(background, base))));
    // And on the other dark themes' bases.
    for (const QColor& otherDark : {QColor(45, 45, 45), QColor(53, 53, 53), QColor(30, 30, 30)}) {
        // Checked in every row, since the background is expected to stand out on these bases
        // whichever box it is on.
        QVERIFY2(contrast(background, otherDark) >= 3, qPrintable(otherDark.name()));
    }
}

void SoundWindowTest::edit_whilePlayingRemovesHighlightButNotTheSound() {
    QTextEdit* played = box(u"RTFMorse"_s);
    const QString original = morse({"...", "---", "..."});
    played->setPlainText(original);
    focus(played);
    QVERIFY(press(played, Qt::Key_F5).isEmpty());
    const std::u16string sounded = units(original);
    hear(middleOfGroup(sounded, 0));
    QTRY_COMPARE(highlight(u"RTFMorse"_s), Highlight({0, 3}));

    // A character typed at the start moves every later group by one, so offsets from the copied
    // text would mark the wrong characters from here on.
    played->moveCursor(QTextCursor::Start);
    QTest::keyClicks(played, u"-"_s);
    // Compared at once, without waiting: the mark has to go with the edit and not at the player's
    // next look.
    QCOMPARE(highlight(u"RTFMorse"_s), Highlight());

    // Later groups are not highlighted either, and what is heard is still
    // the text from before the edit.
    hear(middleOfGroup(sounded, 6));
    // Waits instead of using QTRY_COMPARE, which would pass at once because nothing is marked yet.
    QTest::qWait(100);
    QCOMPARE(highlight(u"RTFMorse"_s), Highlight());
    QVERIFY(sound_.source != nullptr);
    // hear() has pulled some samples already, so the two sides have the same length only because
    // the sound ends within 40000 samples, or five seconds. Both then hold the whole sound.
    pull(40000);
    QCOMPARE(sound_.pulled, reference(sounded, SoundSettings(), 40000));
}

void SoundWindowTest::convertAsYouType_updatingThePlayingBoxRemovesHighlightButNotTheSound_data() {
    QTest::addColumn<QString>("playedName");
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Highlight>("firstGroup");
    // The box typed in is not the one played; the played box changes only because it follows the
    // other. Its first group is "..." at 0 to 3 in the lower box and "s" at 0 to 1 in the upper.
    QTest::newRow("lower box plays, upper box typed in") << "RTFMorse"
                                                         << "RTFText"
                                                         << "e" << Highlight({0, 3});
    QTest::newRow("upper box plays, lower box typed in") << "RTFText"
                                                         << "RTFMorse"
                                                         << "." << Highlight({0, 1});
}

// The box that follows is edited as if by hand: its highlight goes, and the
// sound copied when Play was pressed plays on.
void SoundWindowTest::convertAsYouType_updatingThePlayingBoxRemovesHighlightButNotTheSound() {
    QFETCH(QString, playedName);
    QFETCH(QString, typedName);
    QFETCH(QString, typed);
    QFETCH(Highlight, firstGroup);

    box(u"RTFText"_s)->setPlainText(u"sos"_s);
    focus(box(u"RTFText"_s));
    // Turned on while the upper box has the focus; the next check shows the lower box filled from
    // "sos" straight away.
    action(u"mnuConvertAsYouType"_s)->trigger();
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), morse({"...", "---", "..."}));
    focus(box(playedName));
    QVERIFY(press(box(playedName), Qt::Key_F5).isEmpty());
    // Read before anything is typed, so it is the text the sound was made from.
    const std::u16string sounded = soundedMorse(playedName, readPlainText(*box(playedName)));
    hear(middleOfGroup(sounded, 0));
    QTRY_COMPARE(highlight(playedName), firstGroup);

    const QString before = readPlainText(*box(playedName));
    // Typing at the end leaves the marked group's own characters as they were. The highlight has
    // to go even so.
    box(typedName)->moveCursor(QTextCursor::End);
    focus(box(typedName));
    QTest::keyClicks(box(typedName), typed);
    // Without a change in the played box the next check would prove nothing about following.
    QVERIFY(readPlainText(*box(playedName)) != before);
    QCOMPARE(highlight(playedName), Highlight());

    // Both play "sos": its last group.
    hear(middleOfGroup(sounded, 12));
    QTest::qWait(100);
    QCOMPARE(highlight(playedName), Highlight());
    QVERIFY(sound_.source != nullptr);
    pull(40000);
    QCOMPARE(sound_.pulled, reference(sounded, SoundSettings(), 40000));
}

void SoundWindowTest::state_captionSaysPlayingAndStopIsOfferedOnlyMeanwhile() {
    // Taken while idle, so the two checks below also show that starting and stopping a sound moves
    // nothing in the window.
    const QList<QRect> layout = layoutOf(*window_);
    QAction* stop = action(u"mnuStopSound"_s);
    // A failing check returns only from the lambda: the test is marked as failed but its later
    // steps still run.
    const auto verifyIdle = [&] {
        QCOMPARE(window_->windowTitle(), kCaption);
        QVERIFY(!stop->isEnabled());
        QCOMPARE(layoutOf(*window_), layout);
    };
    const auto verifyPlaying = [&] {
        QCOMPARE(window_->windowTitle(), kCaption + u" — Playing"_s);
        QVERIFY(stop->isEnabled());
        QCOMPARE(layoutOf(*window_), layout);
    };
    verifyIdle();
    // Nothing to stop: its key does nothing, and its entry is greyed out.
    QTextEdit* lower = box(u"RTFMorse"_s);
    lower->setPlainText(morse({"-.-", "."}));
    focus(lower);
    // Stop with nothing playing is expected to bring up no message.
    QVERIFY(press(lower, Qt::SHIFT | Qt::Key_F5).isEmpty());
    QCOMPARE(readPlainText(*lower), morse({"-.-", "."}));
    QMenu* menu = openContextMenu(*lower);
    QVERIFY(menu != nullptr);
    // Looked up in the menu that was opened, so this is the state the user sees there.
    auto* entry = menu->findChild<QAction*>(u"mnuStopSound"_s);
    QVERIFY(entry != nullptr && !entry->isEnabled());
    menu->close();

    // Stopped by its key.
    QVERIFY(press(lower, Qt::Key_F5).isEmpty());
    verifyPlaying();
    menu = openContextMenu(*lower);
    QVERIFY(menu != nullptr);
    QVERIFY(menu->findChild<QAction*>(u"mnuStopSound"_s)->isEnabled());
    menu->close();
    QVERIFY(press(lower, Qt::SHIFT | Qt::Key_F5).isEmpty());
    QCOMPARE(sound_.source, nullptr);
    verifyIdle();

    // Heard to the end.
    QVERIFY(press(lower, Qt::Key_F5).isEmpty());
    verifyPlaying();
    hear(keytalk::MorseSound(units(readPlainText(*lower)), SoundSettings(), kSampleRate).totalSamples());
    QTRY_COMPARE(sound_.source, nullptr);
    verifyIdle();

    // Ended by a failing device: the caption is back before the warning.
    QVERIFY(press(lower, Qt::Key_F5).isEmpty());
    verifyPlaying();
    ModalBoxCloser closer;
    // Cleared by hand, as an output that has failed pulls no more.
    sound_.source = nullptr;
    emit output_->failed(u"The sound device went away."_s);
    // Runs straight after the signal, before the event loop turns again. The wait for the box
    // comes after it, which fixes the order: caption first, then the warning.
    verifyIdle();
    QTRY_COMPARE(closer.shown().size(), 1);
}

// One caption, whatever marks it: the mark in front, the sound behind.
void SoundWindowTest::state_captionJoinsTheMarkOfATextTooLongToConvertAsYouType() {
    const QString mark = u"Too long to convert as you type — "_s;
    QTextEdit* upper = box(u"RTFText"_s);
    QTextEdit* lower = box(u"RTFMorse"_s);
    // One character over the limit of 32,767, so that a single Backspace below brings it back
    // within.
    upper->setPlainText(u"e"_s.repeated(32768));
    lower->setPlainText(morse({"."}));
    focus(upper);
    // The mode can be turned on with a text that is too long: no message comes up, only the mark
    // in the caption.
    QVERIFY(press(upper, Qt::Key_F7).isEmpty());
    QCOMPARE(window_->windowTitle(), mark + kCaption);

    focus(lower);
    // The upper box would be refused at this length, so the lower one supplies the sound.
    QVERIFY(press(lower, Qt::Key_F5).isEmpty());
    QCOMPARE(window_->windowTitle(), mark + kCaption + u" — Playing"_s);

    // Short enough again while it plays, then stopped.
    focus(upper);
    upper->moveCursor(QTextCursor::End);
    // Leaves 32,767 characters: the mark goes while the sound plays on.
    QTest::keyClick(upper, Qt::Key_Backspace);
    QCOMPARE(window_->windowTitle(), kCaption + u" — Playing"_s);
    QVERIFY(press(upper, Qt::SHIFT | Qt::Key_F5).isEmpty());
    QCOMPARE(window_->windowTitle(), kCaption);
}

void SoundWindowTest::play_againOrTheOtherBoxStartsAnew() {
    box(u"RTFMorse"_s)->setPlainText(morse({"-", "-"}));
    box(u"RTFText"_s)->setPlainText(u"ee"_s);
    focus(box(u"RTFMorse"_s));
    QVERIFY(press(box(u"RTFMorse"_s), Qt::Key_F5).isEmpty());
    // Each "-" is followed by three spaces, so the second group starts at 4.
    hear(middleOfGroup(u"-   -   ", 4));
    QTRY_COMPARE(highlight(u"RTFMorse"_s), Highlight({4, 5}));

    // The same box again: from the start.
    QVERIFY(press(box(u"RTFMorse"_s), Qt::Key_F5).isEmpty());
    // A second F5 starts the sound again; it does not stop or pause it.
    QCOMPARE(sound_.starts, 2);
    // start() put the heard count back to 0 and the test still holds it there, so no group of the
    // new sound can be marked yet.
    QCOMPARE(highlight(u"RTFMorse"_s), Highlight());
    pull(1000);
    QCOMPARE(sound_.pulled, reference(u"-   -   ", SoundSettings(), 1000));

    // The other box: its sound replaces this one, highlight included.
    hear(middleOfGroup(u"-   -   ", 0));
    QTRY_COMPARE(highlight(u"RTFMorse"_s), Highlight({0, 1}));
    focus(box(u"RTFText"_s));
    QVERIFY(press(box(u"RTFText"_s), Qt::Key_F5).isEmpty());
    QCOMPARE(sound_.starts, 3);
    QCOMPARE(highlight(u"RTFMorse"_s), Highlight());
    // This gives ".   .   ", where offset 4 is the second "e", at 1 to 2 in the box.
    const std::u16string text = keytalk::TextToMorse(u"ee");
    hear(middleOfGroup(text, 4));
    QTRY_COMPARE(highlight(u"RTFText"_s), Highlight({1, 2}));
    QCOMPARE(highlight(u"RTFMorse"_s), Highlight());
}

// Some devices never count the last few samples as heard.
void SoundWindowTest::play_endsWhenTheDeviceStopsCountingJustShortOfTheEnd() {
    box(u"RTFMorse"_s)->setPlainText(morse({".-"}));
    focus(box(u"RTFMorse"_s));
    QVERIFY(press(box(u"RTFMorse"_s), Qt::Key_F5).isEmpty());
    const std::uint64_t total = keytalk::MorseSound(u".-   ", SoundSettings(), kSampleRate).totalSamples();
    // Asks for more than is left, so the whole sound has been pulled while the count stays one
    // sample short of the end.
    hear(total - 1);
    QTRY_COMPARE(highlight(u"RTFMorse"_s), Highlight({0, 2}));
    // The test does nothing more, so the player has to end the sound by itself. A count that stops
    // in mid-sound brings a warning instead.
    QTRY_COMPARE(sound_.source, nullptr);
    QCOMPARE(highlight(u"RTFMorse"_s), Highlight());
}

void SoundWindowTest::play_nothingToSoundSaysSo_data() { keytalk::test::addNothingToSoundRows(); }

void SoundWindowTest::play_nothingToSoundSaysSo() {
    QFETCH(QString, boxName);
    QFETCH(QString, text);

    // A null text means that the box keeps what the window put there at the start; an empty one is
    // set like any other.
    if (!text.isNull()) {
        box(boxName)->setPlainText(text);
    }
    focus(box(boxName));
    const QList<ShownMessage> shown = press(box(boxName), Qt::Key_F5);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, u"Keytalk"_s);
    QCOMPARE(shown[0].text, u"There is no Morse code to play."_s);
    QVERIFY(shown[0].modal);
    // The output must not have been started at all, not even for a moment.
    QCOMPARE(sound_.starts, 0);
}

void SoundWindowTest::play_upperBoxOverTheLimitWarnsAndLeavesLowerBoxAlone() {
    box(u"RTFText"_s)->setPlainText(QString(32768, u'e'));
    focus(box(u"RTFText"_s));
    const QList<ShownMessage> shown = press(box(u"RTFText"_s), Qt::Key_F5);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    // The message has to name both the length of the text and the limit, with a comma for the
    // thousands.
    for (const QString& said : {u"32,768"_s, u"32,767"_s}) {
        QVERIFY2(shown[0].text.contains(said), qPrintable(shown[0].text));
    }
    QCOMPARE(sound_.starts, 0);
    // The text the lower box has from the start: a refused Play must not convert into it.
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), u"Morse Code\n"_s);

    // At the limit it plays.
    box(u"RTFText"_s)->setPlainText(QString(32767, u'e'));
    QVERIFY(press(box(u"RTFText"_s), Qt::Key_F5).isEmpty());
    QCOMPARE(sound_.starts, 1);
}

// The output's own words, or for an error of no kind the window knows a
// sentence around what it says.
void SoundWindowTest::play_deviceThatWillNotOpenWarnsAndWindowGoesOn_data() {
    QTest::addColumn<int>("opening");
    QTest::addColumn<QString>("message");
    // The enum value travels as an int and is turned back into an Opening in the test.
    QTest::newRow("no sound device") << int(FakeSoundOutput::Opening::NoDevice)
                                     << u"There is no sound device in this test."_s;
    QTest::newRow("an error of no kind the window knows")
        << int(FakeSoundOutput::Opening::ForeignError)
        << u"The command could not be completed (the device is busy in this test)."_s;
}

void SoundWindowTest::play_deviceThatWillNotOpenWarnsAndWindowGoesOn() {
    QFETCH(int, opening);
    QFETCH(QString, message);

    // Set after the window has been built, which works because the output reads the shared state
    // when it is opened.
    sound_.opening = FakeSoundOutput::Opening(opening);
    box(u"RTFText"_s)->setPlainText(u"sos"_s);
    focus(box(u"RTFText"_s));
    const QList<ShownMessage> shown = press(box(u"RTFText"_s), Qt::Key_F5);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    QCOMPARE(shown[0].title, u"Keytalk"_s);
    QCOMPARE(shown[0].text, message);
    // open() threw, so start() must not have been called.
    QCOMPARE(sound_.starts, 0);

    ModalBoxCloser closer;
    // Converting still works after the failure, without another message.
    QTest::mouseClick(window_->findChild<QPushButton*>(u"cmdText2Morse"_s), Qt::LeftButton);
    QVERIFY(closer.shown().isEmpty());
    QCOMPARE(readPlainText(*box(u"RTFMorse"_s)), morse({"...", "---", "..."}));
}

void SoundWindowTest::output_failingWhilePlayingStopsWithAWarning() {
    box(u"RTFMorse"_s)->setPlainText(morse({"---"}));
    focus(box(u"RTFMorse"_s));
    QVERIFY(press(box(u"RTFMorse"_s), Qt::Key_F5).isEmpty());
    // Gets a group marked first, so that its removal after the failure can be seen.
    hear(middleOfGroup(u"---   ", 0));
    QTRY_COMPARE(highlight(u"RTFMorse"_s), Highlight({0, 3}));

    ModalBoxCloser closer;
    sound_.source = nullptr;  // a failed output pulls no more
    // The test sends the output's signal itself, with a text the window should show word for word.
    emit output_->failed(u"The sound device went away."_s);
    QTRY_COMPARE(closer.shown().size(), 1);
    QCOMPARE(closer.shown()[0].text, u"The sound device went away."_s);
    QCOMPARE(closer.shown()[0].icon, QMessageBox::Warning);
    QCOMPARE(highlight(u"RTFMorse"_s), Highlight());

    // Playing again works.
    QVERIFY(press(box(u"RTFMorse"_s), Qt::Key_F5).isEmpty());
    // The failure must not leave the player believing that it is still playing or unable to start
    // again.
    QCOMPARE(sound_.starts, 2);
    QVERIFY(sound_.source != nullptr);
}

// As when the sound server suspends the device, or its stream dies
// without a word.
void SoundWindowTest::output_thatStopsCountingMidSoundStopsWithAWarning() {
    box(u"RTFMorse"_s)->setPlainText(morse({"---", "---"}));
    focus(box(u"RTFMorse"_s));
    QVERIFY(press(box(u"RTFMorse"_s), Qt::Key_F5).isEmpty());
    // The last time the count moves. From here the device stands still in the middle of the first
    // of two groups.
    hear(middleOfGroup(u"---   ---   ", 0));

    ModalBoxCloser closer;
    // Given ten seconds, because the player first has to watch the count stand still for a while
    // before it gives up.
    QTRY_COMPARE_WITH_TIMEOUT(closer.shown().size(), 1, 10000);
    QCOMPARE(closer.shown()[0].icon, QMessageBox::Warning);
    QVERIFY2(closer.shown()[0].text.contains(u"sound stopped"_s), qPrintable(closer.shown()[0].text));
    // Nothing in the test clears this, so it shows that the player stopped the output itself.
    QCOMPARE(sound_.source, nullptr);
    QCOMPARE(highlight(u"RTFMorse"_s), Highlight());
}

void SoundWindowTest::settings_startAtDefaultsAndKeepFarnsworthWithinSpeed() {
    inSettingsDialog([](QDialog& dialog) {
        auto* speed = dialog.findChild<QSpinBox*>(u"speed"_s);
        auto* effective = dialog.findChild<QSpinBox*>(u"effectiveSpeed"_s);
        auto* tone = dialog.findChild<QSpinBox*>(u"tone"_s);
        auto* volume = dialog.findChild<QSpinBox*>(u"volume"_s);
        QVERIFY(speed && effective && tone && volume);
        QCOMPARE(dialog.windowTitle(), u"Sound Settings"_s);
        QCOMPARE(speed->value(), 20);
        QCOMPARE(effective->value(), 20);
        QCOMPARE(tone->value(), 700);
        QCOMPARE(volume->value(), 80);
        QCOMPARE(std::pair(speed->minimum(), speed->maximum()), std::pair(5, 60));
        // The upper end is the current speed of 20, not the 60 that the speed box allows.
        QCOMPARE(std::pair(effective->minimum(), effective->maximum()), std::pair(5, 20));
        QCOMPARE(std::pair(tone->minimum(), tone->maximum()), std::pair(300, 1200));
        QCOMPARE(std::pair(volume->minimum(), volume->maximum()), std::pair(0, 100));

        // Standard timing follows the speed, up and down.
        speed->setValue(30);
        // The two speeds were equal before the change, so the effective one goes along.
        QCOMPARE(effective->value(), 30);
        speed->setValue(12);
        QCOMPARE(effective->value(), 12);
        // Farnsworth timing stays where it is, and never passes the speed.
        effective->setValue(8);
        speed->setValue(25);
        // Below the speed it stays as chosen; only its upper end moves, to 25.
        QCOMPARE(effective->value(), 8);
        QCOMPARE(effective->maximum(), 25);
        speed->setValue(6);
        // The speed fell below 8, so the effective speed is pushed down to 6 with it.
        QCOMPARE(effective->value(), 6);
        // A spin box cuts a value to its range, and the range now ends at 6.
        effective->setValue(60);
        QCOMPARE(effective->value(), 6);
    });
}

void SoundWindowTest::settings_applyFromTheNextPlayAndCancelKeepsThem() {
    const QString text = morse({"-.-", ".-.."});
    box(u"RTFMorse"_s)->setPlainText(text);
    focus(box(u"RTFMorse"_s));
    QVERIFY(press(box(u"RTFMorse"_s), Qt::Key_F5).isEmpty());

    inSettingsDialog([](QDialog& dialog) {
        // Takes the effective speed along to 30, since both stood at 20; the next line then sets
        // it apart at 12.
        dialog.findChild<QSpinBox*>(u"speed"_s)->setValue(30);
        dialog.findChild<QSpinBox*>(u"effectiveSpeed"_s)->setValue(12);
        dialog.findChild<QSpinBox*>(u"tone"_s)->setValue(440);
        dialog.findChild<QSpinBox*>(u"volume"_s)->setValue(35);
        dialog.accept();
    });
    // The sound already playing keeps its settings.
    pull(3000);
    // Compared with the defaults, although the dialog has already been accepted.
    QCOMPARE(sound_.pulled, reference(units(text), SoundSettings(), 3000));

    SoundSettings chosen;
    chosen.wpm = 30;
    chosen.effectiveWpm = 12;
    chosen.toneHz = 440;
    // The dialog counts volume in percent, the settings as a fraction: 35 becomes 0.35.
    chosen.volume = 0.35;
    focus(box(u"RTFMorse"_s));
    QVERIFY(press(box(u"RTFMorse"_s), Qt::Key_F5).isEmpty());
    pull(20000);
    QCOMPARE(sound_.pulled, reference(units(text), chosen, 20000));

    // Cancel changes nothing, and the dialog opens with what was chosen.
    inSettingsDialog([](QDialog& dialog) {
        QCOMPARE(dialog.findChild<QSpinBox*>(u"speed"_s)->value(), 30);
        QCOMPARE(dialog.findChild<QSpinBox*>(u"effectiveSpeed"_s)->value(), 12);
        dialog.findChild<QSpinBox*>(u"speed"_s)->setValue(50);
        // Drops the 50 just entered, so the next Play must still sound like `chosen`.
        dialog.reject();
    });
    QVERIFY(press(box(u"RTFMorse"_s), Qt::Key_F5).isEmpty());
    pull(20000);
    QCOMPARE(sound_.pulled, reference(units(text), chosen, 20000));
}

void SoundWindowTest::quit_whilePlayingSilencesAndExitsWithStatusZero_data() {
    QTest::addColumn<bool>("byQuit");
    QTest::newRow("Quit") << true;
    QTest::newRow("window closed") << false;
}

// Quit silences at once; closing the window, as the program ends and before
// the window is destroyed.
void SoundWindowTest::quit_whilePlayingSilencesAndExitsWithStatusZero() {
    QFETCH(bool, byQuit);

    box(u"RTFText"_s)->setPlainText(u"paris paris"_s);
    focus(box(u"RTFText"_s));
    QVERIFY(press(box(u"RTFText"_s), Qt::Key_F5).isEmpty());
    QVERIFY(sound_.source != nullptr);

    bool silentAtOnce = false;
    // Runs only once the event loop started below is turning. Quitting before that would have no
    // loop to end.
    QTimer::singleShot(0, this, [&] {
        if (byQuit) {
            QTest::mouseClick(window_->findChild<QPushButton*>(u"cmdQuit"_s), Qt::LeftButton);
        } else {
            window_->close();
        }
        // Read right after the click or the close, before the loop can do anything else.
        silentAtOnce = sound_.source == nullptr;
    });

    const int status = execUntilExit();

    QCOMPARE(status, 0);
    // When the window is closed, the silence may come a little later, as the program ends, so only
    // Quit is held to this.
    if (byQuit) {
        QVERIFY(silentAtOnce);
    }
    // The window still exists, so the silence checked next did not come from its destructor.
    QVERIFY(window_ != nullptr);
    QCOMPARE(sound_.source, nullptr);
}

// Makes the QApplication that the widgets need, then runs the private slots above as tests.
QTEST_MAIN(SoundWindowTest)
#include "sound_window_test.moc"
