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

// A kind of file offered when saving: the dialog's filter, and the
// extension (without its dot) a name of that kind ends in.
struct SaveFileType {
    QString filter;
    QString suffix;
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

    // The file to save to, or nothing when the user cancels.
    [[nodiscard]] virtual std::optional<SaveChoice> askSaveFile(QWidget& parent, const QList<SaveFileType>& types) = 0;
    // The file to read, or nothing when the user cancels.
    [[nodiscard]] virtual std::optional<QString> askOpenFile(QWidget& parent, const QStringList& filters) = 0;
    // Whether to go on, with OK or Cancel.
    [[nodiscard]] virtual bool confirm(QWidget& parent, QMessageBox::Icon icon, const QString& question) = 0;
};

// The platform's file dialogs and Qt's message boxes.
[[nodiscard]] std::unique_ptr<SoundFileDialogs> makeSystemSoundFileDialogs();

}  // namespace keytalk
