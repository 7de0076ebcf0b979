#include "ui/keyboard_access.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QStyle>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <chrono>

namespace keytalk {

namespace {

bool isEnter(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isShiftF10(const QKeyEvent& key) {
    return key.key() == Qt::Key_F10 && (key.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

// Waits this long for a popup menu to take the keyboard focus, on a platform
// where it may stay with the window.
constexpr std::chrono::milliseconds kMenuFocusWait(500);

// Makes active the entry Down would: the first that can be chosen, unless
// an entry is active already.
void activateFirstEntry(QMenu& menu) {
    if (menu.activeAction() != nullptr) {
        return;
    }
    const bool disabledToo = menu.style()->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled, nullptr, &menu) != 0;
    for (QAction* entry : menu.actions()) {
        if (!entry->isSeparator() && entry->isVisible() && (disabledToo || entry->isEnabled())) {
            menu.setActiveAction(entry);
            return;
        }
    }
}

// On X11 a popup menu takes the keyboard focus a moment after it opens, and
// Qt reports that to a screen reader as the window becoming active again;
// an entry made active before would be spoken and then talked over by the
// window's caption. So the entry waits for the menu to have the focus.
void activateFirstEntryOnceFocused(QMenu& menu) {
    if (QGuiApplication::focusWindow() == menu.windowHandle()) {
        activateFirstEntry(menu);
        return;
    }
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &menu, [&menu](QWindow* focus) {
        if (focus == menu.windowHandle()) {
            activateFirstEntry(menu);
        }
    });
    QTimer::singleShot(kMenuFocusWait, &menu, [&menu] { activateFirstEntry(menu); });
}

}  // namespace

KeyboardAccess::KeyboardAccess(std::initializer_list<QAbstractButton*> buttons, std::initializer_list<QWidget*> boxes) {
    for (QAbstractButton* button : buttons) {
        button->installEventFilter(this);
    }
    for (QWidget* box : boxes) {
        box->installEventFilter(this);
    }
}

bool KeyboardAccess::eventFilter(QObject* watched, QEvent* event) {
    if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
        if (event->type() != QEvent::KeyPress || !isEnter(*static_cast<QKeyEvent*>(event))) {
            return false;
        }
        // Held down, the key presses the button once, as Space does.
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            button->click();
        }
        return true;
    }

    auto* box = qobject_cast<QWidget*>(watched);
    if (box == nullptr) {
        return false;
    }
    if (event->type() == QEvent::KeyPress && isShiftF10(*static_cast<QKeyEvent*>(event))) {
        // Where Qt puts the menu for the Menu key: at the text cursor.
        const QPoint at = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, at, box->mapToGlobal(at),
                                    static_cast<QKeyEvent*>(event)->modifiers());
        QCoreApplication::sendEvent(box, &menuEvent);
        return true;
    }
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // The box opens its menu first. A menu opened with the mouse keeps
        // no entry active, as the pointer chooses one.
        watched->event(event);
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            activateFirstEntryOnceFocused(*menu);
        }
        return true;
    }
    return false;
}

}  // namespace keytalk
