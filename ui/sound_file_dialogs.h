// What saving and reading sound files ask the user: where to save, what
// to read, whether to go on.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

namespace keytalk {

// A kind of file a dialog offers: its filter, and the name the dialog
// remembers it by from one run to the next. When saving, the name is also
// the extension (without its dot) that a file of that kind ends in.
struct FileType {
    QString filter;
    QString name;
};

// What the file commands ask the user, behind an interface so that a test
// can answer instead.
class SoundFileDialogs {
public:
    virtual ~SoundFileDialogs() = default;

    struct SaveChoice {
        QString fileName;
        qsizetype type = 0;  // which of the types offered was chosen
    };

    // The file to save to, or nothing when the user cancels. The dialog
    // offers `suggestedName` (a name without its extension) with the
    // extension of the type it starts at.
    [[nodiscard]] virtual std::optional<SaveChoice> askSaveFile(QWidget& parent, const QList<FileType>& types,
                                                                const QString& suggestedName) = 0;
    // The file to read, or nothing when the user cancels.
    [[nodiscard]] virtual std::optional<QString> askOpenFile(QWidget& parent, const QList<FileType>& types) = 0;
    // Whether to go on, with OK or Cancel.
    [[nodiscard]] virtual bool confirm(QWidget& parent, QMessageBox::Icon icon, const QString& question) = 0;
};

// The platform's file dialogs and Qt's message boxes. Each file dialog
// starts in the folder and at the type last chosen in it, remembered in the
// settings from one run to the next (read when the dialog opens).
[[nodiscard]] std::unique_ptr<SoundFileDialogs> makeSystemSoundFileDialogs();

}  // namespace keytalk
