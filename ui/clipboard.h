// What the copy commands need of the system clipboard, behind an interface
// so that a test can put a failing clipboard in its place.
#pragma once

#include <QCoreApplication>
#include <QString>

#include "ui/messages.h"

class QClipboard;

namespace keytalk {

class Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual void clear() = 0;
    virtual void setText(const QString& text) = 0;
    // Whether the clipboard is ours and reads back exactly `text`.
    [[nodiscard]] virtual bool holds(const QString& text) = 0;
};

// The platform's clipboard as plain text only. The handle to it is taken
// on first use and kept until the program ends.
class SystemClipboard final : public Clipboard {
public:
    void clear() override;
    void setText(const QString& text) override;
    [[nodiscard]] bool holds(const QString& text) override;

private:
    QClipboard& clipboard();

    QClipboard* clipboard_ = nullptr;
};

// The text did not arrive on the clipboard, typically because another
// program took it over at that moment.
class ClipboardError : public UserError {
    Q_DECLARE_TR_FUNCTIONS(keytalk::ClipboardError)

public:
    ClipboardError();
};

}  // namespace keytalk
