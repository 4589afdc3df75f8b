#pragma once

#include <QString>
#include <string>

namespace veldorik {

// When the result pages ("Выдача Яндекса") end a run with `failure` (its text as the error box
// shows it) because the search answers plain HTTP with a redirect (to HTTPS) or with its
// anti-robot check, what the status line adds: the back ends that work instead, the Search
// API's two, and where to choose them. Empty for any other failure.
QString resultPagesStopHint(const std::string& failure);

}  // namespace veldorik
