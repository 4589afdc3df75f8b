#pragma once

#include <string>
#include <vector>

#include "Fakes.h"
#include "MemoryGrid.h"
#include "base/StopFlag.h"
#include "html/HtmlSearch.h"
#include "run/CheckRun.h"

namespace veldorik::test {

// One run's seams: fakes in every seam that a test does not fill with its own.
struct RunBench {
    FakeHttp fakeHttp;
    MemoryGrid memoryGrid;
    RecordingProgress progress;
    RecordingSleeper recordingSleeper;
    PacingGenerator pacing;
    StopFlag stopFlag;
    RunOptions options;

    HttpGet* http = &fakeHttp;  // the result pages' client, and the proxy probe's
    ResultsGrid* grid = &memoryGrid;
    Sleeper* sleeper = &recordingSleeper;
    SearchBackend* backend = nullptr;  // none: the result pages of searchHost through *http
    std::string searchHost = "s";
    AuthorPage* author = nullptr;
    const StopFlag* stop = &stopFlag;
    LiveCheck* live = nullptr;
    const LinkSource* links = nullptr;  // the table the lines came from, if any

    RunOutcome run(const LineSource& pages, const LineSource& anchors) {
        HtmlSearch html(*http, searchHost);
        RunSeams seams{pages,    anchors, *grid,   progress, backend ? *backend : html,
                       *http,    *sleeper, pacing, author,   stop,     live,  links};
        return runCheck(options, seams);
    }
    RunOutcome run(const std::vector<std::string>& pages,
                   const std::vector<std::string>& anchors = {}) {
        const VectorLines p(pages), a(anchors);
        return run(p, a);
    }
};

}  // namespace veldorik::test
