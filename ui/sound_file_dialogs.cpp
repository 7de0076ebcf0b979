#include "ui/sound_file_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>

namespace keytalk {

namespace {

class SystemSoundFileDialogs final : public SoundFileDialogs {
    Q_DECLARE_TR_FUNCTIONS(keytalk::SoundFileDialogs)

public:
    std::optional<SaveChoice> askSaveFile(QWidget& parent, const QList<SaveFileType>& types) override;
    std::optional<QString> askOpenFile(QWidget& parent, const QStringList& filters) override;
    bool confirm(QWidget& parent, QMessageBox::Icon icon, const QString& question) override;

private:
    void prepare(QFileDialog& dialog) const;
    void remember(const QFileDialog& dialog);

    // Where the last file was chosen, for as long as the program runs.
    QString folder_;
};

std::optional<SoundFileDialogs::SaveChoice> SystemSoundFileDialogs::askSaveFile(QWidget& parent,
                                                                                const QList<SaveFileType>& types) {
    QFileDialog dialog(&parent, tr("Save Morse Sound As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    prepare(dialog);
    QStringList filters;
    for (const SaveFileType& type : types) {
        filters.append(type.filter);
    }
    dialog.setNameFilters(filters);
    // A name typed without an extension gets the chosen type's, before the
    // dialog asks whether to replace a file of that name.
    const auto suffixOf = [&types, &filters](const QString& filter) {
        return types.value(std::max<qsizetype>(0, filters.indexOf(filter))).suffix;
    };
    dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &suffixOf](const QString& filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    remember(dialog);
    return SaveChoice{dialog.selectedFiles().constFirst(),
                      std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter()))};
}

std::optional<QString> SystemSoundFileDialogs::askOpenFile(QWidget& parent, const QStringList& filters) {
    QFileDialog dialog(&parent, tr("Read Morse from Sound File"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    prepare(dialog);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    remember(dialog);
    return dialog.selectedFiles().constFirst();
}

bool SystemSoundFileDialogs::confirm(QWidget& parent, QMessageBox::Icon icon, const QString& question) {
    QMessageBox box(icon, tr("Keytalk"), question, QMessageBox::Ok | QMessageBox::Cancel, &parent);
    return box.exec() == QMessageBox::Ok;
}

// Always a folder of our choosing: left empty, Qt's own dialog would open
// where some earlier run of any Qt program left it.
void SystemSoundFileDialogs::prepare(QFileDialog& dialog) const {
    dialog.setDirectory(folder_.isEmpty() ? QDir::homePath() : folder_);
}

void SystemSoundFileDialogs::remember(const QFileDialog& dialog) {
    folder_ = QFileInfo(dialog.selectedFiles().constFirst()).absolutePath();
}

}  // namespace

std::unique_ptr<SoundFileDialogs> makeSystemSoundFileDialogs() { return std::make_unique<SystemSoundFileDialogs>(); }

}  // namespace keytalk
