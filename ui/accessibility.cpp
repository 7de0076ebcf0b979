#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QWidget>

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

}  // namespace

void installAccessibility() { QAccessible::installFactory(&accessibleFor); }

}  // namespace keytalk
