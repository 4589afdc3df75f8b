#pragma once

#include <QPointer>
#include <QProgressBar>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "run/CheckRun.h"

namespace veldorik {

// The run's progress on the progress bar, from the run's thread. Positions come faster than the
// window needs them: only the latest is shown. A range of 0 to 0 shows an empty bar rather than
// a busy animation. The bar's text says the rows done of all and, once a row is done, about how
// long the rest will take at the pace so far (runProgressText); the window hides it when the
// run ends (endRunProgress).
class RunProgress final : public Progress {
public:
    explicit RunProgress(QProgressBar* bar) : m_bar(bar) {}
    // The last position goes to the bar at once, ahead of the run's end.
    ~RunProgress() override;
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;
    void setRange(int minimum, int maximum) override;
    // Shown at the bar's next frame: a bar repainted for every row would keep the window busy.
    void setPosition(int position) override;

private:
    struct State {
        std::atomic<int> position{0};
        std::atomic<int> rows{0};
        std::atomic<bool> posted{false};
        std::atomic<bool> ended{false};  // the last position was shown: later frames show none
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    };
    static void show(QProgressBar* bar, State& state);
    QPointer<QProgressBar> m_bar;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// "3 из 10, осталось ≈ 1:25": `done` rows of `rows`, `elapsed` since the first began.
QString runProgressText(int done, int rows, std::chrono::steady_clock::duration elapsed);
// The bar as it is between runs: its text hidden.
void endRunProgress(QProgressBar* bar);

// Reloads the author's page on the UI thread, by `reload` in the event loop of `context`
// (nothing happens once `context` is gone).
class QueuedAuthorPage final : public AuthorPage {
public:
    QueuedAuthorPage(QObject* context, std::function<void()> reload)
        : m_context(context), m_reload(std::move(reload)) {}
    void reload() override;

private:
    QObject* m_context;
    std::function<void()> m_reload;
};

}  // namespace veldorik
