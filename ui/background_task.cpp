#include "ui/background_task.h"

#include <QMetaObject>
#include <QProgressDialog>
#include <QWidget>
#include <algorithm>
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

int stepOf(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
        return 0;
    }
    // A length that was only an estimate can be passed.
    done = std::min(done, total);
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kSteps);
}

}  // namespace

BackgroundTask::BackgroundTask(QWidget& window, const QString& title, const QString& label)
    : dialog_(std::make_unique<QProgressDialog>(label, tr("Cancel"), 0, kSteps, &window)) {
    dialog_->setWindowTitle(title);
    // The window stays usable while the work runs.
    dialog_->setWindowModality(Qt::NonModal);
    dialog_->setMinimumDuration(kShowAfterMs);
    dialog_->setAutoReset(false);
    connect(dialog_.get(), &QProgressDialog::canceled, this, &BackgroundTask::cancel);
}

// Joined before anything of this object goes; what the thread posted to it
// is dropped with it.
BackgroundTask::~BackgroundTask() {
    thread_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BackgroundTask::start(std::function<void(const Progress&)> job) {
    Q_ASSERT(!thread_.joinable());
    // Starts the dialog's clock.
    dialog_->setValue(0);
    thread_ = std::jthread([this, job = std::move(job)](const std::stop_token& stop) {
        int posted = 0;
        const Progress progress = [this, &stop, &posted](std::uint64_t done, std::uint64_t total) {
            const int step = stepOf(done, total);
            if (step != posted) {
                posted = step;
                QMetaObject::invokeMethod(
                    this, [this, step] { showProgress(step); }, Qt::QueuedConnection);
            }
            return !stop.stop_requested();
        };
        // What the work returns or throws goes into its future.
        job(progress);
        QMetaObject::invokeMethod(
            this, [this] { finish(); }, Qt::QueuedConnection);
    });
}

void BackgroundTask::cancel() {
    thread_.request_stop();
    dialog_->cancel();
}

void BackgroundTask::showProgress(int permille) {
    if (!dialog_->wasCanceled()) {
        dialog_->setValue(permille);
    }
}

void BackgroundTask::finish() {
    thread_.join();
    // Hides the dialog and stops its clock, so that it does not show later.
    dialog_->reset();
    emit ended();
}

}  // namespace keytalk
