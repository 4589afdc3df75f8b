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
        CertificateUnverified,  // {0}: libcurl's words
        SecureConnectionFailed,
        NoAnswerInTime,
        ConnectionBroke,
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
