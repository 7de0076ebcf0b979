#include "ui/main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPoint>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QStringView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "keytalk/version.h"
#include "morse/morse_codec.h"
#include "ui/accessibility.h"
#include "ui/convert_as_you_type.h"
#include "ui/keyboard_access.h"
#include "ui/messages.h"
#include "ui/morse_listener.h"
#include "ui/plain_text.h"
#include "ui/sound_file_commands.h"
#include "ui/sound_file_drop.h"
#include "ui/sound_player.h"
#include "ui/sound_settings_dialog.h"
#include "ui/window_layout.h"

namespace keytalk {

namespace {

// Everything a command does to one box becomes a single undo step, also
// when the command ends early by an exception.
class UndoStep {
public:
    explicit UndoStep(QTextEdit& box) : cursor_(box.document()) { cursor_.beginEditBlock(); }
    ~UndoStep() { cursor_.endEditBlock(); }
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;

private:
    QTextCursor cursor_;
};

std::u16string_view units(const QString& text) {
    return {QStringView(text).utf16(), static_cast<std::size_t>(text.size())};
}

// F-keys, because QTextEdit and input methods leave them alone; Shift
// undoes what the bare key does, as in many players and debuggers.
const QKeySequence kPlayKey(Qt::Key_F5);
const QKeySequence kStopKey(Qt::SHIFT | Qt::Key_F5);
// The keys most programs give Save As and Open, which QTextEdit leaves
// alone; spelt out, as Qt knows no Save As key on Windows or a bare X11.
const QKeySequence kSaveSoundKey(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
const QKeySequence kReadSoundKey(Qt::CTRL | Qt::Key_O);

QAction* makeAction(const char* name, const QString& text) {
    auto* action = new QAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcutVisibleInContextMenu(true);
    return action;
}

// A name for the file that the sound of `morse` is saved to: its first
// words as "Text <- Morse" reads them, in lower case and joined by hyphens
// ("cq-de-keytalk"), or "morse" when it spells none.
QString suggestedFileName(std::u16string_view morse) {
    constexpr int kMostWords = 3;
    constexpr qsizetype kLongest = 32;
    // The first words lie near the start; cut at a space, so that no group
    // is cut short, and far below the conversion's limit.
    constexpr std::size_t kRead = 400;
    std::u16string_view start = morse;
    if (start.size() > kRead) {
        const std::size_t space = start.substr(0, kRead).rfind(u' ');
        start = start.substr(0, space == std::u16string_view::npos ? 0 : space);
    }
    const QString text = QString::fromStdU16String(MorseToText(start)).toLower();
    QString name;
    int words = 0;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        QString kept;
        for (const QChar character : word) {
            if (character.isLetterOrNumber()) {
                kept += character;
            }
        }
        if (kept.isEmpty()) {
            continue;
        }
        if (!name.isEmpty() && name.size() + 1 + kept.size() > kLongest) {
            break;
        }
        name += (name.isEmpty() ? QString() : QStringLiteral("-")) + kept.left(kLongest);
        if (++words == kMostWords) {
            break;
        }
    }
    return name.isEmpty() ? QStringLiteral("morse") : name;
}

}  // namespace

// The members are declared, and so created, in the window's creation order.
MainWindow::MainWindow(std::unique_ptr<Clipboard> clipboard, std::unique_ptr<SoundOutput> soundOutput,
                       std::unique_ptr<SoundFileDialogs> soundFileDialogs, std::unique_ptr<SoundInput> soundInput,
                       MorseFileReader readMorseFile, QWidget* parent)
    : QWidget(parent),
      clipboard_(clipboard ? std::move(clipboard) : std::make_unique<SystemClipboard>()),
      Command1(makeButton(this, "Command1", tr("Copy Text to Clipboard"), twips(2160, 2400, 1815, 615))),
      Morse2Clipboard(makeButton(this, "Morse2Clipboard", tr("Copy Morse to Clipboard"), twips(120, 2400, 1935, 615))),
      cmdQuit(makeButton(this, "cmdQuit", tr("Quit"), twips(7440, 2400, 1095, 615))),
      cmdMorse2Text(makeButton(this, "cmdMorse2Text", tr("Text <- Morse"), twips(6000, 2400, 1335, 615))),
      cmdText2Morse(makeButton(this, "cmdText2Morse", tr("Text -> Morse"), twips(4560, 2400, 1335, 615))),
      RTFMorse(makeBox(this, "RTFMorse", tr("Morse Code"),
                       tr("Type Morse code (period and dash) here, type space to separate each character"),
                       twips(0, 3120, 8535, 2775))),
      RTFText(makeBox(this, "RTFText", tr("Normal text"), tr("Type Normal text here (you can also use copy and paste)"),
                      twips(0, 0, 8535, 2295))),
      mnuPlayText(makeAction("mnuPlayText", tr("Play Morse Sound"))),
      mnuPlayMorse(makeAction("mnuPlayMorse", tr("Play Morse Sound"))),
      mnuStopSound(makeAction("mnuStopSound", tr("Stop Sound"))),
      mnuSoundSettings(makeAction("mnuSoundSettings", tr("Sound Settings…"))),
      mnuSaveText(makeAction("mnuSaveText", tr("Save Morse Sound As…"))),
      mnuSaveMorse(makeAction("mnuSaveMorse", tr("Save Morse Sound As…"))),
      mnuReadSoundFile(makeAction("mnuReadSoundFile", tr("Read Morse from Sound File…"))),
      mnuListen(makeAction("mnuListen", tr("Listen for Morse"))),
      player_(std::make_unique<SoundPlayer>(soundOutput ? std::move(soundOutput) : makeSystemSoundOutput())),
      drop_(std::make_unique<SoundFileDrop>(*RTFMorse)),
      soundFiles_(std::make_unique<SoundFileCommands>(
          *this, soundFileDialogs ? std::move(soundFileDialogs) : makeSystemSoundFileDialogs(),
          std::move(readMorseFile))),
      listener_(std::make_unique<MorseListener>(soundInput ? std::move(soundInput) : makeSystemSoundInput())),
      heard_(*RTFMorse),
      convertAsYouType_(std::make_unique<ConvertAsYouType>(*this, *RTFText, *RTFMorse)),
      keyboard_(std::make_unique<KeyboardAccess>(
          std::initializer_list<QAbstractButton*>{cmdText2Morse, cmdMorse2Text, cmdQuit, Morse2Clipboard, Command1},
          std::initializer_list<QWidget*>{RTFText, RTFMorse})),
      announcer_(std::make_unique<Announcer>(*this)) {
    setObjectName(QStringLiteral("Form1"));
    // Screen readers get the program's name, and for each box what it is
    // for; the buttons are named by their captions.
    setAccessibleName(tr("Keytalk"));
    RTFText->setAccessibleName(tr("Normal text"));
    RTFText->setAccessibleDescription(RTFText->toolTip());
    RTFMorse->setAccessibleName(tr("Morse code"));
    RTFMorse->setAccessibleDescription(RTFMorse->toolTip());
    caption_ = tr("Keytalk v%1 by the Keytalk authors  https://keytalk.example.org")
                   .arg(QLatin1StringView(kVersion.data(), static_cast<qsizetype>(kVersion.size())));
    setFont(windowFont());
    // Nothing would move or stretch with the window, so it keeps its size,
    // and offers no maximize button that would do nothing.
    setFixedSize(pixels(8700), pixels(5970));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    paintMorseBox(*RTFMorse);

    const std::array<QWidget*, 7> tabOrder{RTFText, RTFMorse,        cmdText2Morse, cmdMorse2Text,
                                           cmdQuit, Morse2Clipboard, Command1};
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    RTFText->setFocus();

    connectCommand(cmdText2Morse, &MainWindow::cmdText2Morse_Click);
    connectCommand(cmdMorse2Text, &MainWindow::cmdMorse2Text_Click);
    connectCommand(Command1, &MainWindow::Command1_Click);
    connectCommand(Morse2Clipboard, &MainWindow::Morse2Clipboard_Click);
    connectCommand(cmdQuit, &MainWindow::cmdQuit_Click);

    addSoundActions();
    addSoundFileActions();
    connect(convertAsYouType_.get(), &ConvertAsYouType::tooLongChanged, this, &MainWindow::showState);
    showState();
}

MainWindow::~MainWindow() = default;

void MainWindow::connectCommand(QPushButton* button, Command command) {
    connect(button, &QPushButton::clicked, this, [this, command] { runCommand(command); });
}

void MainWindow::connectCommand(QAction* action, Command command) {
    connect(action, &QAction::triggered, this, [this, command] { runCommand(command); });
}

// Each box plays itself, so Play works where the focus is; Stop works from
// anywhere in the window.
void MainWindow::addSoundActions() {
    for (QTextEdit* box : {RTFText, RTFMorse}) {
        QAction* play = box == RTFText ? mnuPlayText.get() : mnuPlayMorse.get();
        play->setShortcut(kPlayKey);
        play->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        box->addAction(play);
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this,
                [this, box, play](const QPoint& position) { showContextMenu(*box, *play, position); });
        // An edit moves the text under the highlight; the sound plays on.
        connect(box->document(), &QTextDocument::contentsChange, this, [this, box] {
            if (highlight_.isFollowing(*box)) {
                highlight_.clear();
            }
        });
    }
    mnuStopSound->setShortcut(kStopKey);
    mnuStopSound->setShortcutContext(Qt::WindowShortcut);
    addAction(mnuStopSound.get());
    addAction(mnuSoundSettings.get());

    connectCommand(mnuPlayText.get(), &MainWindow::mnuPlayText_Click);
    connectCommand(mnuPlayMorse.get(), &MainWindow::mnuPlayMorse_Click);
    connectCommand(mnuStopSound.get(), &MainWindow::mnuStopSound_Click);
    connectCommand(mnuSoundSettings.get(), &MainWindow::mnuSoundSettings_Click);
    connect(player_.get(), &SoundPlayer::heardGroupChanged, this,
            [this](std::optional<GroupSpan> group) { highlight_.show(group); });
    connect(player_.get(), &SoundPlayer::ended, this, &MainWindow::soundEnded);
    // Closing the window ends the program; the sound ends with it, not when
    // the window is finally destroyed.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &MainWindow::stopSound);
}

// Qt keeps one accessible object per action, bound to the first menu that
// showed it, so a screen reader would miss an action in every later menu.
// Each menu gets entries of its own that trigger the window's action.
namespace {
void addMenuEntry(QMenu& menu, QAction& command) {
    QAction* entry = menu.addAction(menuEntryText(command));
    entry->setObjectName(command.objectName());
    entry->setShortcut(command.shortcut());
    entry->setShortcutContext(Qt::WidgetShortcut);
    entry->setShortcutVisibleInContextMenu(true);
    entry->setEnabled(command.isEnabled());
    entry->setCheckable(command.isCheckable());
    entry->setChecked(command.isChecked());
    QObject::connect(entry, &QAction::triggered, &command, [&command] { command.trigger(); });
}
}  // namespace

// Qt's own editing entries, then the sound. `position` is in the viewport's
// coordinates; the standard entries look for a link at the document's.
void MainWindow::showContextMenu(QTextEdit& box, QAction& play, const QPoint& position) {
    convertAsYouType_->recall(box);
    const QPoint scrolled(box.horizontalScrollBar()->value(), box.verticalScrollBar()->value());
    QMenu* menu = box.createStandardContextMenu(position + scrolled);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    addMenuEntry(*menu, convertAsYouType_->action());
    menu->addSeparator();
    addMenuEntry(*menu, play);
    addMenuEntry(*menu, *mnuStopSound);
    menu->addSeparator();
    addMenuEntry(*menu, &box == RTFText ? *mnuSaveText : *mnuSaveMorse);
    if (&box == RTFMorse) {
        addMenuEntry(*menu, *mnuReadSoundFile);
        addMenuEntry(*menu, *mnuListen);
    }
    menu->addSeparator();
    addMenuEntry(*menu, *mnuSoundSettings);
    menu->popup(box.viewport()->mapToGlobal(position));
}

// The one place an error escaping a command is caught: past this point it
// would cross Qt's event loop, which is undefined behaviour.
void MainWindow::runCommand(Command command) {
    try {
        (this->*command)();
    } catch (const std::exception& error) {
        showMessage(QMessageBox::Warning, Messages::describe(error));
    }
}

void MainWindow::showMessage(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, tr("Keytalk"), text, QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::copyToClipboard(const QTextEdit& box) {
    Clipboard& clipboard = *clipboard_;
    clipboard.clear();
    const QString text = readPlainText(box);
    clipboard.setText(text);
    if (!clipboard.holds(text)) {
        clipboard.clear();
        throw ClipboardError();
    }
    showMessage(QMessageBox::NoIcon, tr("Done"));
}

// What the window shows of the work under way, without moving or resizing
// a control: the caption says while a text is too long to convert as you
// type (in front, where a title bar too narrow for the whole caption still
// shows it), while a sound plays and while the input is listened to; Stop
// Sound is offered only while there is something to stop. The one place
// that builds the caption from those states.
void MainWindow::showState() {
    const bool playing = player_->isPlaying();
    const bool listening = listener_->isListening();
    mnuStopSound->setEnabled(playing || listening);
    QString caption = caption_;
    if (convertAsYouType_->isTooLong()) {
        caption.prepend(tr("Too long to convert as you type — "));
    }
    if (playing) {
        caption += tr(" — Playing");
    }
    if (listening) {
        const std::optional<int> wpm = listener_->wpm();
        const std::optional<int> toneHz = listener_->toneHz();
        caption += wpm && toneHz ? tr(" — Listening at %1 Hz, %2 WPM").arg(*toneHz).arg(*wpm) : tr(" — Listening");
    }
    setWindowTitle(caption);
}

void MainWindow::cmdText2Morse_Click() {
    const auto converting = convertAsYouType_->commandConverts(*RTFText);
    const UndoStep undoStep(*RTFMorse);
    writePlainText(*RTFMorse, QString());
    const QString text = readPlainText(*RTFText);
    const std::u16string morse = TextToMorse(units(text));
    writePlainText(*RTFMorse, QString::fromStdU16String(morse));
    announcer_->convertedToMorse(text.size());
}

void MainWindow::cmdMorse2Text_Click() {
    const auto converting = convertAsYouType_->commandConverts(*RTFMorse);
    const QString morse = readPlainText(*RTFMorse);
    const UndoStep undoStep(*RTFText);
    writePlainText(*RTFText, QString());
    const std::u16string text = MorseToText(units(morse));
    writePlainText(*RTFText, QString::fromStdU16String(text));
    announcer_->convertedToText(static_cast<qsizetype>(text.size()));
}

void MainWindow::Command1_Click() { copyToClipboard(*RTFText); }

void MainWindow::Morse2Clipboard_Click() { copyToClipboard(*RTFMorse); }

// No question and no close handling; the sound goes silent, the event loop
// ends and Qt's normal shutdown still hands the clipboard to a clipboard
// manager.
void MainWindow::cmdQuit_Click() {
    stopSound();
    soundFiles_->cancel();
    listener_->stop();
    QCoreApplication::exit(0);
}

// The upper box sounds as "Text -> Morse" would write it, within the same
// limit, and the lower box is left alone.
void MainWindow::mnuPlayText_Click() {
    stopSound();
    const QString text = readPlainText(*RTFText);
    if (playSound(TextToMorse(units(text)))) {
        highlight_.followText(*RTFText, text);
    }
}

void MainWindow::mnuPlayMorse_Click() {
    stopSound();
    if (playSound(readPlainText(*RTFMorse).toStdU16String())) {
        highlight_.followMorse(*RTFMorse);
    }
}

// Whatever sounds or listens.
void MainWindow::mnuStopSound_Click() {
    stopSound();
    listener_->stop();
}

// The settings apply from the next play, read or listening, and are kept
// for the next run.
void MainWindow::mnuSoundSettings_Click() {
    SoundChoices& choices = soundChoices();
    SoundSettingsDialog dialog(choices.sound, choices.listenAt, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    choices.sound = dialog.settings();
    choices.listenAt = dialog.listenAt();
    const bool soundSaved = saveSoundSettings(choices.sound);
    if (!saveListenAt(choices.listenAt) || !soundSaved) {
        showMessage(QMessageBox::Warning,
                    tr("The sound settings apply until Keytalk ends, but Keytalk could not keep them for the next "
                       "time: it cannot write “%1”.")
                        .arg(settingsLocation()));
    }
}

// Read once, when first needed; a file that cannot be read gives the
// defaults.
MainWindow::SoundChoices& MainWindow::soundChoices() {
    if (!soundChoices_) {
        soundChoices_ = SoundChoices{loadSoundSettings(), loadListenAt()};
    }
    return *soundChoices_;
}

// Returns whether the sound started; silence says so instead.
bool MainWindow::playSound(std::u16string morse) {
    if (sayIfSilent(morse)) {
        return false;
    }
    player_->play(std::move(morse), soundChoices().sound);
    showState();
    return true;
}

void MainWindow::stopSound() {
    player_->stop();
    highlight_.clear();
    showState();
}

// Played to the end, or the device failed. The message waits until the
// sound output's own signal has returned.
void MainWindow::soundEnded(const QString& message) {
    highlight_.clear();
    showState();
    if (!message.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, message] { showMessage(QMessageBox::Warning, message); }, Qt::QueuedConnection);
    }
}

// Silence would look like a fault, played or saved; says so and returns
// true when `morse` has nothing to sound.
bool MainWindow::sayIfSilent(const std::u16string& morse) {
    if (hasSound(morse)) {
        return false;
    }
    showMessage(QMessageBox::Information, tr("There is no Morse code to play."));
    return true;
}

// Saving works from both boxes, like Play; reading and listening fill the
// lower box only. Saving and reading run in the background, one at a time.
void MainWindow::addSoundFileActions() {
    for (const auto& [box, save] : {std::pair(RTFText, mnuSaveText.get()), std::pair(RTFMorse, mnuSaveMorse.get())}) {
        save->setShortcut(kSaveSoundKey);
        save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        box->addAction(save);
    }
    mnuReadSoundFile->setShortcut(kReadSoundKey);
    mnuReadSoundFile->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    RTFMorse->addAction(mnuReadSoundFile.get());
    mnuListen->setCheckable(true);
    RTFMorse->addAction(mnuListen.get());

    connectCommand(mnuSaveText.get(), &MainWindow::mnuSaveText_Click);
    connectCommand(mnuSaveMorse.get(), &MainWindow::mnuSaveMorse_Click);
    connectCommand(mnuReadSoundFile.get(), &MainWindow::mnuReadSoundFile_Click);
    connectCommand(mnuListen.get(), &MainWindow::mnuListen_Click);
    connect(soundFiles_.get(), &SoundFileCommands::busyChanged, this, [this](bool busy) {
        for (QAction* action : {mnuSaveText.get(), mnuSaveMorse.get(), mnuReadSoundFile.get()}) {
            action->setEnabled(!busy);
        }
        drop_->setEnabled(!busy);
    });
    connect(drop_.get(), &SoundFileDrop::dropped, this, [this] { runCommand(&MainWindow::RTFMorse_Drop); });
    connect(soundFiles_.get(), &SoundFileCommands::ended, this, [this] { runCommand(&MainWindow::soundFileEnded); });
    connect(listener_.get(), &MorseListener::heard, this, [this](const QString& morse) { heard_.append(morse); });
    connect(listener_.get(), &MorseListener::followingChanged, this, &MainWindow::showListening);
    connect(listener_.get(), &MorseListener::failed, this, &MainWindow::listeningFailed);
}

// The upper box saves what it plays: its text as "Text -> Morse" would
// write it, within the same limit.
void MainWindow::mnuSaveText_Click() {
    const QString text = readPlainText(*RTFText);
    saveSound(TextToMorse(units(text)));
}

void MainWindow::mnuSaveMorse_Click() { saveSound(readPlainText(*RTFMorse).toStdU16String()); }

// At the settings of this moment; a later change does not reach a save
// already under way.
void MainWindow::saveSound(std::u16string morse) {
    if (sayIfSilent(morse)) {
        return;
    }
    const QString name = suggestedFileName(morse);
    soundFiles_->save(std::move(morse), soundChoices().sound, name);
}

void MainWindow::mnuReadSoundFile_Click() { soundFiles_->read(soundChoices().listenAt.toneHz); }

// Runs as a command once saving or reading has ended, so that an error of
// the work reaches the dispatcher. A save says so, as a copy does. What was
// read replaces the lower box's text as one undoable edit, also from a file
// that ended early, which is then said; on anything else the box keeps its
// text.
void MainWindow::soundFileEnded() {
    const SoundFileCommands::Outcome outcome = soundFiles_->takeOutcome();
    if (const auto* saved = std::get_if<SoundFileCommands::SavedSound>(&outcome)) {
        showMessage(QMessageBox::NoIcon,
                    tr("Saved “%1”: %2 of sound.").arg(saved->fileName, Messages::soundLength(saved->seconds)));
        return;
    }
    const auto* read = std::get_if<SoundFileCommands::ReadMorse>(&outcome);
    if (read == nullptr) {
        return;
    }
    const bool found = hasSound(read->morse);
    if (found) {
        writePlainText(*RTFMorse, QString::fromStdU16String(read->morse));
    }
    if (read->endedEarly) {
        showMessage(QMessageBox::Warning, Messages::endedEarly(read->fileName, *read->endedEarly, found));
    } else if (!found) {
        showMessage(QMessageBox::Information, tr("No Morse code was found in “%1”.").arg(read->fileName));
    }
}

// One file at a time, so that what the box shows comes from one file.
void MainWindow::RTFMorse_Drop() {
    const QStringList files = drop_->takeFiles();
    if (files.size() > 1) {
        showMessage(QMessageBox::Information,
                    tr("Drop one sound file at a time: Keytalk reads a single file into the lower box."));
        return;
    }
    if (!files.isEmpty()) {
        soundFiles_->read(files.constFirst(), soundChoices().listenAt.toneHz);
    }
}

// The entry is checked only once the input has opened.
void MainWindow::mnuListen_Click() {
    if (!mnuListen->isChecked()) {
        listener_->stop();
        return;
    }
    mnuListen->setChecked(false);
    listener_->start(soundChoices().listenAt.toneHz);
    heard_.startRun();
    showListening();
}

// The entry says what is being followed while it listens, and so does the
// caption.
void MainWindow::showListening() {
    showState();
    mnuListen->setChecked(listener_->isListening());
    const std::optional<int> wpm = listener_->wpm();
    const std::optional<int> toneHz = listener_->toneHz();
    if (!listener_->isListening()) {
        mnuListen->setText(tr("Listen for Morse"));
    } else if (wpm && toneHz) {
        mnuListen->setText(tr("Listening for Morse (%1 WPM, %2 Hz)").arg(*wpm).arg(*toneHz));
    } else {
        mnuListen->setText(tr("Listening for Morse"));
    }
}

// The message waits until the input's own signal has returned.
void MainWindow::listeningFailed(const QString& message) {
    showListening();
    QMetaObject::invokeMethod(
        this, [this, message] { showMessage(QMessageBox::Warning, message); }, Qt::QueuedConnection);
}

}  // namespace keytalk
