// Work off the window's thread: what it returns or throws reaches the caller
// through the future once ended() has come, cancelling reaches the work,
// and a task destroyed while its work runs asks it to stop without waiting
// on work that is held up.
#include <QApplication>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "ui/background_task.h"

using keytalk::BackgroundTask;

// Gives a BackgroundTask on the shared window_ a lambda as its work, then checks the future that
// run() returned. The lambdas run on another thread, so they meet the test through atomics, a gate
// under a mutex, or a plain variable read once the future is ready. The tests that keep the task
// alive wait for ended() with a spy. Those that destroy it first count ended() in a variable
// declared outside the task's scope.
class BackgroundTaskTest : public QObject {
    Q_OBJECT

private slots:
    void run_handsWhatTheWorkReturnedToTheCaller();
    void run_rethrowsWhatTheWorkThrew();
    void cancel_asksTheWorkToStopAndEndedFollows();
    void destroying_asksTheWorkToStopAndEndedNeverComes();
    void destroying_whileTheWorkIsHeldUpLetsItGoToEndByItself();

private:
    QWidget window_;
};

void BackgroundTaskTest::run_handsWhatTheWorkReturnedToTheCaller() {
    BackgroundTask task(window_, QStringLiteral("Title"), QStringLiteral("Label"));
    QSignalSpy ended(&task, &BackgroundTask::ended);
    std::thread::id workThread;
    std::future<std::string> result = task.run([&workThread](const BackgroundTask::Progress& progress) {
        workThread = std::this_thread::get_id();
        progress(1, 2);
        return std::string("read");
    });

    QVERIFY(ended.wait(10000));
    QCOMPARE(ended.size(), 1);
    // A zero timeout only looks at the state, so this fails if ended() comes before the result is
    // stored.
    QVERIFY(result.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QCOMPARE(result.get(), std::string("read"));
    QVERIFY(workThread != std::this_thread::get_id());
}

void BackgroundTaskTest::run_rethrowsWhatTheWorkThrew() {
    BackgroundTask task(window_, QStringLiteral("Title"), QStringLiteral("Label"));
    QSignalSpy ended(&task, &BackgroundTask::ended);
    std::future<int> result =
        task.run([](const BackgroundTask::Progress&) -> int { throw std::runtime_error("the file broke off"); });

    QVERIFY(ended.wait(10000));
    // Passes for std::runtime_error or a type derived from it; the message is not compared.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, result.get());
}

void BackgroundTaskTest::cancel_asksTheWorkToStopAndEndedFollows() {
    BackgroundTask task(window_, QStringLiteral("Title"), QStringLiteral("Label"));
    QSignalSpy ended(&task, &BackgroundTask::ended);
    // Atomic because the work sets it while this thread polls it.
    std::atomic<bool> started = false;
    std::future<int> result = task.run([&started](const BackgroundTask::Progress& progress) {
        started = true;
        int steps = 0;
        // A false from progress is the only way out. Counting up to the total would take at least
        // 1,000,000 x 1 ms = 1000 s, far beyond the 10 s wait below.
        while (progress(static_cast<std::uint64_t>(steps), 1'000'000)) {
            ++steps;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    });
    // Without this, cancel() could come before the work has begun, and the test would not show
    // running work being stopped.
    QTRY_VERIFY(started);

    task.cancel();

    QVERIFY(ended.wait(10000));
    QCOMPARE(result.get(), -1);
}

void BackgroundTaskTest::destroying_asksTheWorkToStopAndEndedNeverComes() {
    std::atomic<bool> started = false;
    std::future<bool> result;
    int endedSignals = 0;
    {
        BackgroundTask task(window_, QStringLiteral("Title"), QStringLiteral("Label"));
        connect(&task, &BackgroundTask::ended, this, [&endedSignals] { ++endedSignals; });
        result = task.run([&started](const BackgroundTask::Progress& progress) {
            started = true;
            while (progress(0, 1)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        });
        QTRY_VERIFY(started);
    }

    QVERIFY(result.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    QCOMPARE(result.get(), true);
    // Delivers what is already queued for this thread, so that a late ended() would be counted
    // before the comparison.
    QCoreApplication::processEvents();
    QCOMPARE(endedSignals, 0);
}

// A read of a stalled network file can block for minutes: the task must
// not wait for it, and the work, when it comes back, must reach nothing of
// the task.
void BackgroundTaskTest::destroying_whileTheWorkIsHeldUpLetsItGoToEndByItself() {
    // Holds the work up until the test opens it. The mutex guards both flags, and the work keeps
    // its own shared_ptr, so the gate lasts as long as either side needs it.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    };
    const auto gate = std::make_shared<Gate>();
    std::future<int> result;
    int endedSignals = 0;
    {
        BackgroundTask task(window_, QStringLiteral("Title"), QStringLiteral("Label"));
        connect(&task, &BackgroundTask::ended, this, [&endedSignals] { ++endedSignals; });
        result = task.run([gate](const BackgroundTask::Progress& progress) {
            std::unique_lock lock(gate->mutex);
            gate->entered = true;
            gate->changed.notify_all();
            // Waiting releases the mutex, which lets the test see entered and later set open; the
            // predicate ignores spurious wakeups.
            gate->changed.wait(lock, [&gate] { return gate->open; });
            // Asked to stop while it was held up.
            return progress(1, 2) ? 1 : -1;
        });
        // Declared after the task, so the lock is released before the task is destroyed.
        std::unique_lock lock(gate->mutex);
        QVERIFY(gate->changed.wait_for(lock, std::chrono::seconds(30), [&gate] { return gate->entered; }));
    }
    // The gate is still shut, so getting here with a timeout shows that the destructor did not
    // wait for the work.
    QVERIFY(result.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);

    {
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    QVERIFY(result.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    // The work calls progress only after the task is gone; -1 means that call returned false.
    QCOMPARE(result.get(), -1);
    QTest::qWait(50);
    QCOMPARE(endedSignals, 0);
    QVERIFY(window_.findChildren<QProgressDialog*>().isEmpty());
}

QTEST_MAIN(BackgroundTaskTest)
#include "background_task_test.moc"
