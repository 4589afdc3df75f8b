#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/CheckRun.h"
#include "search/SearchSettings.h"

namespace veldorik {

// When a weekly check runs: a day of the week (1 Monday to 7 Sunday) and a local time.
struct WeeklyTime {
    unsigned weekday = 1;
    unsigned hour = 6;
    unsigned minute = 0;
};

// A check run by the user's own timer, as the checker's options say it. Its secrets are in
// files private to the user (keyFile, the notifications' file); no secret is in the options.
struct ScheduledRun {
    std::string checker;    // the checker program, an absolute path
    SearchSettings search;  // where the queries go (its key and token are not used here)
    bool deferred = false;
    std::string deferredWait;  // as --deferred-wait takes it; empty: the default
    std::string keyFile;       // the key, for the back ends that want one
    RunOptions options;
    bool live = false;
    std::string sites;  // the live check's sites, separated by spaces ("Мой сайт:")
    std::string userAgent;
    bool robotView = false;
    // What it checks: a table of links, or the two lists.
    std::string table;
    // The table's columns the user named, each as --column takes it: "donor=URL статьи".
    std::vector<std::string> columns;
    std::string pages, anchors;
    std::string notifyFile;  // empty: no notifications
    std::string results;     // the results file (CSV, resumable)
    std::string report;      // empty: no report
    std::string history;     // empty: the default history
};

// The checker's arguments for the run (the program itself not among them), so that a scheduled
// run is the window's: the same back end, checks, proxy, live check and lists. It exits 4 on a
// loss (--fail-on-loss), which the notifications, when asked, have told.
std::vector<std::string> scheduledArguments(const ScheduledRun& run);

// The systemd user units that run it: the service (its standard error, the run's summary, kept
// in `lastRunFile`) and the timer. nullopt when an argument or a path holds a line break, which
// no unit file line can hold.
inline constexpr const char* kScheduleUnit = "veldorik-schedule";
std::optional<std::string> scheduleService(const ScheduledRun& run, const std::string& lastRunFile);
std::string scheduleTimer(const WeeklyTime& when);

// The same as a line of the user's crontab, for a desktop without systemd's user manager.
std::optional<std::string> scheduleCronLine(const ScheduledRun& run, const WeeklyTime& when,
                                            const std::string& lastRunFile);

}  // namespace veldorik
