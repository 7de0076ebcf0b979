// "Convert as You Type": while it is on, every edit of one box is carried
// into the other at once, exactly as the conversion commands would write
// it, by changing only the part of the other box that the edit touches.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <cstddef>
#include <memory>
#include <string>

class QAction;
class QTextEdit;
class QWidget;

namespace keytalk {

struct TargetPatch;

class ConvertAsYouType final : public QObject {
    Q_OBJECT

public:
    // `text` and `morse` are the window's upper and lower boxes. The entry's
    // shortcut works anywhere in `window`.
    ConvertAsYouType(QWidget& window, QTextEdit& text, QTextEdit& morse);
    ~ConvertAsYouType() override;
    ConvertAsYouType(const ConvertAsYouType&) = delete;
    ConvertAsYouType& operator=(const ConvertAsYouType&) = delete;

    // The checkable command, for both boxes' context menus.
    [[nodiscard]] QAction& action() const { return *action_; }

    [[nodiscard]] bool isOn() const { return on_; }
    // Off until turned on. Turning it on converts once, from the box that
    // has the focus, or else from the box that had it last.
    void setOn(bool on);

    // The user's choice is kept in the settings from one run to the next.
    // Nothing is read while the window opens: the choice is read when it
    // first matters, at the first edit of either box that is not a
    // conversion command's own, or when a menu is about to show the entry
    // (call this then, with the menu's box). If it was on, it turns on
    // then, converting from that box. Choosing the entry or pressing its
    // key before that goes by what the window shows: off.
    void recall(QTextEdit& from);

    // Whether the box being followed is too long to follow; the window's
    // caption says so.
    [[nodiscard]] bool isTooLong() const { return markedBox_ != nullptr; }

    // Held by a conversion command while it writes one box from `source`:
    // the write is the command's own, not an edit to follow, and from then
    // on `source` is the box that the other follows.
    class CommandWrite {
    public:
        CommandWrite(ConvertAsYouType& owner, QTextEdit& source) noexcept;
        ~CommandWrite();
        CommandWrite(const CommandWrite&) = delete;
        CommandWrite& operator=(const CommandWrite&) = delete;

    private:
        ConvertAsYouType& owner_;
        QTextEdit& source_;
    };
    [[nodiscard]] CommandWrite commandConverts(QTextEdit& source) noexcept { return {*this, source}; }

signals:
    // Turned on or off, from a menu, the shortcut, setOn() or recall().
    void switched(bool on);
    // isTooLong() has changed.
    void tooLongChanged();

private:
    void choose(bool on);
    void switchTo(bool on, QTextEdit& from);
    void edited(QTextEdit& box, int position);
    void follow(std::size_t reportedAt);
    void bringInStep(QTextEdit& target, const std::u16string& whole);
    void write(QTextEdit& target, const TargetPatch& patch, bool newStep);
    void markTooLong(QTextEdit* source);
    [[nodiscard]] QTextEdit& other(const QTextEdit& box) const;

    QTextEdit& text_;
    QTextEdit& morse_;
    std::unique_ptr<QAction> action_;
    bool on_ = false;
    QList<QMetaObject::Connection> following_;
    QTextEdit* lastFocused_;
    // Until the remembered choice has been read, the edits that read it.
    QList<QMetaObject::Connection> recalling_;

    // The box being followed, and its text that the other box shows the
    // conversion of, as long as `inStep_`.
    QTextEdit* source_ = nullptr;
    std::u16string followed_;
    bool inStep_ = false;
    // Set while this writes the other box, and while a command writes one.
    bool writing_ = false;
    const QTextEdit* commandSource_ = nullptr;
    // The undo steps of the source, and the revision of the other box, as
    // they were after the last update: the update joins the one before
    // while both still are.
    int sourceSteps_ = -1;
    int targetRevision_ = -1;

    QTextEdit* markedBox_ = nullptr;
    QString markedDescription_;
};

}  // namespace keytalk
