/*
 * Turns a scheduled check into text for systemd or cron: a service unit, its weekly timer, or a
 * single crontab line. The service and the crontab line build their command from the same argument
 * list, so both run the same check and differ in the quoting their reader needs. Both give nothing
 * when a part of the command holds a line break. The timer carries only the time, not the command.
 */
#include "run/Schedule.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace veldorik {
namespace {

// A line break would end the ExecStart= or crontab line in the middle of the command, and the rest
// would be read as a line of its own. Quoting does not help with that, so callers refuse such
// text.
bool oneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

// An argument as ExecStart= reads it: in double quotes, the backslash and the quote escaped,
// and '%' and '$' doubled so that systemd expands no specifier or variable in it.
std::string unitQuoted(const std::string& arg) {
    // The backslash and the quote get a backslash before them, while '%' and '$' are written
    // twice: 50%"x becomes "50%%\"x".
    std::string out = "\"";
    for (const char c : arg) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%' || c == '$') out += c;
        out += c;
    }
    return out + '"';
}

// A path as a unit's setting reads it whole: '%' doubled.
std::string unitPath(const std::string& path) {
    std::string out;
    for (const char c : path) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

// An argument as a crontab line gives it to the shell: in single quotes, a quote closed and
// escaped, and '%' (which cron takes for a line break) escaped.
std::string cronQuoted(const std::string& arg) {
    // A single-quoted shell string cannot hold a single quote, so the string is closed, an escaped
    // quote added and a new string opened: it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : arg) {
        if (c == '\'')
            out += "'\\''";
        else if (c == '%')
            out += "\\%";
        else
            out += c;
    }
    return out + '\'';
}

void engineArguments(const ScheduledRun& run, std::vector<std::string>& args) {
    const SearchSettings& s = run.search;
    args.insert(args.end(), {"--engine", std::string(engineName(s.engine))});
    // The key, rate and retry options below are not written for this engine, hence the early
    // return.
    if (s.engine == Engine::Html) {
        if (s.searchHost != kSearchHost) args.insert(args.end(), {"--search-host", s.searchHost});
        return;
    }
    // Values equal to the defaults are left out, here and for the rate and the search host, so the
    // command then follows the checker's own default.
    if (!s.apiUrl.empty() && s.apiUrl != kCloudEndpoint)
        args.insert(args.end(), {"--api-url", s.apiUrl});
    if (!run.keyFile.empty()) args.insert(args.end(), {"--api-key-file", run.keyFile});
    if (s.engine == Engine::Cloud) {
        args.insert(args.end(), {"--folder-id", s.folderId, "--search-type",
                                 std::string(searchTypeName(s.searchType))});
        if (!s.region.empty()) args.insert(args.end(), {"--region", s.region});
        if (run.deferred) {
            args.push_back("--deferred");
            if (!run.deferredWait.empty())
                args.insert(args.end(), {"--deferred-wait", run.deferredWait});
        }
    }
    if (s.requestsPerHour != kDefaultRequestsPerHour)
        args.insert(args.end(), {"--per-hour", std::to_string(s.requestsPerHour)});
    // The comma goes before each code but the first: 500 and 503 give "500,503".
    if (!s.retryCodes.empty()) {
        std::string codes;
        for (const int code : s.retryCodes)
            codes += (codes.empty() ? "" : ",") + std::to_string(code);
        args.insert(args.end(), {"--retry-codes", codes});
    }
}

void liveArguments(const ScheduledRun& run, std::vector<std::string>& args) {
    if (!run.live) return;
    args.push_back("--live");
    // Splits the sites at blanks, giving one --target for each. For "one two", the first pass
    // takes 0 to 3; the second starts at 4, finds no further blank, and std::min turns npos into
    // the length, 7. The next search from 7 finds nothing and ends the loop, as it does at once
    // for an empty or blank text.
    std::size_t at = 0;
    while ((at = run.sites.find_first_not_of(" \t", at)) != std::string::npos) {
        const std::size_t end = std::min(run.sites.find_first_of(" \t", at), run.sites.size());
        args.insert(args.end(), {"--target", run.sites.substr(at, end - at)});
        at = end;
    }
    if (!run.userAgent.empty()) args.insert(args.end(), {"--user-agent", run.userAgent});
    if (run.robotView) args.push_back("--robot-view");
}

}  // namespace

std::vector<std::string> scheduledArguments(const ScheduledRun& run) {
    std::vector<std::string> args;
    const RunOptions& o = run.options;
    if (!o.pageCheck) args.push_back("--no-page");
    if (!o.linkCheck) args.push_back("--no-link");
    if (!o.quoted) args.push_back("--unquoted");
    if (o.useProxy) args.insert(args.end(), {"--proxy", o.proxyAddress});
    if (o.pauseRange) args.insert(args.end(), {"--pause-max", std::to_string(*o.pauseRange)});
    // With both checks off there is no query to send, so the engine's options are left out.
    if (o.pageCheck || o.linkCheck) engineArguments(run, args);
    liveArguments(run, args);
    if (!run.history.empty()) args.insert(args.end(), {"--history", run.history});
    // Added to every scheduled run, so that a loss shows in the exit status the scheduler sees.
    args.push_back("--fail-on-loss");
    if (!run.notifyFile.empty()) args.insert(args.end(), {"--notify", run.notifyFile});
    args.insert(args.end(), {"--format", "csv", "-o", run.results});
    if (!run.report.empty()) args.insert(args.end(), {"--report", run.report});
    // A table takes precedence over the two lists, and the column options go only with it.
    if (!run.table.empty()) {
        for (const std::string& column : run.columns) args.insert(args.end(), {"--column", column});
        args.insert(args.end(), {"--links", run.table});
    } else {
        args.push_back(run.pages);
        args.push_back(run.anchors);
    }
    return args;
}

std::optional<std::string> scheduleService(const ScheduledRun& run,
                                           const std::string& lastRunFile) {
    std::string command = unitQuoted(run.checker);
    for (const std::string& arg : scheduledArguments(run)) {
        if (!oneLine(arg)) return std::nullopt;
        command += ' ' + unitQuoted(arg);
    }
    if (!oneLine(run.checker) || !oneLine(lastRunFile)) return std::nullopt;
    return "# Written by Veldorik's schedule dialog (\"Расписание проверок...\"); it removes it "
           "again.\n"
           "[Unit]\n"
           "Description=Veldorik: the scheduled check of placed links\n"
           "Documentation=man:veldorik-check(1)\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "ExecStart=" +
           command +
           "\n"
           // A row that could not be checked (a donor down) is no failure of the schedule; a
           // loss (4) and a notification not sent (5) are.
           "SuccessExitStatus=3\n"
           "StandardError=truncate:" +
           unitPath(lastRunFile) + "\n";
}

std::string scheduleTimer(const WeeklyTime& when) {
    // The array begins on Monday while `weekday` counts from Sunday as 0, so the index is shifted
    // by 6: 0 gives 6, "Sun", and 1 gives 7 % 7 = 0, "Mon".
    static constexpr std::array<const char*, 7> kDays = {"Mon", "Tue", "Wed", "Thu",
                                                         "Fri", "Sat", "Sun"};
    char time[16];
    // The remainders keep each number to two digits, so the text is always eight characters and
    // its terminator. Hour 24 becomes 00, and 7:05 becomes "07:05:00".
    std::snprintf(time, sizeof time, "%02u:%02u:00", when.hour % 24, when.minute % 60);
    return std::string(
               "# Written by Veldorik's schedule dialog; a week the machine was off is made "
               "up for at the next start.\n"
               "[Unit]\n"
               "Description=Veldorik: the scheduled check of placed links\n"
               "Documentation=man:veldorik-check(1)\n"
               "\n"
               "[Timer]\n"
               "OnCalendar=") +
           kDays[(when.weekday + 6) % 7] + " *-*-* " + time +
           "\n"
           "Persistent=true\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

std::optional<std::string> scheduleCronLine(const ScheduledRun& run, const WeeklyTime& when,
                                            const std::string& lastRunFile) {
    // Cron also counts weekdays from Sunday as 0, so no shift is needed here. Monday at 7:05 gives
    // "5 7 * * 1".
    std::string line = std::to_string(when.minute % 60) + ' ' + std::to_string(when.hour % 24) +
                       " * * " + std::to_string(when.weekday % 7) + "  " + cronQuoted(run.checker);
    if (!oneLine(run.checker) || !oneLine(lastRunFile)) return std::nullopt;
    for (const std::string& arg : scheduledArguments(run)) {
        if (!oneLine(arg)) return std::nullopt;
        line += ' ' + cronQuoted(arg);
    }
    // The redirection stands outside the quotes so that the shell acts on it. A single '>'
    // replaces the last run's messages, as truncate: does in the service.
    return line + " 2>" + cronQuoted(lastRunFile);
}

}  // namespace veldorik
