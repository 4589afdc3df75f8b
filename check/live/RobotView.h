#pragma once

#include <string>
#include <string_view>

#include "live/LiveReport.h"

namespace veldorik {

// The verdict parts of what Yandex's robot is shown and may read.
inline constexpr std::string_view kClosedInRobotsTxt = "страница закрыта в robots.txt";
inline constexpr std::string_view kHiddenFromPeople = "людям не показывается";
inline constexpr std::string_view kHiddenFromRobot = "роботу не показывается";

// Adds a part to a verdict that finds the link: "есть" becomes "есть, но <part>", and
// "есть, но nofollow" becomes "есть, но nofollow, <part>". Other verdicts are left as they are.
void addVerdictPart(std::string& verdict, std::string_view part);

// What robots.txt said, in a few words for the report and the tip: "Disallow: /private (группа
// Yandex)", "открыта (группа *)", "открыта (нет группы для Яндекса)", "не прочитан (HTTP 404):
// сайт открыт".
std::string robotsTxtText(const RobotsTxtNote& note);
// The robot's reading in a few words: its verdict, or "ошибка: " and its failure.
std::string robotViewText(const RobotReading& robot);

// Whether a verdict that finds the link carries `part` ("есть, но nofollow, <part>").
bool hasVerdictPart(std::string_view verdict, std::string_view part);

// The robot's reading as the report keeps it beside the people's.
RobotReading robotReading(const LiveReport& robot);

// Joins the robot's reading (`robot`, a report of the same page fetched as YandexBot) into the
// people's: a link shown to people only reads kHiddenFromRobot, one shown to the robot only
// reads kHiddenFromPeople (with the robot's obstacles), one shown to both reads as the robot
// reads it (its own meta robots and X-Robots-Tag count). A robot fetch that failed leaves the
// people's verdict standing; so does a people's failure, which stays the row's.
void joinRobotView(LiveReport& people, const LiveReport& robot);

}  // namespace veldorik
