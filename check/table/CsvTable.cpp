#include "table/CsvTable.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>
#include <utility>

#include "base/Lines.h"
#include "base/Text.h"

namespace veldorik {
namespace {

std::string systemError(int error) {
    char buf[256];
    return strerror_r(error, buf, sizeof buf);  // the GNU form: returns the text
}

constexpr std::array<char, 3> kSeparators = {';', '\t', ','};
// libcsv's state inside a field begun (its FIELD_BEGUN, which csv.h does not export).
constexpr int kCsvFieldBegun = 2;

}  // namespace

CsvRecords::CsvRecords(const std::string& path, std::string name, bool cp1251)
    : m_name(std::move(name)), m_cp1251(cp1251) {
    if (path == "-") {
        m_fd = STDIN_FILENO;
    } else {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        m_ownsFd = m_fd >= 0;
        if (m_fd < 0) fail(Message(Message::Id::TableUnreadable, {m_name, systemError(errno)}));
    }
    if (csv_init(&m_parser, CSV_APPEND_NULL | CSV_REPALL_NL) != 0) throw std::bad_alloc();
    m_parserReady = true;
    // libcsv trims spaces and tabs around an unquoted field unless told that nothing is a
    // space; a tab may be the separator, and the columns that matter are trimmed later.
    csv_set_space_func(&m_parser, [](unsigned char) { return 0; });
}

CsvRecords::~CsvRecords() {
    if (m_parserReady) csv_free(&m_parser);
    if (m_ownsFd) ::close(m_fd);
}

void CsvRecords::onField(void* data, std::size_t size, void* self) {
    auto* r = static_cast<CsvRecords*>(self);
    std::string field(data ? static_cast<const char*>(data) : "", data ? size : 0);
    r->m_current.cells.push_back(r->m_cp1251 ? cp1251ToUtf8(field) : std::move(field));
}

// libcsv (with CSV_REPALL_NL) ends a row at every line break outside quotes: an empty line is
// a row with no fields, as a spreadsheet shows it, but the LF of a CR LF is no row.
void CsvRecords::onRecordEnd(int c, void* self) {
    auto* r = static_cast<CsvRecords*>(self);
    const bool afterCr = std::exchange(r->m_afterCr, c == '\r');
    r->m_rowBytes = 0;
    if (r->m_current.cells.empty()) {
        if (c == '\n' && afterCr) r->m_afterCr = false;
        else ++r->m_rows;
        return;
    }
    r->m_current.row = ++r->m_rows;
    r->m_ready.push_back(std::move(r->m_current));
    r->m_current = TableRecord();
}

bool CsvRecords::chooseSeparator() {
    // Counted outside quotes only: a quoted header may hold any of them.
    std::array<std::size_t, kSeparators.size()> counts{};
    bool quoted = false;
    for (char c : m_headLine) {
        if (c == '"') quoted = !quoted;
        for (std::size_t i = 0; i < kSeparators.size(); ++i)
            if (!quoted && c == kSeparators[i]) ++counts[i];
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < counts.size(); ++i)
        if (counts[i] > counts[best]) best = i;
    csv_set_delim(&m_parser, static_cast<unsigned char>(kSeparators[best]));
    m_separatorChosen = true;
    std::string head = std::move(m_headLine);
    m_headLine.clear();
    return feed(head.data(), head.size());
}

// Checks each byte (UTF-8, the row's length) and hands libcsv the text a line at a time, so
// that the row's length starts again from zero as soon as libcsv ends a row.
bool CsvRecords::feed(const char* data, std::size_t size) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (m_atStart && !m_cp1251) {
            // A leading byte-order mark is no part of the first header.
            if (m_bomBytes < 3 && b == static_cast<unsigned char>("\xEF\xBB\xBF"[m_bomBytes])) {
                if (++m_bomBytes == 3) {
                    from = i + 1;
                    m_atStart = false;
                }
                continue;
            }
            if (m_bomBytes > 0) {
                // Bytes of a broken mark: not UTF-8.
                return fail(Message(Message::Id::TableNotUtf8, {m_name, "1"}));
            }
        }
        m_atStart = false;
        if (++m_rowBytes > kMaxLineBytes)
            return fail(Message(Message::Id::TableRowTooLong,
                                {m_name, std::to_string(m_rows + 1),
                                 std::to_string(kMaxLineBytes >> 20)}));
        if (!m_cp1251 && !m_utf8.add(b))
            return fail(Message(Message::Id::TableNotUtf8, {m_name, std::to_string(m_rows + 1)}));
        if (b == '\n' || b == '\r') {
            if (csv_parse(&m_parser, data + from, i + 1 - from, onField, onRecordEnd, this) !=
                i + 1 - from)
                return fail(Message(Message::Id::TableUnreadable,
                                    {m_name, csv_strerror(csv_error(&m_parser))}));
            from = i + 1;
        }
    }
    if (from < size &&
        csv_parse(&m_parser, data + from, size - from, onField, onRecordEnd, this) != size - from)
        return fail(
            Message(Message::Id::TableUnreadable, {m_name, csv_strerror(csv_error(&m_parser))}));
    return true;
}

bool CsvRecords::readMore() {
    char buf[65536];
    ssize_t got;
    do got = ::read(m_fd, buf, sizeof buf);
    while (got < 0 && errno == EINTR);
    if (got < 0) return fail(Message(Message::Id::TableUnreadable, {m_name, systemError(errno)}));
    if (got == 0) return finish();
    if (m_settled) return take(buf, static_cast<std::size_t>(got));
    m_lead.append(buf, static_cast<std::size_t>(got));
    return m_lead.size() < kOleSignature.size() || settle();
}

// The first bytes tell what the file is: an OLE2 file, UTF-16 text by its mark, or else text.
bool CsvRecords::settle() {
    m_settled = true;
    const std::string lead = std::exchange(m_lead, std::string());
    std::string_view bytes(lead);
    if (bytes.starts_with(kOleSignature)) {
        m_ole = std::make_unique<OleKind>();
    } else if (const auto order = Utf16Decoder::orderOf(bytes);
               order != Utf16Decoder::Order::None) {
        m_utf16 = std::make_unique<Utf16Decoder>(order);
        m_cp1251 = false;  // the mark tells the encoding, whatever was chosen
        bytes.remove_prefix(2);
    }
    return take(bytes.data(), bytes.size());
}

bool CsvRecords::take(const char* data, std::size_t size) {
    if (m_ole) return m_ole->add(data, size) || fail(m_ole->message(m_name));
    if (!m_utf16) return takeText(std::string_view(data, size));
    std::string text;
    const bool whole = m_utf16->add(std::string_view(data, size), text);
    if (!takeText(text)) return false;
    return whole || fail(Message(Message::Id::TableNotUtf16, {m_name, std::to_string(m_rows + 1)}));
}

bool CsvRecords::finish() {
    m_ended = true;
    if (!m_settled && !settle()) return false;
    if (m_ole) return fail(m_ole->message(m_name));
    if (m_utf16 && !m_utf16->complete())
        return fail(Message(Message::Id::TableNotUtf16, {m_name, std::to_string(m_rows + 1)}));
    if (!m_separatorChosen && !chooseSeparator()) return false;
    if (!m_cp1251 && !m_utf8.complete())
        return fail(Message(Message::Id::TableNotUtf8, {m_name, std::to_string(m_rows + 1)}));
    // A quoted field still open at the end: libcsv (without its strict mode, which would refuse
    // a quote inside an unquoted field) only tells it by its state.
    if (m_parser.pstate == kCsvFieldBegun && m_parser.quoted)
        return fail(Message(Message::Id::TableQuoteUnclosed, {m_name, std::to_string(m_rows + 1)}));
    csv_fini(&m_parser, onField, onRecordEnd, this);
    return true;
}

// Text in the table's encoding: the header line is held whole (up to kMaxLineBytes) to choose
// the separator from, the rest goes to libcsv.
bool CsvRecords::takeText(std::string_view block) {
    if (m_separatorChosen) return feed(block.data(), block.size());
    const std::size_t lineEnd = block.find_first_of("\r\n");
    m_headLine.append(block.substr(0, lineEnd));
    if (lineEnd == std::string_view::npos) {
        if (m_headLine.size() > kMaxLineBytes)
            return fail(Message(Message::Id::TableRowTooLong,
                                {m_name, "1", std::to_string(kMaxLineBytes >> 20)}));
        return true;
    }
    if (!chooseSeparator()) return false;
    return feed(block.data() + lineEnd, block.size() - lineEnd);
}

bool CsvRecords::next(TableRecord& record) {
    while (m_ready.empty()) {
        if (error() || m_ended) return false;
        readMore();
    }
    record = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

}  // namespace veldorik
