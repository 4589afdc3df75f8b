#pragma once

#include <optional>
#include <string>
#include <vector>

#include "EngineOptions.h"
#include "live/LiveVerdict.h"
#include "output/RowOutput.h"
#include "run/CheckRun.h"
#include "table/ColumnKinds.h"

namespace veldorik::cli {

// The checker's options, as its command line gives them.
struct Options {
    RunOptions run;
    std::string pagesPath;
    std::optional<std::string> anchorsPath;
    std::optional<std::string> outputPath;
    bool cp1251 = false;
    OutputFormat format = OutputFormat::Text;
    bool resume = false;
    EngineOptions engine;
    bool live = false;
    std::vector<LiveTarget> targets;
    std::string userAgent;  // of the live fetches; empty: liveUserAgent()
    // --evidence: the folder where the pages of lost links are kept as fetched.
    std::optional<std::string> evidenceFolder;
    bool robotView = false;  // --robot-view: each page fetched a second time as YandexBot
    bool render = false;     // --render: each page rendered by the browser engine too
    std::optional<std::string> screenshotsDir;  // --screenshots: pictures of rendered pages
    bool screenshotsOfLosses = false;           // --screenshots-of losses
    std::optional<std::string> historyPath;
    bool noHistory = false;
    bool failOnLoss = false;
    std::optional<std::string> linksPath;   // --links: a table of links instead of the lists
    std::optional<std::string> reportPath;  // --report: the XLSX report written at the end
    std::string reportTitle;                 // --report-title: "Сводка"'s title
    bool reportCosts = false;                // --report-costs: our paid queries on "Сводка"
    std::vector<ColumnChoice> columns;      // --column KIND="Header": the table's columns named
    std::optional<std::string> notifyPath;  // --notify: the channels told of new losses
    bool notifyDigest = false;              // --notify-digest: a message every run
};

}  // namespace veldorik::cli
