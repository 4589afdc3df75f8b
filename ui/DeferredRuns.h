#pragma once

#include <QString>

#include <string>

#include "api/DeferredSettings.h"
#include "run/CheckRun.h"

namespace veldorik {

// Where the window keeps the journals of its deferred runs: "deferred" in the program's data
// folder, beside the history of checks; empty when there is no home folder.
std::string deferredFolder();

// The journal of a deferred run over these lists with these checks, in `folder`: one file per
// set of them, named by their SHA-256, so that the next Start with the same ones finds it.
std::string deferredJournalPath(const std::string& folder, const LineSource& pages,
                                const LineSource& anchors, const RunOptions& options);

// Removes the journals in `folder` older than the service keeps their answers (journalExpired).
void removeExpiredJournals(const std::string& folder);

// What the status line says while a deferred run waits for its answers.
QString deferredProgressText(const DeferredProgress& progress);

// A run whose progress the window shows otherwise (a deferred run's, by answers): the run's own
// positions go nowhere.
class IgnoredProgress final : public Progress {
public:
    void setRange(int /*minimum*/, int /*maximum*/) override {}
    void setPosition(int /*position*/) override {}
};

}  // namespace veldorik
