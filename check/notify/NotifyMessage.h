#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryTypes.h"
#include "history/LossRecord.h"

namespace veldorik {

// What a message of a run says, the losses aside: how the run went.
struct NotifyCounts {
    std::string checkedAt;  // isoUtc: when the run began
    std::size_t rows = 0;
    std::size_t rowErrors = 0;  // rows that failed or met a bot wall
    std::size_t pagesIndexed = 0, linksIndexed = 0;
    std::optional<std::size_t> liveFound;  // with the live check only
};

// A link that is no longer counted: the live check found it, and now finds it "есть, но ..."
// (closed by robots.txt, nofollow, noindex, hidden).
struct NoLongerCounted {
    std::string page, anchor, donor, acceptor;
    std::string before, now;  // the live verdicts
};

struct NotifyContent {
    std::vector<Loss> lost;  // not yet told on the channel, oldest first
    std::vector<Loss> back;  // found back by the run
    std::vector<NoLongerCounted> noLongerCounted;
    NotifyCounts counts;
};

// A message: its first line (a mail's subject) gives the count of losses, then the losses named
// (the first 20, then how many more), the links back, those no longer counted, each a section
// of its own, and the run's counts.
struct NotifyMessage {
    std::string subject;
    std::string body;  // the subject's line first, lines ending in '\n'

    // How many of a section's links are named; the rest are counted.
    static constexpr std::size_t kMostNamed = 20;
};

NotifyMessage notifyMessage(const NotifyContent& content);
// The message of --test-notify.
NotifyMessage testMessage();

// "https://d.ru/p → my.ru «окна»: ссылка в Яше: есть в индексе → нет в индексе; с 02.12.2026":
// a loss as a message and `history --lost` name it (the donor as the table wrote it, else the
// page; the acceptor when the line had one).
std::string lossLine(const Loss& loss);

// The parts of `text` of at most `most` characters each (as UTF-16 counts them, which is how
// the Bot API counts), cut after a line where one ends early enough.
std::vector<std::string> splitText(const std::string& text, std::size_t most);

}  // namespace veldorik
