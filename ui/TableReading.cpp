/*
 * Reads a table of links for the window, either its header row alone or all its rows into a
 * LinkRows, and joins lines into text. Both readers give LinkTable callbacks that write into the
 * local result, so headers seen before a failure still reach the caller. The rows are handed over
 * only after every check has passed, never half read.
 */
#include "TableReading.h"

#include <stdexcept>
#include <variant>

#include "base/StopFlag.h"

namespace veldorik {

QString joinedLines(const LineSource& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.lineCount(); ++i) {
        // The break goes before each line but the first: "a" and "b" give "a\nb", with none at the
        // end.
        if (i) text += '\n';
        text += lines.line(i);
    }
    return QString::fromStdString(text);
}

LinkTableRead readTableHeaders(const std::string& path, bool cp1251) {
    LinkTableRead read;
    TableOptions options;
    options.cp1251 = cp1251;
    options.headersRead = [&read](const std::vector<std::string>& headers) {
        read.headers = headers;
    };
    auto opened = LinkTable::open(path, std::move(options));
    // A failure after the headers arrived is dropped: they are all that was asked for.
    if (auto* failure = std::get_if<Message>(&opened); failure && read.headers.empty())
        read.error = std::move(*failure);
    return read;
}

LinkTableRead readLinkTable(const std::string& path, bool cp1251,
                            const std::vector<ColumnChoice>& columns, const StopFlag& stop,
                            std::atomic<std::size_t>& progress) {
    LinkTableRead read;
    TableOptions options;
    options.cp1251 = cp1251;
    options.columns = columns;
    options.headersRead = [&read](const std::vector<std::string>& headers) {
        read.headers = headers;
    };
    options.warn = [&read](const Message& warning) {
        // Three warnings leave the count at 3 and the first one kept.
        if (read.warnings++ == 0) read.firstWarning = warning;
    };
    auto opened = LinkTable::open(path, std::move(options));
    if (auto* failure = std::get_if<Message>(&opened)) {
        // The id is read before the next line moves the message away.
        read.noDonorColumn = failure->id == Message::Id::TableNoDonorColumn;
        read.error = std::move(*failure);
        return read;
    }
    LinkTable& table = *std::get<std::unique_ptr<LinkTable>>(opened);
    auto rows = std::make_shared<LinkRows>();
    rows->path = path;
    rows->columns = columns;
    try {
        const LinkRows::Fill end = rows->fill(table, &stop, &progress);
        // No rows and no error together tell the caller of a stop.
        if (end == LinkRows::Fill::Stopped) return read;
        if (end == LinkRows::Fill::TooLarge) {
            read.error =
                Message::said("Таблица " + path + " слишком велика: больше 4 ГиБ в одном столбце");
            return read;
        }
    } catch (const std::runtime_error& e) {  // a column's temporary file
        read.error = Message::said(std::string("Таблица не прочитана: ") + e.what());
        return read;
    }
    // The fill's result does not carry the table's own error, so it is asked for before the rows
    // are given out.
    if (table.error()) {
        read.error = *table.error();
        return read;
    }
    read.rows = std::move(rows);
    return read;
}

}  // namespace veldorik
