// The sound's speed, tone and volume, and the tone to listen at, asked for
// in a small modal dialog.
#pragma once

#include <QDialog>

#include "sound/morse_sound.h"
#include "ui/settings.h"

class QComboBox;
class QSpinBox;

namespace keytalk {

class SoundSettingsDialog final : public QDialog {
    Q_OBJECT

public:
    SoundSettingsDialog(const SoundSettings& settings, const ListenAt& listenAt, QWidget* parent = nullptr);

    [[nodiscard]] SoundSettings settings() const;
    [[nodiscard]] ListenAt listenAt() const;

private:
    void followSpeed(int speed);

    QSpinBox* speed_;
    QSpinBox* effectiveSpeed_;
    QSpinBox* tone_;
    QSpinBox* volume_;
    QComboBox* listenMode_;
    QSpinBox* listenTone_;
    int lastSpeed_;
};

}  // namespace keytalk
