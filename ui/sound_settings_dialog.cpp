#include "ui/sound_settings_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <cmath>

namespace keytalk {

namespace {

QSpinBox* makeSpinBox(QWidget* parent, const char* name, double min, double max, double value, const QString& suffix) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(static_cast<int>(min), static_cast<int>(max));
    box->setValue(static_cast<int>(std::lround(value)));
    box->setSuffix(suffix);
    return box;
}

}  // namespace

SoundSettingsDialog::SoundSettingsDialog(const SoundSettings& settings, QWidget* parent)
    : QDialog(parent),
      speed_(makeSpinBox(this, "speed", kMinWpm, kMaxWpm, settings.wpm, tr(" WPM"))),
      effectiveSpeed_(makeSpinBox(this, "effectiveSpeed", kMinWpm, settings.wpm, settings.effectiveWpm, tr(" WPM"))),
      tone_(makeSpinBox(this, "tone", kMinToneHz, kMaxToneHz, settings.toneHz, tr(" Hz"))),
      volume_(makeSpinBox(this, "volume", 0, 100, settings.volume * 100, tr(" %"))),
      lastSpeed_(speed_->value()) {
    setObjectName(QStringLiteral("SoundSettings"));
    setWindowTitle(tr("Sound Settings"));
    setModal(true);
    tone_->setSingleStep(10);
    volume_->setSingleStep(5);
    speed_->setToolTip(tr("How fast the dots and dashes of each character are sent"));
    effectiveSpeed_->setToolTip(
        tr("Below the speed, the characters keep their speed and the gaps between "
           "characters and words are stretched (Farnsworth timing)"));

    auto* form = new QFormLayout(this);
    form->addRow(tr("&Speed:"), speed_);
    form->addRow(tr("&Farnsworth speed:"), effectiveSpeed_);
    form->addRow(tr("&Tone:"), tone_);
    form->addRow(tr("&Volume:"), volume_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(speed_, &QSpinBox::valueChanged, this, &SoundSettingsDialog::followSpeed);
}

SoundSettings SoundSettingsDialog::settings() const {
    SoundSettings settings;
    settings.wpm = speed_->value();
    settings.effectiveWpm = effectiveSpeed_->value();
    settings.toneHz = tone_->value();
    settings.volume = volume_->value() / 100.0;
    return settings;
}

// The Farnsworth speed never passes the speed, and while the two are equal
// (standard timing) it moves along, so that changing the speed alone never
// turns stretched gaps on.
void SoundSettingsDialog::followSpeed(int speed) {
    const bool standardTiming = effectiveSpeed_->value() == lastSpeed_;
    effectiveSpeed_->setMaximum(speed);
    if (standardTiming) {
        effectiveSpeed_->setValue(speed);
    }
    lastSpeed_ = speed;
}

}  // namespace keytalk
