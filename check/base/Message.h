#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// The languages a message is told in: the checker speaks English, the window Russian.
enum class Language { English, Russian };

// A message of the core that a front end shows: what went wrong and what to fix. It travels as
// an id with its details, and each front end tells it in its own language from one table.
struct Message {
    enum class Id {
        Said,  // a text told as it is, in every language: {0} (the result pages' failures)
        Stopped,
        // settings
        EndpointScheme,
        FolderIdMissing,
        KeyMissing,
        KeyWhereFrom,  // {0}: the problem; the checker's hint where the key comes from
        TemplateMissing,
        TemplateScheme,
        TemplateNoQuery,
        TemplateWantsKey,
        KeyControlChars,
        RateTooLow,
        KeyAndToken,
        TokenControlChars,
        HourlyQuotaTooLow,
        // the connection to a search service
        AddressScheme,
        // The failures users meet: {0} is the English said (libcurl's words in it), the Russian
        // is the id's own, with {1} where a detail in Russian goes.
        CertificateUnverified,  // {0}: libcurl's words
        SecureConnectionFailed,
        NoAnswerInTime,
        ConnectionBroke,
        ServiceHostNotFound,  // {0}: the English, as the network layer words it
        ServiceUnreachable,   // {0}: the English, as the network layer words it; {1}: why, Russian
        NetworkFailure,  // {0}: the failure as the network layer words it
        AnswerTooLong,   // {0}: the limit in bytes
        HeaderTooLong,
        OutOfMemory,
        // the service's answers
        CredentialsRefused,  // {0}: the HTTP status, {1}: the service's words or empty
        TokenRefused,        // {0}: the HTTP status, {1}: the service's words or empty
        HttpStatus,          // {0}: the HTTP status, {1}: the service's words, {2}: the address
        NotASearchResult,    // {0}: why
        DailyLimit,          // {0}: the service's code and words
        FolderRefused,
        AddressNotAllowed,
        KeyRefused,
        AddressRetired,
        SearchTypeRefused,
        SettingsRefused,
        TakenForRobot,
        ServiceError,
        StillOverloaded,  // {0}: tries, {1}: the last trouble
        WaitingForQuota,  // {0}: the time the run goes on at
        // the settings check
        SettingsWork,
        // the run
        TooManyLines,  // {0}: the list's lines, {1}: the most the grid holds
        // a table of placed links ({0}: the file each time)
        TableUnreadable,      // {1}: why
        TableNotUtf8,         // {1}: the row
        TableRowTooLong,      // {1}: the row, {2}: the limit in MiB
        TableNoHeader,
        TableNoDonorColumn,   // {1}: the headers found, {2}: the names accepted
        TableDonorEmpty,      // {1}: the row
        TableCellCut,         // {1}: the row, {2}: the column's header, {3}: the characters kept
        TableCellUnreadable,  // {1}: the row, {2}: the column's header, {3}: the cell
        TableNoChosenColumn,  // {1}: the header asked for, {2}: its kind, {3}: the headers found
        TableNotWorkbook,     // {1}: why
        TablePartTooLarge,    // {1}: the part, {2}: the limit in MiB
        TableStringsTooLarge, // {1}: the limit in MiB
        TableTooManyRows,     // {1}: the limit
        TableBadXml,          // {1}: the part, {2}: the parser's words
        TableQuoteUnclosed,   // {1}: the row
        TableNotUtf16,        // {1}: the row
        TableSheetChosen,     // {1}: the sheet read
        TableBadRow,          // {1}: the row's number as written, {2}: the last row
        TableBadCell,         // {1}: the reference as written, {2}: the row
        TableIsXls,
        TableIsOds,
        TableEncrypted,
        // the report workbook
        ReportNotWritten,  // {0}: the file, {1}: why
    };
    Message(Id id = Id::Said, std::vector<std::string> details = {})  // NOLINT: ids convert
        : id(id), details(std::move(details)) {}

    Id id;
    std::vector<std::string> details;  // UTF-8, filled into the text's {0}, {1}, ...
    std::string where;  // the address it happened at, told after the text in brackets

    static Message said(std::string text) { return {Id::Said, {std::move(text)}}; }
};

// The message in `language`, UTF-8: the text with its details, then " [where]" if any.
std::string messageText(const Message& message, Language language);

}  // namespace veldorik
