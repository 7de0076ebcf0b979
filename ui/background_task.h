// Runs one long piece of work off the window's thread, so that the window
// stays usable, with a progress dialog that shows how far it has got and
// offers to cancel it.
#pragma once

#include <QObject>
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
    // Asks the work to stop and waits until it has.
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

    // Asks the work to stop; ended() follows once it has.
    void cancel();

signals:
    // The work has returned or thrown, and its thread is gone.
    void ended();

private:
    void start(std::function<void(const Progress&)> job);
    void showProgress(int permille);
    void finish();

    std::unique_ptr<QProgressDialog> dialog_;
    std::jthread thread_;
};

}  // namespace keytalk
