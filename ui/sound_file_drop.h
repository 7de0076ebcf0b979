// Sound files dropped on a text box, to be read into it. A drag that
// carries files from this computer belongs to this; any other drag, such
// as text, is left to the box, which inserts it as text.
#pragma once

#include <QObject>
#include <QStringList>

class QEvent;
class QTextEdit;

namespace keytalk {

class SoundFileDrop final : public QObject {
    Q_OBJECT

public:
    // Watches `box`, which must outlive this.
    explicit SoundFileDrop(QTextEdit& box);

    // While disabled, a drag of files is refused rather than handed to the
    // box, which would insert their names as text.
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // The files of the last drop, once: call it after dropped().
    [[nodiscard]] QStringList takeFiles();

signals:
    // Files were dropped: call takeFiles().
    void dropped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool enabled_ = true;
    QStringList files_;
};

}  // namespace keytalk
