// Status and header lines of a response, one per input line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/ResponseHead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    veldorik::ResponseHead head(64);  // a small limit, so that long lines are reached
    using Step = veldorik::ResponseHead::Step;
    Step step = Step::MoreLines;
    while (step == Step::MoreLines && !rest.empty()) {
        const std::size_t end = rest.find('\n');
        step = head.line(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if ((step == Step::Fail) != !head.failure().empty()) std::abort();
    if (step == Step::ReadBody && (head.status() < 200 || head.status() > 299)) std::abort();
    return 0;
}
