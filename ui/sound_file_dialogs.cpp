#include "ui/sound_file_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>

#include "ui/settings.h"

namespace keytalk {

namespace {

class SystemSoundFileDialogs final : public SoundFileDialogs {
    Q_DECLARE_TR_FUNCTIONS(keytalk::SoundFileDialogs)

public:
    std::optional<SaveChoice> askSaveFile(QWidget& parent, const QList<FileType>& types,
                                          const QString& suggestedName) override;
    std::optional<QString> askOpenFile(QWidget& parent, const QList<FileType>& types) override;
    bool confirm(QWidget& parent, QMessageBox::Icon icon, const QString& question) override;
};

QStringList filtersOf(const QList<FileType>& types) {
    QStringList filters;
    for (const FileType& type : types) {
        filters.append(type.filter);
    }
    return filters;
}

// Opens where `kind` was last used and at the type last chosen there, and
// returns which of `types` that is. Always a folder of our choosing: left
// empty, Qt's own dialog would open where some earlier run of any Qt
// program left it.
qsizetype prepare(QFileDialog& dialog, FileDialog kind, const QList<FileType>& types) {
    const QString folder = loadLastFolder(kind);
    dialog.setDirectory(folder.isEmpty() ? QDir::homePath() : folder);
    QStringList names;
    for (const FileType& type : types) {
        names.append(type.name);
    }
    const QStringList filters = filtersOf(types);
    dialog.setNameFilters(filters);
    const qsizetype start = std::max<qsizetype>(0, names.indexOf(loadLastFileType(kind, names)));
    if (start < filters.size()) {
        dialog.selectNameFilter(filters.at(start));
    }
    return start;
}

// Which of `types` the dialog was left at.
qsizetype chosenType(const QFileDialog& dialog, const QList<FileType>& types) {
    return std::max<qsizetype>(0, filtersOf(types).indexOf(dialog.selectedNameFilter()));
}

// For the next time, in this run or a later one. Settings that cannot be
// written only cost the next dialog its starting place.
void remember(const QFileDialog& dialog, FileDialog kind, const QList<FileType>& types) {
    saveLastFolder(kind, QFileInfo(dialog.selectedFiles().constFirst()).absolutePath());
    if (!types.isEmpty()) {
        saveLastFileType(kind, types.at(chosenType(dialog, types)).name);
    }
}

std::optional<SoundFileDialogs::SaveChoice> SystemSoundFileDialogs::askSaveFile(QWidget& parent,
                                                                                const QList<FileType>& types,
                                                                                const QString& suggestedName) {
    QFileDialog dialog(&parent, tr("Save Morse Sound As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const qsizetype start = prepare(dialog, FileDialog::Save, types);
    // A name typed without an extension gets the chosen type's, before the
    // dialog asks whether to replace a file of that name. Choosing another
    // type changes the extension of the name shown.
    const auto suffixOf = [&types](const QString& filter) {
        return types.value(std::max<qsizetype>(0, filtersOf(types).indexOf(filter))).name;
    };
    const QString suffix = types.value(start).name;
    dialog.setDefaultSuffix(suffix);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &suffixOf](const QString& filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
    if (!suggestedName.isEmpty()) {
        dialog.selectFile(suffix.isEmpty() ? suggestedName : suggestedName + u'.' + suffix);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    remember(dialog, FileDialog::Save, types);
    return SaveChoice{dialog.selectedFiles().constFirst(), chosenType(dialog, types)};
}

std::optional<QString> SystemSoundFileDialogs::askOpenFile(QWidget& parent, const QList<FileType>& types) {
    QFileDialog dialog(&parent, tr("Read Morse from Sound File"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    prepare(dialog, FileDialog::Open, types);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    remember(dialog, FileDialog::Open, types);
    return dialog.selectedFiles().constFirst();
}

bool SystemSoundFileDialogs::confirm(QWidget& parent, QMessageBox::Icon icon, const QString& question) {
    QMessageBox box(icon, tr("Keytalk"), question, QMessageBox::Ok | QMessageBox::Cancel, &parent);
    return box.exec() == QMessageBox::Ok;
}

}  // namespace

std::unique_ptr<SoundFileDialogs> makeSystemSoundFileDialogs() { return std::make_unique<SystemSoundFileDialogs>(); }

}  // namespace keytalk
