// The sound's speed, tone and volume, asked for in a small modal dialog.
#pragma once

#include <QDialog>

#include "sound/morse_sound.h"

class QSpinBox;

namespace keytalk {

class SoundSettingsDialog final : public QDialog {
    Q_OBJECT

public:
    explicit SoundSettingsDialog(const SoundSettings& settings, QWidget* parent = nullptr);

    [[nodiscard]] SoundSettings settings() const;

private:
    void followSpeed(int speed);

    QSpinBox* speed_;
    QSpinBox* effectiveSpeed_;
    QSpinBox* tone_;
    QSpinBox* volume_;
    int lastSpeed_;
};

}  // namespace keytalk
