// The program's single window, Form1: two text boxes, five buttons and the
// commands behind them.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "sound/morse_sound.h"
#include "ui/clipboard.h"
#include "ui/heard_text.h"
#include "ui/play_highlight.h"
#include "ui/settings.h"
#include "ui/sound_file_commands.h"
#include "ui/sound_file_dialogs.h"
#include "ui/sound_input.h"
#include "ui/sound_output.h"

class QAction;
class QPoint;
class QPushButton;
class QTextEdit;

namespace keytalk {

class Announcer;
class ConvertAsYouType;
class KeyboardAccess;
class MorseListener;
class SoundFileCommands;
class SoundFileDrop;
class SoundPlayer;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // The copy commands use `clipboard`, the sound commands `soundOutput`,
    // the sound file commands ask the user through `soundFileDialogs` and
    // read files with `readMorseFile`, and listening hears `soundInput`;
    // the system's own where none is given.
    explicit MainWindow(std::unique_ptr<Clipboard> clipboard = nullptr,
                        std::unique_ptr<SoundOutput> soundOutput = nullptr,
                        std::unique_ptr<SoundFileDialogs> soundFileDialogs = nullptr,
                        std::unique_ptr<SoundInput> soundInput = nullptr, MorseFileReader readMorseFile = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

private:
    using Command = void (MainWindow::*)();

    void connectCommand(QPushButton* button, Command command);
    void connectCommand(QAction* action, Command command);
    void runCommand(Command command);
    void showMessage(QMessageBox::Icon icon, const QString& text);
    void copyToClipboard(const QTextEdit& box);
    void showState();

    // The sound settings and the tone to listen at, read together and kept
    // together: Sound Settings asks for both, and reading a sound file and
    // listening keep to `listenAt`.
    struct SoundChoices {
        SoundSettings sound;
        ListenAt listenAt;
    };
    [[nodiscard]] SoundChoices& soundChoices();

    void addSoundActions();
    void showContextMenu(QTextEdit& box, QAction& play, const QPoint& position);
    [[nodiscard]] bool playSound(std::u16string morse);
    void stopSound();
    void soundEnded(const QString& message);
    [[nodiscard]] bool sayIfSilent(const std::u16string& morse);

    void addSoundFileActions();
    void saveSound(std::u16string morse);
    void soundFileEnded();
    void RTFMorse_Drop();
    void showListening();
    void listeningFailed(const QString& message);

    void cmdText2Morse_Click();
    void cmdMorse2Text_Click();
    void Command1_Click();
    void Morse2Clipboard_Click();
    void cmdQuit_Click();

    void mnuPlayText_Click();
    void mnuPlayMorse_Click();
    void mnuStopSound_Click();
    void mnuSoundSettings_Click();

    void mnuSaveText_Click();
    void mnuSaveMorse_Click();
    void mnuReadSoundFile_Click();
    void mnuListen_Click();

    std::unique_ptr<Clipboard> clipboard_;
    // The 1.0 caption, which showState() marks with what is going on.
    QString caption_;

    QPushButton* Command1;
    QPushButton* Morse2Clipboard;
    QPushButton* cmdQuit;
    QPushButton* cmdMorse2Text;
    QPushButton* cmdText2Morse;
    QTextEdit* RTFMorse;
    QTextEdit* RTFText;

    // Sound lives in the boxes' context menus and shortcuts; the actions
    // have no parent, so the window's children stay its seven controls.
    std::unique_ptr<QAction> mnuPlayText;
    std::unique_ptr<QAction> mnuPlayMorse;
    std::unique_ptr<QAction> mnuStopSound;
    std::unique_ptr<QAction> mnuSoundSettings;
    std::unique_ptr<QAction> mnuSaveText;
    std::unique_ptr<QAction> mnuSaveMorse;
    std::unique_ptr<QAction> mnuReadSoundFile;
    std::unique_ptr<QAction> mnuListen;

    std::unique_ptr<SoundPlayer> player_;
    // Read from the settings when a sound command or dialog first needs
    // them, never while the window opens; Sound Settings writes them back.
    std::optional<SoundChoices> soundChoices_;
    // Follows the box whose sound is playing, until an edit of the box.
    PlayHighlight highlight_;

    // A sound file dropped on the lower box is read as Read Morse from Sound
    // File reads it; made before, and so gone after, the file commands
    // that turn it off and on.
    std::unique_ptr<SoundFileDrop> drop_;
    std::unique_ptr<SoundFileCommands> soundFiles_;
    std::unique_ptr<MorseListener> listener_;
    // What listening hears goes to the end of the lower box.
    HeardText heard_;

    std::unique_ptr<ConvertAsYouType> convertAsYouType_;

    // Return on the buttons, Shift+F10 in the boxes, and what a screen
    // reader hears of the conversions.
    std::unique_ptr<KeyboardAccess> keyboard_;
    std::unique_ptr<Announcer> announcer_;
};

}  // namespace keytalk
