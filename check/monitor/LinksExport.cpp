/*
 * Turns a list of tracked links, in the order given, into a CSV file or a report workbook. The CSV
 * side writes records to a temporary file, then flushes, syncs, closes and renames it, so a
 * failure on the way leaves an earlier file at the target path as it was. The report side fills
 * one row per link and leaves the file handling to ReportWriter. Both hand a failure back as a
 * Message.
 */
#include "monitor/LinksExport.h"

#include <csv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "base/ErrorText.h"
#include "output/CsvParts.h"
#include "report/ReportWriter.h"

namespace veldorik {
namespace {

std::string_view kindWord(LinkKind kind) {
    switch (kind) {
        case LinkKind::Fine: return "в порядке";
        case LinkKind::Lost: return "потеряна";
        case LinkKind::Failing: return "ошибка";
    }
    // Reached only by a number outside the enum, which a cast from the database could give; the
    // cell is then empty.
    return {};
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

// Writes one record of `fields`, each quoted by libcsv.
bool writeRecord(std::FILE* out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0 && std::fputc(kCsvSeparator, out) == EOF) return false;
        // The apostrophe goes in before quoting, so it becomes part of the cell's text: a
        // formula-shaped =A1 is written as '=A1.
        const std::string field = formulaShaped(fields[i]) ? "'" + fields[i] : fields[i];
        if (csv_fwrite(out, field.data(), field.size()) != 0) return false;
    }
    return std::fputs("\r\n", out) != EOF;
}

// Takes the error number as an argument because cleanup calls such as close and unlink may change
// errno before the message is made.
Message failedFile(const std::string& path, int error) {
    return Message::said("не удалось записать " + path + ": " + systemErrorText(error));
}

}  // namespace

std::vector<std::string> linksCsvHeader() {
    return {"Донор",     "Страница",    "Акцептор",  "Анкор", "Страница в Яше", "Ссылка в Яше",
            "На странице", "Состояние", "С",         "Проверена", "Цена",  "Валюта",
            "Размещена", "Гарантия до", "Биржа", "Разобрано", "Заметка"};
}

std::optional<Message> writeLinksCsv(const std::string& path,
                                     const std::vector<TrackedLink>& links) {
    // mkstemp replaces the six X's in this string with the name it chose. Staying in the target's
    // folder keeps the later rename within one file system.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return failedFile(path, errno);
    // Once fdopen succeeds the stream owns the descriptor; until then it must be closed by hand,
    // as the branch below does.
    std::unique_ptr<std::FILE, FileCloser> out(::fdopen(fd, "w"));
    if (!out) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return failedFile(path, error);
    }
    bool written = writeRecord(out.get(), linksCsvHeader());
    for (const TrackedLink& l : links) {
        if (!written) break;
        written = writeRecord(out.get(), {l.shownDonor(), l.page, l.acceptor, l.anchor,
                                          l.verdicts[0], l.verdicts[1], l.verdicts[2],
                                          std::string(kindWord(l.kind)), l.since, l.checkedAt,
                                          l.price, l.currency, l.placed, l.warrantyUntil,
                                          l.exchange, l.dealtAt.value_or(""), l.dealtNote});
    }
    // The flush must come before fsync, which only reaches data already handed to the kernel.
    written = written && std::fflush(out.get()) == 0 && ::fsync(fd) == 0;
    const int error = errno;
    // Released so that the result of fclose can be looked at; the deleter would drop it. The call
    // stands first in the condition, so the file is closed even after a failed write.
    std::FILE* file = out.release();
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int failure = written ? errno : error;
        ::unlink(temporary.c_str());
        return failedFile(path, failure);
    }
    return std::nullopt;
}

std::optional<Message> writeLinksReport(const std::string& path,
                                        const std::vector<TrackedLink>& links) {
    ReportHead head;
    head.when = std::time(nullptr);
    head.backend = "история проверок";
    auto made = ReportWriter::create(path, head);
    if (auto* failure = std::get_if<Message>(&made)) return *failure;
    ReportWriter& report = *std::get<std::unique_ptr<ReportWriter>>(made);
    std::size_t line = 0;
    for (const TrackedLink& l : links) {
        ReportRow row;
        row.line = ++line;
        row.donor = l.shownDonor();
        row.acceptor = l.acceptor;
        row.anchor = l.anchor;
        row.pageVerdict = l.verdicts[0];
        row.linkVerdict = l.verdicts[1];
        row.liveVerdict = l.verdicts[2];
        if (l.kind == LinkKind::Failing) row.error = "ошибка проверки";
        // Only an open loss that nobody has dealt with is marked; a link still lost but dealt with
        // keeps its verdicts without the mark.
        if (l.loss && !l.dealtAt) row.change = ChangeMark::Lost;
        report.add(row);
    }
    return report.finish({});
}

}  // namespace veldorik
