#include "ui/convert_as_you_type.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLocale>
#include <QStringView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>
#include <string_view>
#include <utility>

#include "morse/live_conversion.h"
#include "morse/morse_codec.h"
#include "ui/plain_text.h"
#include "ui/settings.h"

namespace keytalk {

namespace {

// A bare F-key, like Play's F5: QTextEdit binds none and input methods
// switch with Ctrl, Shift or Super combinations. F6 moves between panes in
// many programs, F10 opens menus and F11 and F12 are often the desktop's.
const QKeySequence kConvertAsYouTypeKey(Qt::Key_F7);

std::u16string_view units(const QString& text) {
    return {QStringView(text).utf16(), static_cast<std::size_t>(text.size())};
}

QString withThousands(std::size_t value) { return QLocale(QLocale::English).toString(qulonglong{value}); }

}  // namespace

ConvertAsYouType::ConvertAsYouType(QWidget& window, QTextEdit& text, QTextEdit& morse)
    : text_(text), morse_(morse), action_(std::make_unique<QAction>(tr("Convert as You Type"))), lastFocused_(&text) {
    action_->setObjectName(QStringLiteral("mnuConvertAsYouType"));
    action_->setCheckable(true);
    action_->setShortcut(kConvertAsYouTypeKey);
    action_->setShortcutContext(Qt::WindowShortcut);
    action_->setShortcutVisibleInContextMenu(true);
    window.addAction(action_.get());
    connect(action_.get(), &QAction::triggered, this, &ConvertAsYouType::choose);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* /*old*/, QWidget* now) {
        if (now == &text_ || now == &morse_) {
            lastFocused_ = static_cast<QTextEdit*>(now);
        }
    });
    for (QTextEdit* box : {&text_, &morse_}) {
        recalling_.append(connect(box->document(), &QTextDocument::contentsChange, this, [this, box] {
            if (commandSource_ == nullptr) {
                recall(*box);
            }
        }));
    }
}

ConvertAsYouType::~ConvertAsYouType() = default;

void ConvertAsYouType::setOn(bool on) { switchTo(on, *lastFocused_); }

// The user's own choice: it goes before anything remembered, and is kept
// for the next run. Settings that cannot be written keep it for this run.
void ConvertAsYouType::choose(bool on) {
    for (const QMetaObject::Connection& connection : std::exchange(recalling_, {})) {
        disconnect(connection);
    }
    setOn(on);
    saveConvertAsYouType(on);
}

void ConvertAsYouType::recall(QTextEdit& from) {
    if (recalling_.isEmpty()) {
        return;
    }
    for (const QMetaObject::Connection& connection : std::exchange(recalling_, {})) {
        disconnect(connection);
    }
    if (!on_ && loadConvertAsYouType()) {
        switchTo(true, from);
    }
}

void ConvertAsYouType::switchTo(bool on, QTextEdit& from) {
    // Only triggering the action calls back here; checking it does not.
    action_->setChecked(on);
    if (on == on_) {
        return;
    }
    on_ = on;
    if (on) {
        for (QTextEdit* box : {&text_, &morse_}) {
            following_.append(
                connect(box->document(), &QTextDocument::contentsChange, this,
                        [this, box](int position, int /*removed*/, int /*added*/) { edited(*box, position); }));
        }
        source_ = &from;
        inStep_ = false;
        follow(0);
    } else {
        for (const QMetaObject::Connection& connection : following_) {
            disconnect(connection);
        }
        following_.clear();
        markTooLong(nullptr);
        source_ = nullptr;
        followed_ = std::u16string();
        inStep_ = false;
    }
    emit switched(on);
}

ConvertAsYouType::CommandWrite::CommandWrite(ConvertAsYouType& owner, QTextEdit& source) noexcept
    : owner_(owner), source_(source) {
    owner_.commandSource_ = &source_;
}

// The command wrote the whole other box; the next edit brings the boxes in
// step again from the command's source.
ConvertAsYouType::CommandWrite::~CommandWrite() {
    owner_.commandSource_ = nullptr;
    if (owner_.on_) {
        owner_.source_ = &source_;
        owner_.inStep_ = false;
    }
}

// The edited box is the one followed; the other follows it and is never
// followed back for its own updates.
void ConvertAsYouType::edited(QTextEdit& box, int position) {
    if (writing_ || commandSource_ != nullptr) {
        return;
    }
    if (&box != source_) {
        source_ = &box;
        inStep_ = false;
    }
    follow(static_cast<std::size_t>(position));
}

void ConvertAsYouType::follow(std::size_t reportedAt) {
    const QString current = readPlainText(*source_);
    const std::u16string_view now = units(current);
    const bool toMorse = source_ == &text_;
    // Past the limits the other box keeps its last good content.
    if (toMorse ? now.size() > kMaxTextLength : countMorseGroups(now) > kMaxMorseGroups) {
        markTooLong(source_);
        return;
    }
    markTooLong(nullptr);

    QTextEdit& target = other(*source_);
    if (inStep_) {
        const SourceEdit edit = findEdit(followed_, now, reportedAt);
        const TargetPatch patch =
            toMorse ? patchTextToMorse(followed_, now, edit) : patchMorseToText(followed_, now, edit);
        // One undo step in the other box for each of the source's own.
        const int sourceSteps = source_->document()->availableUndoSteps();
        write(target, patch, sourceSteps != sourceSteps_ || target.document()->revision() != targetRevision_);
    } else {
        bringInStep(target, toMorse ? TextToMorse(now) : MorseToText(now));
        inStep_ = true;
    }
    followed_.assign(now);
    sourceSteps_ = source_->document()->availableUndoSteps();
    targetRevision_ = target.document()->revision();
}

// The whole conversion, written as the smallest change to what the box
// shows, as one undo step of its own.
void ConvertAsYouType::bringInStep(QTextEdit& target, const std::u16string& whole) {
    const QString shown = readPlainText(target);
    const SourceEdit change = findEdit(units(shown), whole);
    write(target, {change.position, change.removed, whole.substr(change.position, change.added)}, true);
    // A pasted table or list can keep parts that a cursor does not remove;
    // then the box is written whole, as the commands write it.
    if (units(readPlainText(target)) != whole) {
        QTextCursor step(target.document());
        step.joinPreviousEditBlock();
        writing_ = true;
        writePlainText(target, QString::fromStdU16String(whole));
        step.endEditBlock();
        writing_ = false;
    }
}

// In place, through a cursor of the box's own document: the box lays out
// again only the paragraph it changes, its caret moves with the text around
// it, and its view stays where the user scrolled it.
void ConvertAsYouType::write(QTextEdit& target, const TargetPatch& patch, bool newStep) {
    if (patch.changesNothing()) {
        return;
    }
    QTextCursor cursor(target.document());
    if (newStep) {
        cursor.beginEditBlock();
    } else {
        cursor.joinPreviousEditBlock();
    }
    cursor.setPosition(static_cast<int>(patch.position));
    cursor.setPosition(static_cast<int>(patch.position + patch.removed), QTextCursor::KeepAnchor);
    writing_ = true;
    cursor.insertText(QString::fromStdU16String(patch.text));
    cursor.endEditBlock();
    writing_ = false;
}

// Once, not at every keystroke, and without a modal box: in the window's
// caption (see tooLongChanged()), and in the description of the box being
// typed in, which a screen reader announces.
void ConvertAsYouType::markTooLong(QTextEdit* source) {
    if (source == markedBox_) {
        return;
    }
    if (markedBox_ != nullptr) {
        markedBox_->setAccessibleDescription(markedDescription_);
    }
    markedBox_ = source;
    if (source != nullptr) {
        markedDescription_ = source->accessibleDescription();
        const QString why =
            source == &text_
                ? tr("The text is too long to convert as you type: at most %1 characters convert at once.")
                      .arg(withThousands(kMaxTextLength))
                : tr("The Morse code is too long to convert as you type: at most %1 groups convert at once.")
                      .arg(withThousands(kMaxMorseGroups));
        source->setAccessibleDescription(markedDescription_ + u' ' + why);
    }
    emit tooLongChanged();
}

QTextEdit& ConvertAsYouType::other(const QTextEdit& box) const { return &box == &text_ ? morse_ : text_; }

}  // namespace keytalk
