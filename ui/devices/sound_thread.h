// The one thread on which Qt Multimedia's devices live, so that neither a
// busy window nor a sound server that hangs or goes away can hold up the
// other: the sink is fed there, the source read there, and the window asks
// with a time limit.
#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace keytalk {

class SoundThread {
public:
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;
    SoundThread(SoundThread&&) = delete;
    SoundThread& operator=(SoundThread&&) = delete;
    ~SoundThread() = default;

    // How long the window waits for the thread to answer. Opening a device
    // takes milliseconds; a sound server that hangs would otherwise hang
    // the window with it.
    static constexpr std::chrono::milliseconds kAnswerTime{2500};

    // The thread, started at the first call; it ends with the application.
    static SoundThread& get();

    // Runs `task` on the thread and returns what it returned, or nothing
    // when it did not end within kAnswerTime, or when an earlier task is
    // still stuck there. `task` must own all it uses: it may run late.
    template <typename Result>
    std::optional<Result> ask(std::function<Result()> task);

    // Runs `task` on the thread; does not wait.
    void post(std::function<void()> task);

    // An object that lives on the thread, for queued calls and timers.
    [[nodiscard]] QObject* context() const { return context_; }

    // While any device is playing or listening, the thread's timers run;
    // otherwise they wait. On the thread only.
    void setPlaying(bool playing);

    // A device found the connection to the sound server lost; on the
    // thread only.
    void noteServerLost();

    // Whether a device may be opened now: the server might answer, and Qt
    // has had its chance to reconnect to it (waiting a moment for that
    // when the server was lost only just now). On the thread only.
    [[nodiscard]] bool prepareToOpen();

private:
    class Loop;

    SoundThread();
    void stop();

    std::atomic<bool> stuck_{false};
    Loop* loop_ = nullptr;
    QObject* context_ = nullptr;
};

// Hands results from the sound thread to an object of the window's thread
// for as long as that object lives.
class WindowLink {
public:
    explicit WindowLink(QObject* receiver) : receiver_(receiver) {}

    // Queues `call` to run on the receiver's thread, unless it is gone.
    void post(std::function<void()> call);
    // The receiver is going; nothing more reaches it.
    void cut();

private:
    std::mutex mutex_;
    QObject* receiver_;
};

template <typename Result>
std::optional<Result> SoundThread::ask(std::function<Result()> task) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Result> result;
    };
    if (stuck_) {
        return std::nullopt;
    }
    auto answer = std::make_shared<Answer>();
    post([this, answer, task = std::move(task)] {
        Result result = task();
        const std::lock_guard lock(answer->mutex);
        answer->result = std::move(result);
        answer->ready.notify_all();
        stuck_ = false;
    });
    std::unique_lock lock(answer->mutex);
    if (!answer->ready.wait_for(lock, kAnswerTime, [&] { return answer->result.has_value(); })) {
        stuck_ = true;
        return std::nullopt;
    }
    return std::move(answer->result);
}

}  // namespace keytalk
