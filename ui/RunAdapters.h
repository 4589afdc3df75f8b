#pragma once

#include <QPointer>
#include <QProgressBar>

#include <atomic>
#include <functional>
#include <memory>

#include "run/CheckRun.h"

namespace veldorik {

// The run's progress on the progress bar, from the run's thread. Positions come faster than the
// window needs them: only the latest is shown. A range of 0 to 0 shows an empty bar rather than
// a busy animation.
class RunProgress final : public Progress {
public:
    explicit RunProgress(QProgressBar* bar) : m_bar(bar) {}
    void setRange(int minimum, int maximum) override;
    void setPosition(int position) override;

private:
    struct State {
        std::atomic<int> position{0};
        std::atomic<bool> posted{false};
    };
    QPointer<QProgressBar> m_bar;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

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
