// How assistive technology, such as a screen reader, is shown the window.
#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>
#include <QtGlobal>

class QAction;
class QWidget;

namespace keytalk {

// Presents each top-level MainWindow as a window (a frame on AT-SPI) named
// by its caption; Qt would show a plain top-level widget as an unnamed pane.
// Call once the QApplication exists and before the first MainWindow is
// created: Qt keeps the description it first made for a window. Calling it
// again changes nothing.
void installAccessibility();

// The text for a menu entry that runs `command`: its text and, after a tab,
// its shortcut, as Qt writes its own editing entries. A screen reader speaks
// an entry's text, and the menu shows the part after the tab as the
// entry's shortcut.
[[nodiscard]] QString menuEntryText(const QAction& command);

// Tells a screen reader what a command has done, without moving the focus.
// Qt 6.4 has no announcement, and the description or name changes it sends
// carry no text that Orca 43 could speak; Orca does speak a notification
// as it appears. So each message is a notification that exists only for
// assistive technology: nothing shows on screen.
class Announcer final : public QObject {
    Q_OBJECT

public:
    // The notifications belong to `window`, which must outlive this.
    explicit Announcer(QWidget& window);
    ~Announcer() override;
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    // "Text -> Morse" made the Morse code of `characters` characters of text.
    void convertedToMorse(qsizetype characters);
    // "Text <- Morse" made a text of `characters` characters.
    void convertedToText(qsizetype characters);

    void announce(const QString& message);

private:
    void withdraw();

    QWidget& window_;
    // The last message's notification, while there is one.
    QAccessible::Id notification_ = 0;
};

}  // namespace keytalk
