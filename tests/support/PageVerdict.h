// A donor page's HTML judged as the live check judges it, with no server: read, then decided
// against the targets and anchor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "live/LiveVerdict.h"
#include "live/PageReading.h"
#include "live/Url.h"

namespace veldorik::test {

inline constexpr std::string_view kPageUrl = "http://donor.test/blog/post.html";

inline LiveReport pageVerdict(const std::string& html, const std::string& anchor = "Купить слона",
                              bool quoted = true,
                              const std::vector<std::string>& targets = {"mysite.ru"},
                              const std::vector<std::string>& robotsHeaders = {}) {
    LiveQuestion question;
    for (const std::string& t : targets) question.targets.push_back(*parseTarget(t));
    question.anchor = anchor;
    question.quoted = quoted;
    std::vector<std::string> headerRobots;
    for (const std::string& h : robotsHeaders)
        for (std::string& d : robotsHeaderDirectives(h)) headerRobots.push_back(d);
    LiveReport report;
    report.url = std::string(kPageUrl);
    decideLive(report, readPage(html, kPageUrl), headerRobots, question);
    return report;
}

}  // namespace veldorik::test
