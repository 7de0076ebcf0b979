// Runs one long piece of work off the window's thread, so that the window
// stays usable, with a progress dialog that shows how far it has got and
// offers to cancel it.
//
// The work's thread and the task share only a small channel: whether to
// stop, whether the work has ended, and the task while it listens. So the
// task can go while the work is held up in a system call (a read of a
// stalled network file, say): the work ends by itself later, and nothing it
// does then reaches the task or the window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

class QProgressDialog;
class QWidget;

namespace keytalk {

class BackgroundTask final : public QObject {
    Q_OBJECT

public:
    // Told how far the work has got, on the work's thread; returning false
    // asks the work to stop.
    using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

    // The dialog, over `window`, shows only once the work has taken long
    // enough to be worth watching.
    BackgroundTask(QWidget& window, const QString& title, const QString& label);
    // Asks the work to stop and waits a moment for it. Work that is still
    // busy after that is let go, to end by itself.
    ~BackgroundTask() override;

    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Starts `work`, called with a Progress, on a thread of its own; once
    // for each task. The future holds what the work returns, or rethrows
    // what it threw, and is ready when ended() comes; it is the caller's,
    // so that nothing the work writes lives in this object or beside it.
    template <typename Work>
    [[nodiscard]] auto run(Work work) -> std::future<std::invoke_result_t<Work&, const Progress&>> {
        using Result = std::invoke_result_t<Work&, const Progress&>;
        // Shared, as std::function copies what it holds.
        auto task = std::make_shared<std::packaged_task<Result(const Progress&)>>(std::move(work));
        std::future<Result> result = task->get_future();
        start([task](const Progress& progress) { (*task)(progress); });
        return result;
    }

    // Asks the work to stop; ended() follows once it has, if the task is
    // still there.
    void cancel();

signals:
    // The work has returned or thrown, and its thread is gone.
    void ended();
    // The work was asked to stop, by cancel() or the dialog's Cancel.
    void canceled();

private:
    struct Channel;

    void start(std::function<void(const Progress&)> job);
    void showProgress(int permille);
    void finish();

    // A child of the window, which may delete it first.
    QPointer<QProgressDialog> dialog_;
    std::shared_ptr<Channel> channel_;
    std::thread thread_;
};

}  // namespace keytalk
