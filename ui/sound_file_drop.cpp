#include "ui/sound_file_drop.h"

#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QTextEdit>
#include <QUrl>
#include <utility>

namespace keytalk {

namespace {

// The files of this computer that `mime` carries.
QStringList localFiles(const QMimeData* mime) {
    QStringList files;
    if (mime == nullptr || !mime->hasUrls()) {
        return files;
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            files.append(url.toLocalFile());
        }
    }
    return files;
}

}  // namespace

// The box's viewport takes the drag events. No parent: the window owns this,
// and the box's children stay Qt's own.
SoundFileDrop::SoundFileDrop(QTextEdit& box) { box.viewport()->installEventFilter(this); }

QStringList SoundFileDrop::takeFiles() { return std::exchange(files_, {}); }

bool SoundFileDrop::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return QObject::eventFilter(watched, event);
    }
    auto* drag = static_cast<QDropEvent*>(event);
    const QStringList files = localFiles(drag->mimeData());
    if (files.isEmpty()) {
        return QObject::eventFilter(watched, event);
    }
    // A copy, never a move: a file manager would take a move as leave to
    // delete the file.
    if (!enabled_ || !drag->possibleActions().testFlag(Qt::CopyAction)) {
        drag->ignore();
        return true;
    }
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    if (type == QEvent::Drop) {
        files_ = files;
        emit dropped();
    }
    return true;
}

}  // namespace keytalk
