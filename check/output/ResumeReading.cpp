#include "output/ResumeReading.h"

#include <csv.h>

#include <cstdint>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "output/CsvParts.h"

namespace veldorik {

class ResumeReader::Reading {
public:
    virtual ~Reading() = default;
    virtual bool feed(std::string_view bytes) = 0;
    virtual std::variant<ResumeHead, std::string> finish() = 0;
};

namespace {

std::optional<std::size_t> lineNumber(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (n == 0) return std::nullopt;
    return n;
}

// libcsv's parser, freed however the reading ends (a malformed file included).
class CsvParser {
public:
    CsvParser() {
        if (csv_init(&m_parser, CSV_STRICT | CSV_APPEND_NULL) != 0) throw std::bad_alloc();
        csv_set_delim(&m_parser, static_cast<unsigned char>(kCsvSeparator));
        // libcsv trims spaces and tabs around an unquoted field unless told that nothing is a
        // space; the writer quotes no field for them, so they are part of the text.
        csv_set_space_func(&m_parser, [](unsigned char) { return 0; });
    }
    ~CsvParser() { csv_free(&m_parser); }
    CsvParser(const CsvParser&) = delete;
    CsvParser& operator=(const CsvParser&) = delete;
    csv_parser* get() { return &m_parser; }

private:
    csv_parser m_parser{};
};

// The checker's CSV: a byte-order mark, its header, then one record per row. libcsv ends a
// record only at a CR or an LF, so the bytes go to it in pieces that each end at one: a record
// that ends in a piece ends where the piece does, and what follows the last complete record is
// a torn one. A file whose records are not the checker's is told so only once the whole file
// is known to be CSV at all, as a reading of the whole file at once would tell it.
class CsvReading final : public ResumeReader::Reading {
public:
    explicit CsvReading(ResumeReader::RowHandler onRow) : m_onRow(std::move(onRow)) {}

    bool feed(std::string_view bytes) override {
        if (m_parseError) return false;
        if (!m_markKnown) {
            const std::size_t take = std::min(kUtf8Bom.size() - m_start.size(), bytes.size());
            m_start.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (m_start.size() < kUtf8Bom.size()) return true;
            if (!takeStart()) return false;
        }
        return parse(bytes);
    }

    std::variant<ResumeHead, std::string> finish() override {
        if (!m_markKnown) takeStart();
        if (m_parseError) return std::string("it is not a CSV file (") + *m_parseError + ")";
        if (m_failure) return *m_failure;
        return m_head;
    }

private:
    // The file's first bytes, once there are enough of them to tell the byte-order mark.
    bool takeStart() {
        m_markKnown = true;
        if (m_start == kUtf8Bom) {
            m_offset = kUtf8Bom.size();
            return true;
        }
        return parse(m_start);
    }

    bool parse(std::string_view bytes) {
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            const std::size_t term = bytes.find_first_of("\r\n", pos);
            const std::size_t end = term == std::string_view::npos ? bytes.size() : term + 1;
            // The LF after the CR that ended a record belongs to that record.
            if (bytes[pos] == '\n' && m_crEnd == m_offset && m_crEnd != 0) ++m_head.keepBytes;
            m_pieceEnd = m_offset + (end - pos);
            m_endsAtCr = bytes[end - 1] == '\r';
            if (csv_parse(m_parser.get(), bytes.data() + pos, end - pos, onField, onRecordEnd,
                          this) != end - pos) {
                m_parseError = csv_strerror(csv_error(m_parser.get()));
                return false;
            }
            m_offset = m_pieceEnd;
            pos = end;
        }
        return true;
    }

    static void onField(void* data, std::size_t size, void* self) {
        auto* r = static_cast<CsvReading*>(self);
        std::string_view field(data ? static_cast<const char*>(data) : "", data ? size : 0);
        if (field.starts_with('\'') && formulaShaped(field)) field.remove_prefix(1);
        r->m_fields.emplace_back(field);
    }

    static void onRecordEnd(int, void* self) {
        auto* r = static_cast<CsvReading*>(self);
        r->record();
        r->m_fields.clear();
    }

    void record() {
        const std::size_t index = m_records++;
        if (m_failure) return;
        if (index == 0) {
            // With or without the live check's column.
            if (m_fields == checkerHeaderFields(true)) {
                m_header = m_fields;
                m_head.liveColumn = true;
            }
            if (m_fields != m_header) {
                m_failure = "its first line is not the checker's header";
                return;
            }
            m_head.hasHeader = true;
            keep();
            return;
        }
        const auto line =
            m_fields.size() == m_header.size() ? lineNumber(m_fields[0]) : std::nullopt;
        if (!line) {
            m_failure = "record " + std::to_string(index + 1) + " is not a row of the checker";
            return;
        }
        m_onRow(*line, m_fields[1], m_fields[2]);
        keep();
    }

    // The record just ended is whole: the file is kept up to its end.
    void keep() {
        m_head.keepBytes = m_pieceEnd;
        m_crEnd = m_endsAtCr ? m_pieceEnd : 0;
    }

    ResumeReader::RowHandler m_onRow;
    CsvParser m_parser;
    ResumeHead m_head;
    std::vector<std::string> m_header = checkerHeaderFields();
    std::vector<std::string> m_fields;  // of the record being read
    std::size_t m_records = 0;
    std::optional<std::string> m_failure, m_parseError;
    bool m_markKnown = false;
    std::string m_start;           // the first bytes, until the mark is told
    std::uint64_t m_offset = 0;    // in the file, of the next byte to parse
    std::uint64_t m_pieceEnd = 0;  // of the piece being parsed
    bool m_endsAtCr = false;       // the piece being parsed ends at a CR
    std::uint64_t m_crEnd = 0;     // the kept records end after a CR here (0: they do not)
};

// The checker's JSON Lines: one object per row, each ended by LF; what follows the last LF is a
// torn row.
class JsonlReading final : public ResumeReader::Reading {
public:
    explicit JsonlReading(ResumeReader::RowHandler onRow) : m_onRow(std::move(onRow)) {}

    bool feed(std::string_view bytes) override {
        if (m_failure) return false;
        std::size_t pos = 0;
        for (;;) {
            const std::size_t newline = bytes.find('\n', pos);
            if (newline == std::string_view::npos) {
                m_pending.append(bytes.substr(pos));
                m_offset += bytes.size() - pos;
                return true;
            }
            std::string_view record = bytes.substr(pos, newline - pos);
            if (!m_pending.empty()) record = m_pending.append(record);
            m_offset += newline + 1 - pos;
            if (!row(record)) return false;
            m_pending.clear();
            pos = newline + 1;
        }
    }

    std::variant<ResumeHead, std::string> finish() override {
        if (m_failure) return *m_failure;
        return m_head;
    }

private:
    bool row(std::string_view record) {
        ++m_lines;
        const nlohmann::json row = nlohmann::json::parse(record, nullptr, false);
        const bool isRow = row.is_object() && row.contains("line") &&
                           row["line"].is_number_unsigned() && row.contains("page") &&
                           row["page"].is_string() && row.contains("anchor") &&
                           row["anchor"].is_string() && row["line"].get<std::size_t>() > 0;
        if (!isRow) {
            m_failure = "line " + std::to_string(m_lines) + " is not a row of the checker";
            return false;
        }
        m_onRow(row["line"].get<std::size_t>(), row["page"].get<std::string>(),
                row["anchor"].get<std::string>());
        m_head.keepBytes = m_offset;
        return true;
    }

    ResumeReader::RowHandler m_onRow;
    ResumeHead m_head;
    std::string m_pending;       // the start of a row whose LF has not come yet
    std::uint64_t m_offset = 0;  // in the file, after the bytes taken
    std::size_t m_lines = 0;
    std::optional<std::string> m_failure;
};

// A format that cannot be resumed.
class NoReading final : public ResumeReader::Reading {
public:
    bool feed(std::string_view) override { return false; }
    std::variant<ResumeHead, std::string> finish() override {
        return std::string("only CSV and JSON Lines files can be resumed");
    }
};

}  // namespace

ResumeReader::ResumeReader(OutputFormat format, RowHandler onRow) {
    switch (format) {
        case OutputFormat::Csv:
            m_reading = std::make_unique<CsvReading>(std::move(onRow));
            break;
        case OutputFormat::Jsonl:
            m_reading = std::make_unique<JsonlReading>(std::move(onRow));
            break;
        case OutputFormat::Text:
            m_reading = std::make_unique<NoReading>();
            break;
    }
}

ResumeReader::~ResumeReader() = default;

bool ResumeReader::feed(std::string_view bytes) { return m_reading->feed(bytes); }

std::variant<ResumeHead, std::string> ResumeReader::finish() { return m_reading->finish(); }

}  // namespace veldorik
