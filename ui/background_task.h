// Runs one long piece of work off the window's thread, so that the window
// stays usable, with a progress dialog that shows how far it has got and
// offers to cancel it.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

class QProgressDialog;
class QWidget;

namespace keytalk {

class BackgroundTask final : public QObject {
    Q_OBJECT

public:
    // Told how far the work has got, on the work's thread; returning false
    // asks the work to stop.
    using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;
    // Runs on a thread of its own. Returns whether it ran to its end, false
    // when it stopped because it was asked to.
    using Work = std::function<bool(const Progress& progress)>;

    // Starts `work` at once. The dialog, over `window`, shows only once the
    // work has taken long enough to be worth watching.
    BackgroundTask(QWidget& window, const QString& title, const QString& label, Work work);
    // Asks the work to stop and waits until it has.
    ~BackgroundTask() override;

    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Asks the work to stop; ended() follows once it has.
    void cancel();

    // Once ended() has come: whether the work ran to its end. Rethrows what
    // the work threw, so that it reaches the window inside a command.
    [[nodiscard]] bool ranToEnd() const;

signals:
    // The work has returned or thrown, and its thread is gone.
    void ended();

private:
    void showProgress(int permille);
    void finish();

    std::unique_ptr<QProgressDialog> dialog_;
    // Written by the work's thread before it ends, read only after.
    bool ranToEnd_ = false;
    std::exception_ptr error_;
    // Last, so that it is stopped and joined before the rest goes.
    std::jthread thread_;
};

}  // namespace keytalk
