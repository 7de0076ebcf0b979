#include "ui/background_task.h"

#include <QMetaObject>
#include <QProgressDialog>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

namespace keytalk {

namespace {

// Work done within this never shows a dialog; longer work shows one even
// before its first step is done.
constexpr int kShowAfterMs = 300;

// The dialog's steps: fine enough to move smoothly, few enough that the
// work posts no more than a thousand updates however long it runs.
constexpr int kSteps = 1000;

// How long a task that goes waits for its work to stop: work that asks for
// progress between chunks stops well within it, and tidies up after itself
// (a save removes its file) before the window goes on or the program ends;
// work held up in a system call is not waited for longer.
constexpr std::chrono::milliseconds kWaitForWorkToStop(250);

int stepOf(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
        return 0;
    }
    // A length that was only an estimate can be passed.
    done = std::min(done, total);
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kSteps);
}

}  // namespace

// Shared by the work's thread and the task, so that neither outlives what
// it uses.
struct BackgroundTask::Channel {
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable workEnded;
    bool ended = false;
    BackgroundTask* task = nullptr;  // null once the task has gone

    // Runs `call` with the task on the task's thread, if the task is there
    // when it is posted; a task deleted before it runs drops it. `mutex`
    // must be held.
    template <typename Call>
    void postLocked(Call call) {
        if (task != nullptr) {
            BackgroundTask* to = task;
            QMetaObject::invokeMethod(
                to, [to, call = std::move(call)] { call(*to); }, Qt::QueuedConnection);
        }
    }
};

BackgroundTask::BackgroundTask(QWidget& window, const QString& title, const QString& label)
    : dialog_(new QProgressDialog(label, tr("Cancel"), 0, kSteps, &window)), channel_(std::make_shared<Channel>()) {
    channel_->task = this;
    dialog_->setWindowTitle(title);
    // The window stays usable while the work runs.
    dialog_->setWindowModality(Qt::NonModal);
    dialog_->setMinimumDuration(kShowAfterMs);
    dialog_->setAutoReset(false);
    connect(dialog_.data(), &QProgressDialog::canceled, this, &BackgroundTask::cancel);
}

BackgroundTask::~BackgroundTask() {
    bool ended = true;
    {
        std::unique_lock lock(channel_->mutex);
        channel_->task = nullptr;
        channel_->stop.request_stop();
        if (thread_.joinable()) {
            ended = channel_->workEnded.wait_for(lock, kWaitForWorkToStop, [this] { return channel_->ended; });
        }
    }
    if (thread_.joinable()) {
        if (ended) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    delete dialog_.data();
}

void BackgroundTask::start(std::function<void(const Progress&)> job) {
    Q_ASSERT(!thread_.joinable());
    // Starts the dialog's clock.
    dialog_->setValue(0);
    // The thread holds the channel and the job, nothing of this object.
    thread_ = std::thread([channel = channel_, job = std::move(job)] {
        const std::stop_token stop = channel->stop.get_token();
        int posted = 0;
        const Progress progress = [&channel, &stop, &posted](std::uint64_t done, std::uint64_t total) {
            const int step = stepOf(done, total);
            if (step != posted) {
                posted = step;
                const std::lock_guard lock(channel->mutex);
                channel->postLocked([step](BackgroundTask& task) { task.showProgress(step); });
            }
            return !stop.stop_requested();
        };
        // What the work returns or throws goes into its future.
        job(progress);
        {
            const std::lock_guard lock(channel->mutex);
            channel->ended = true;
            channel->postLocked([](BackgroundTask& task) { task.finish(); });
        }
        channel->workEnded.notify_all();
    });
}

void BackgroundTask::cancel() {
    channel_->stop.request_stop();
    if (!dialog_.isNull()) {
        dialog_->cancel();
    }
    emit canceled();
}

void BackgroundTask::showProgress(int permille) {
    if (!dialog_.isNull() && !dialog_->wasCanceled()) {
        dialog_->setValue(permille);
    }
}

void BackgroundTask::finish() {
    thread_.join();
    // Hides the dialog and stops its clock, so that it does not show later.
    if (!dialog_.isNull()) {
        dialog_->reset();
    }
    emit ended();
}

}  // namespace keytalk
