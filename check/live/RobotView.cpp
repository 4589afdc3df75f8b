#include "live/RobotView.h"

#include "live/LiveVerdict.h"

namespace veldorik {

void addVerdictPart(std::string& verdict, std::string_view part) {
    if (verdict == kLinkPresent)
        verdict = std::string(kLinkPresentBut) + std::string(part);
    else if (verdict.starts_with(kLinkPresentBut))
        verdict += ", " + std::string(part);
}

RobotReading robotReading(const LiveReport& robot) {
    RobotReading out;
    out.url = robot.url;
    out.status = robot.status;
    out.redirects = robot.redirects;
    out.error = robot.error;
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
        people.verdict = robot.verdict;
    }
}

}  // namespace veldorik
