#pragma once

#include <QString>
#include <string>

#include "run/Schedule.h"

namespace veldorik {

// What the main window hands the schedule dialog: a weekly run with its own settings, and what
// the dialog must keep for it. The dialog places the files (the key, the lists' copies, the
// notifications' settings, the results) in the schedule's private folder.
struct ScheduleRequest {
    ScheduledRun run;      // the window's back end, checks, proxy and live check; its table
    std::string apiKey;    // the key the back end wants (a secret); empty when none is wanted
    bool byToken = false;  // the cloud service signs in with an IAM token, which lives 12 hours
    // The lists as typed, when the run is not over a table: the dialog keeps a copy of them.
    std::string pagesText, anchorsText;
    QString what;  // what it checks, as the dialog says it
};

}  // namespace veldorik
