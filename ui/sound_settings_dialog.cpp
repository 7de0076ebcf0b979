/*
 * Builds the form for sound and listening choices, and turns its controls back into values for the
 * caller. The constructor fills the controls from the settings passed in; OK and Cancel merely
 * close the dialog with a result, so a caller checks that result and then asks the two getters,
 * which read the controls afresh. Nothing is stored or applied here. Between opening and closing,
 * one handler keeps the Farnsworth speed within the speed, and another enables the tone to listen
 * at.
 */
#include "ui/sound_settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <cmath>

namespace keytalk {

namespace {

// The range goes in before the value, since a new spin box stops at 99 and would cut a tone of 700
// down to that. Rounding matters for the volume: 0.29 * 100 comes out just under 29 in floating
// point, and a plain cast would show 28.
QSpinBox* makeSpinBox(QWidget* parent, const char* name, double min, double max, double value, const QString& suffix) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(static_cast<int>(min), static_cast<int>(max));
    box->setValue(static_cast<int>(std::lround(value)));
    box->setSuffix(suffix);
    return box;
}

// The entries of the Listen at box, in order.
enum ListenMode { Automatic, Tone };

}  // namespace

SoundSettingsDialog::SoundSettingsDialog(const SoundSettings& settings, const ListenAt& listenAt, QWidget* parent)
    : QDialog(parent),
      speed_(makeSpinBox(this, "speed", kMinWpm, kMaxWpm, settings.wpm, tr(" WPM"))),
      effectiveSpeed_(makeSpinBox(this, "effectiveSpeed", kMinWpm, settings.wpm, settings.effectiveWpm, tr(" WPM"))),
      tone_(makeSpinBox(this, "tone", kMinToneHz, kMaxToneHz, settings.toneHz, tr(" Hz"))),
      volume_(makeSpinBox(this, "volume", 0, 100, settings.volume * 100, tr(" %"))),
      listenMode_(new QComboBox(this)),
      // Listening at a tone starts from the tone played unless one was chosen.
      listenTone_(makeSpinBox(this, "listenAtTone", kMinToneHz, kMaxToneHz, listenAt.toneHz.value_or(settings.toneHz),
                              tr(" Hz"))),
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

    listenMode_->setObjectName(QStringLiteral("listenAtMode"));
    listenMode_->addItem(tr("Automatic"));
    listenMode_->addItem(tr("Tone"));
    listenMode_->setCurrentIndex(listenAt.toneHz ? Tone : Automatic);
    listenMode_->setAccessibleName(tr("Listen at"));
    listenMode_->setToolTip(
        tr("Automatic: listening and reading sound files find the tone and keep to the first station heard. "
           "Tone: they follow only a station near the tone chosen"));
    listenTone_->setAccessibleName(tr("Tone to listen at"));
    listenTone_->setSingleStep(10);
    // Set by hand for the opening state: the index was chosen above, before the handler below was
    // connected.
    listenTone_->setEnabled(listenAt.toneHz.has_value());
    connect(listenMode_, &QComboBox::currentIndexChanged, this,
            [this](int mode) { listenTone_->setEnabled(mode == Tone); });

    auto* form = new QFormLayout(this);
    form->addRow(tr("&Speed:"), speed_);
    form->addRow(tr("&Farnsworth speed:"), effectiveSpeed_);
    form->addRow(tr("&Tone:"), tone_);
    form->addRow(tr("&Volume:"), volume_);
    auto* listenRow = new QHBoxLayout;
    listenRow->addWidget(listenMode_);
    listenRow->addWidget(listenTone_);
    auto* listenLabel = new QLabel(tr("&Listen at:"), this);
    // The row's field is a layout, which QFormLayout gives no buddy, so the label's shortcut needs
    // its target named here.
    listenLabel->setBuddy(listenMode_);
    form->addRow(listenLabel, listenRow);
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

ListenAt SoundSettingsDialog::listenAt() const {
    // Under Automatic the tone box keeps its number, greyed out, but the result carries no tone.
    if (listenMode_->currentIndex() != Tone) {
        return {};
    }
    return {static_cast<double>(listenTone_->value())};
}

// The Farnsworth speed never passes the speed, and while the two are equal
// (standard timing) it moves along, so that changing the speed alone never
// turns stretched gaps on.
void SoundSettingsDialog::followSpeed(int speed) {
    const bool standardTiming = effectiveSpeed_->value() == lastSpeed_;
    // The limit moves before the value, or a rise would be clamped: from 20/20 to 25, setting 25
    // under the old limit would leave 20. From 20/10 to 25 the 10 stays; from 20/10 down to 8 the
    // limit itself pulls it to 8, and from then on the two move together.
    effectiveSpeed_->setMaximum(speed);
    if (standardTiming) {
        effectiveSpeed_->setValue(speed);
    }
    lastSpeed_ = speed;
}

}  // namespace keytalk
