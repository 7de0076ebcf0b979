#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLatin1StringView>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <utility>

#include "ui/main_window.h"

namespace keytalk {

namespace {

// A screen reader announces a window by its role and name, and the name of a
// window is its caption, as the desktop's window list shows it; a shorter
// accessible name set on the window would hide it. Children, states and
// actions stay Qt's own.
class WindowAccessible final : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return widget()->windowTitle();
        }
        return QAccessibleWidget::text(kind);
    }
};

// Qt asks once for every class of the object, most derived first, so this
// sees the window before Qt's own factory would take it for a plain widget.
QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (className != QLatin1StringView(MainWindow::staticMetaObject.className())) {
        return nullptr;
    }
    auto* window = qobject_cast<MainWindow*>(object);
    if (window == nullptr || !window->isWindow()) {
        return nullptr;
    }
    return new WindowAccessible(window);
}

// A notification that exists only for assistive technology: no widget,
// nothing on screen. Its parent is the window, but the window does not list
// it among its children, so a reader walking the window meets only the
// seven controls.
class NotificationAccessible final : public QAccessibleInterface {
public:
    NotificationAccessible(QWidget& window, QString message) : window_(&window), message_(std::move(message)) {}

    [[nodiscard]] bool isValid() const override { return window_ != nullptr; }
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override { return window_ != nullptr ? window_->windowHandle() : nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override {
        return window_ != nullptr ? QAccessible::queryAccessibleInterface(window_) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }
    [[nodiscard]] QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? message_ : QString();
    }
    void setText(QAccessible::Text /*kind*/, const QString& /*text*/) override {}
    [[nodiscard]] QRect rect() const override { return {}; }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Notification; }
    [[nodiscard]] QAccessible::State state() const override { return {}; }

private:
    QPointer<QWidget> window_;
    QString message_;
};

}  // namespace

void installAccessibility() { QAccessible::installFactory(&accessibleFor); }

QString menuEntryText(const QAction& command) {
    const QKeySequence shortcut = command.shortcut();
    if (shortcut.isEmpty()) {
        return command.text();
    }
    return command.text() + u'\t' + shortcut.toString(QKeySequence::NativeText);
}

Announcer::Announcer(QWidget& window) : window_(window) {}

Announcer::~Announcer() { withdraw(); }

void Announcer::convertedToMorse(qsizetype characters) {
    announce(characters == 1 ? tr("Converted to Morse code: 1 character")
                             : tr("Converted to Morse code: %L1 characters").arg(characters));
}

void Announcer::convertedToText(qsizetype characters) {
    announce(characters == 1 ? tr("Converted to text: 1 character")
                             : tr("Converted to text: %L1 characters").arg(characters));
}

// A new notification each time, as a desktop's are: a reader that keeps an
// object's name would otherwise speak the old message.
void Announcer::announce(const QString& message) {
    if (!QAccessible::isActive()) {
        return;
    }
    withdraw();
    auto* notification = new NotificationAccessible(window_, message);
    notification_ = QAccessible::registerAccessibleInterface(notification);
    QAccessibleEvent shown(notification, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void Announcer::withdraw() {
    if (notification_ != 0) {
        QAccessible::deleteAccessibleInterface(notification_);
        notification_ = 0;
    }
}

}  // namespace keytalk
