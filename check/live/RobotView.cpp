/*
 * Builds and reads verdict texts of the form "есть, но <part>, <part>" and merges what the robot
 * was shown into the people's report. joinRobotView first keeps the robot's reading, then compares
 * whether each side found the link and changes people.verdict to match. The part helpers also
 * serve the joining of rendered pages.
 */
#include "live/RobotView.h"

#include <algorithm>

#include "live/LiveVerdict.h"

namespace veldorik {

void addVerdictPart(std::string& verdict, std::string_view part) {
    if (verdict == kLinkPresent)
        verdict = std::string(kLinkPresentBut) + std::string(part);
    else if (verdict.starts_with(kLinkPresentBut))
        verdict += ", " + std::string(part);
}

bool hasVerdictPart(std::string_view verdict, std::string_view part) {
    if (!verdict.starts_with(kLinkPresentBut)) return false;
    const std::string_view parts = verdict.substr(kLinkPresentBut.size());
    // Whole parts are compared, not substrings: "есть, но nofollow, скрыта" is tried as "nofollow"
    // and then "скрыта", the last part ending at the text's length.
    for (std::size_t at = 0; at <= parts.size();) {
        const std::size_t end = std::min(parts.find(", ", at), parts.size());
        if (parts.substr(at, end - at) == part) return true;
        at = end + 2;
    }
    return false;
}

std::string robotsTxtText(const RobotsTxtNote& note) {
    if (!note.read) return "не прочитан (" + note.why + "): сайт открыт";
    const std::string group =
        note.group.empty() ? "нет группы для Яндекса" : "группа " + note.group;
    return (note.closed() ? note.rule : std::string("открыта")) + " (" + group + ")";
}

std::string robotViewText(const RobotReading& robot) {
    return robot.error.empty() ? robot.verdict : "ошибка: " + robot.error;
}

RobotReading robotReading(const LiveReport& robot) {
    RobotReading out;
    out.url = robot.url;
    out.status = robot.status;
    out.redirects = robot.redirects;
    out.error = robot.error;
    // A failed fetch keeps only its address, status, redirects and error; the verdict stays empty.
    if (robot.failed()) return out;
    out.verdict = robot.verdict;
    out.links = robot.links;
    out.href = robot.href;
    out.rel = robot.rel;
    out.robots = robot.robots;
    return out;
}

void joinRobotView(LiveReport& people, const LiveReport& robot) {
    people.robot = robotReading(robot);
    if (people.failed() || robot.failed()) return;
    const bool toPeople = linkOnPage(people.verdict), toRobot = linkOnPage(robot.verdict);
    if (toPeople && !toRobot) {
        addVerdictPart(people.verdict, kHiddenFromRobot);
    } else if (toRobot && !toPeople) {
        people.verdict = robot.verdict;
        addVerdictPart(people.verdict, kHiddenFromPeople);
    } else if (toRobot) {
        // The robot's text replaces the people's entirely, so parts added to it earlier, such as
        // those of joinRendered, are lost.
        people.verdict = robot.verdict;
    }
}

}  // namespace veldorik
