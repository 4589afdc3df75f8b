// A search engine on loopback whose pages named "lost..." drop out of the index on a signal.
#pragma once

#include <atomic>
#include <string>

#include "ScriptedServer.h"
#include "TestSupport.h"
#include "html/Queries.h"

namespace veldorik::test {

// Answers every request with a results page, and a page named "lost..." with the page of
// nothing found once `gone` is set.
inline ScriptedServer::Handler losingSearch(const std::atomic<bool>& gone) {
    return [&gone](Connection& c) {
        while (auto head = c.readRequest()) {
            const bool lost = gone && head->find("lost") != std::string::npos;
            c.send(httpResponse(lost ? std::string(notFoundMarker())
                                     : std::string("<html>results</html>")));
        }
    };
}

}  // namespace veldorik::test
