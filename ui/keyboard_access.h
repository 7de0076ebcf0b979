// Keys that keyboard users, and screen-reader users most of all, expect of a
// Linux desktop program beyond what Qt's controls do by themselves.
#pragma once

#include <QObject>
#include <initializer_list>

class QAbstractButton;
class QEvent;
class QWidget;

namespace keytalk {

class KeyboardAccess final : public QObject {
    Q_OBJECT

public:
    // Return and Enter press each of `buttons` while it has the focus; no
    // button becomes the window's default, so Enter in any other control
    // presses none. Shift+F10 opens each of `boxes`' context menu as the
    // Menu key does, and a menu opened by either key starts with its first
    // entry active, so that a screen reader speaks it.
    KeyboardAccess(std::initializer_list<QAbstractButton*> buttons, std::initializer_list<QWidget*> boxes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace keytalk
