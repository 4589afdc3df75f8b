#pragma once

#include <QString>
#include <string>

namespace veldorik {

// The history keeps its times in UTC ("2026-12-01T21:30:00Z"); the window shows them in local
// time, as the reports do: in Moscow "02.12.2026 00:30:00", and the date alone "02.12.2026".
// A time that cannot be read is shown as it is.
QString localCheckTime(const std::string& utc);
QString localCheckDate(const std::string& utc);

}  // namespace veldorik
