#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "live/PageReading.h"

namespace veldorik {

class ChildProcess;
class StopFlag;

// The program that reads a page apart from the one that asks: veldorik-page-reader.
inline constexpr std::string_view kPageReaderName = "veldorik-page-reader";

// How the reader program says that it ran out of memory.
inline constexpr int kReaderOutOfMemory = 3;

// Its installed place relative to the running program, then the one a build made; empty when
// neither is there.
std::string pageReaderProgram();

struct ReaderSettings {
    std::string program = pageReaderProgram();
    std::chrono::seconds cpuBudget{5};  // CPU time a page may take to read
    // The reader's address space; 0 for no limit (builds with sanitizers, which reserve more
    // than any sensible cap).
    std::size_t memoryBytes = std::size_t{2} << 30;
    std::size_t maxAnswerBytes = std::size_t{64} << 20;  // what it tells back, at most
};

// A page read by the reader program, or why not.
struct PageRead {
    std::optional<PageReading> reading;
    std::string error;     // "страница не разобрана: ..." when no reading came
    bool stopped = false;  // a stop ended the reading: neither a reading nor a failure
};

// Reads pages with an HTML5 parser in a process of its own, the reader program (a ChildProcess)
// kept for the pages that follow until it fails; another is started then.
// It is limited in memory and, for each page, in CPU time; it is given each page over a pipe
// and tells what it found over another, in the answer's binary form checked here. A stop ends a
// reading under way at once. One thread uses it at a time; a StopFlag may end a reading from
// another.
//
// On the pipes, each page goes as "<length of the address>\n<address><length of the page>\n
// <page>" and each answer comes back as "<length>\n<answer>", lengths in decimal bytes.
class PageReader {
public:
    explicit PageReader(ReaderSettings settings = {}, const StopFlag* stop = nullptr);
    ~PageReader();
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    PageRead read(std::string_view html, std::string_view pageUrl);

private:
    std::unique_ptr<ChildProcess> start() const;

    ReaderSettings m_settings;
    const StopFlag* m_stop;
    std::unique_ptr<ChildProcess> m_process;  // the reader program, while it runs
};

// What the reader program tells back about a page, and the reading made again from it: nullopt
// for anything but a whole answer (cut short, longer, a count or a length beyond its bytes, a
// flag other than 0 or 1). Each field of the reading in its order: a count or a length as 4
// bytes in the machine's order (both programs run on it), a flag as one byte 0 or 1, a text as
// its length and its bytes; the links as their count and each link's href, resolved, text, rel
// (count and texts) and inNoindex; robots as count and texts; canonical and metaCharset each
// as a flag and, when set, a text; refresh as a flag and, when set, its delay (a count) and
// url; the wall marks as count and texts; base as a flag and, when set, a text.
std::string readingToAnswer(const PageReading& reading);
std::optional<PageReading> readingFromAnswer(std::string_view answer);

// The reading as JSON, for reading it with eyes and for comparing two readings, and the reading
// made again from it: nullopt for anything but a reading (a wrong shape, a wrong type, bytes
// that are no JSON).
std::string readingToJson(const PageReading& reading);
std::optional<PageReading> readingFromJson(std::string_view json);

}  // namespace veldorik
