/*
 * Turns a message, held as an id with its details, into a sentence in English or Russian. A
 * constant table pairs the two wordings under one id; messageText finds the row, puts the details
 * where the wording marks them, and ends with the message's place when it has one. Wording and
 * values stay apart until then, so the same message can be shown in either language. The table is
 * constant and the result is built in a local string, so calls share no changing state and need no
 * order.
 */
#include "base/Message.h"

#include <array>
#include <cstddef>

namespace veldorik {
namespace {

// One message in both wordings. The views point at string literals, which live as long as the
// program, so the rows are built at compile time and own no memory. Rows are found by id and not
// by position, so they may stand in whatever order reads best; the array takes its length from the
// rows themselves, with no count to keep in step.
struct Texts {
    // Wants one row to itself: the lookup runs through the whole table without stopping, so of two
    // rows with the same id the later one would be used. An id without a row still compiles and
    // shows its detail 0 alone, in either language, so a new id needs its row added by hand.
    Message::Id id;
    // The numbers in the marks are positions in Message::details, so they fix the order in which
    // the code that makes the message must give them. The text may use them in another order:
    // TableBadCell names detail 0, then 2, then 1. With "links.xlsx", "XFE1" and "7" it begins:
    // links.xlsx row 7 has a cell at "XFE1".
    std::string_view english;
    // Marks count the same details here as in the English, but need not be the same set.
    // NoAnswerInTime leaves out detail 0, which the English shows in parentheses, and
    // ServiceUnreachable shows detail 1 where the English shows detail 0. Renumbering a message's
    // details therefore means changing both wordings and the code that fills them together.
    std::string_view russian;
};

using Id = Message::Id;

// One row a message: the English of the checker and the Russian of the window.
constexpr std::array kTexts = {
    Texts{Id::Said, "{0}", "{0}"},
    Texts{Id::Stopped, "Stopped.", "Остановлено."},
    Texts{Id::EndpointScheme, "The search endpoint must start with http:// or https://.",
          "Адрес сервиса поиска должен начинаться с http:// или https://."},
    Texts{Id::FolderIdMissing,
          "The folder ID is missing: give the ID of the Yandex Cloud folder of the service "
          "account that holds the API key.",
          "Не указан ID каталога: укажите ID каталога Yandex Cloud, где создан сервисный "
          "аккаунт с API-ключом."},
    Texts{Id::KeyMissing, "The API key is missing (or, for the cloud, an IAM token).",
          "Не указан API-ключ (или, для облака, IAM-токен)."},
    Texts{Id::KeyWhereFrom,
          "{0} Put it in the environment variable VELDORIK_API_KEY or in a file named by "
          "--api-key-file.",
          "{0} Укажите его в переменной окружения VELDORIK_API_KEY или в файле, названном "
          "в --api-key-file."},
    Texts{Id::TemplateMissing,
          "The URL template is missing: give the service's search address with {query} where "
          "the query goes.",
          "Не указан шаблон адреса: укажите адрес поиска сервиса с {query} на месте запроса."},
    Texts{Id::TemplateScheme, "The URL template must start with http:// or https://.",
          "Шаблон адреса должен начинаться с http:// или https://."},
    Texts{Id::TemplateNoQuery, "The URL template has no {query}: mark where the query goes.",
          "В шаблоне адреса нет {query}: отметьте место запроса."},
    Texts{Id::TemplateWantsKey, "The URL template wants {key}, but the API key is missing.",
          "В шаблоне адреса есть {key}, но API-ключ не указан."},
    Texts{Id::KeyControlChars, "The API key holds control characters; give the key alone.",
          "В API-ключе есть управляющие символы: укажите только сам ключ."},
    Texts{Id::RateTooLow, "The rate limit must be at least 1 request a second.",
          "Предел скорости должен быть не меньше 1 запроса в секунду."},
    Texts{Id::KeyAndToken,
          "Both an API key and an IAM token are given: give one of them.",
          "Указаны и API-ключ, и IAM-токен: укажите что-то одно."},
    Texts{Id::TokenControlChars, "The IAM token holds control characters; give the token alone.",
          "В IAM-токене есть управляющие символы: укажите только сам токен."},
    Texts{Id::HourlyQuotaTooLow, "The hourly quota must be at least 1 request an hour.",
          "Часовая квота должна быть не меньше 1 запроса в час."},
    Texts{Id::AddressScheme, "The service address must start with http:// or https://.",
          "Адрес сервиса должен начинаться с http:// или https://."},
    Texts{Id::CertificateUnverified,
          "The search service's certificate could not be verified ({0}). Check the service "
          "address and the system's certificate store.",
          "Не удалось проверить сертификат сервиса поиска. Проверьте адрес сервиса и "
          "хранилище сертификатов системы."},
    Texts{Id::SecureConnectionFailed, "The secure connection to the search service failed ({0}).",
          "Не удалось установить защищённое соединение с сервисом поиска."},
    Texts{Id::NoAnswerInTime, "The search service did not answer in time ({0}).",
          "Сервис поиска не ответил вовремя."},
    Texts{Id::ConnectionBroke, "The connection to the search service broke off ({0}).",
          "Соединение с сервисом поиска оборвалось."},
    Texts{Id::ServiceHostNotFound, "{0}",
          "Сервер сервиса поиска не найден: проверьте адрес сервиса и подключение к сети."},
    Texts{Id::ServiceUnreachable, "{0}", "Не удалось соединиться с сервисом поиска ({1})."},
    Texts{Id::NetworkFailure, "{0}", "{0}"},
    Texts{Id::AnswerTooLong, "The answer is longer than {0} bytes.",
          "Ответ сервиса длиннее {0} байт."},
    Texts{Id::HeaderTooLong, "The answer's header is too long.",
          "Заголовок ответа слишком длинный."},
    Texts{Id::OutOfMemory, "Out of memory.", "Не хватает памяти."},
    Texts{Id::CredentialsRefused,
          "The search service refused the credentials (HTTP {0}{1}). Check the API key and the "
          "folder ID: the key's service account needs the role search-api.webSearch.user on the "
          "folder, and the key the scope yc.search-api.execute.",
          "Сервис поиска не принял ключ (HTTP {0}{1}). Проверьте API-ключ и ID каталога: "
          "сервисному аккаунту ключа нужна роль search-api.webSearch.user на каталог, а ключу — "
          "область действия yc.search-api.execute."},
    Texts{Id::TokenRefused,
          "The search service refused the IAM token (HTTP {0}{1}). A token lives at most 12 "
          "hours: it may have expired; get a new one with 'yc iam create-token'. The account "
          "needs the role search-api.webSearch.user on the folder.",
          "Сервис поиска не принял IAM-токен (HTTP {0}{1}). Токен действует не больше 12 часов "
          "и мог истечь: получите новый командой «yc iam create-token». Аккаунту нужна роль "
          "search-api.webSearch.user на каталог."},
    Texts{Id::HttpStatus,
          "The search service answered HTTP {0}{1}. Check the service address and the settings "
          "[{2}].",
          "Сервис поиска ответил HTTP {0}{1}. Проверьте адрес сервиса и настройки [{2}]."},
    Texts{Id::NotASearchResult, "The search service sent an answer that is not a search result: {0}.",
          "Сервис поиска прислал ответ, который не является результатом поиска: {0}."},
    Texts{Id::DailyLimit,
          "The day's query limit of the search service is spent ({0}). Start again after the "
          "limit is reset, or raise the quota.",
          "Дневной лимит запросов сервиса поиска исчерпан ({0}). Начните снова, когда лимит "
          "обновится, или увеличьте квоту."},
    Texts{Id::FolderRefused,
          "The search service refused the settings ({0}). Check the folder ID (or the user ID in "
          "the URL template).",
          "Сервис поиска не принял настройки ({0}). Проверьте ID каталога (или ID пользователя "
          "в шаблоне адреса)."},
    Texts{Id::AddressNotAllowed,
          "The search service refused the settings ({0}). This computer's IP address is not "
          "among the addresses allowed for the account.",
          "Сервис поиска не принял настройки ({0}). IP-адреса этого компьютера нет среди "
          "разрешённых для аккаунта."},
    Texts{Id::KeyRefused,
          "The search service refused the settings ({0}). Check the API key: its service "
          "account needs the role search-api.webSearch.user (search-api.executor for the "
          "Search API v1), and the key the scope yc.search-api.execute.",
          "Сервис поиска не принял настройки ({0}). Проверьте API-ключ: его сервисному "
          "аккаунту нужна роль search-api.webSearch.user (для Search API v1 — "
          "search-api.executor), а ключу — область действия yc.search-api.execute."},
    Texts{Id::AddressRetired,
          "The search service refused the settings ({0}). Check the service address: this one "
          "is no longer served.",
          "Сервис поиска не принял настройки ({0}). Проверьте адрес сервиса: этот больше не "
          "обслуживается."},
    Texts{Id::SearchTypeRefused,
          "The search service refused the settings ({0}). Check the search type: it differs "
          "from the one registered.",
          "Сервис поиска не принял настройки ({0}). Проверьте тип поиска: он отличается от "
          "зарегистрированного."},
    Texts{Id::SettingsRefused, "The search service refused the settings ({0}). ",
          "Сервис поиска не принял настройки ({0}). "},
    Texts{Id::TakenForRobot,
          "The search service took the queries for a robot's ({0}). Wait a while, lower the "
          "rate, and start again.",
          "Сервис поиска принял запросы за запросы робота ({0}). Подождите, уменьшите "
          "скорость и начните снова."},
    Texts{Id::ServiceError, "The search service answered with an error ({0}).",
          "Сервис поиска ответил ошибкой ({0})."},
    Texts{Id::StillOverloaded,
          "The search service is still overloaded after {0} tries ({1}). Wait a while, or lower "
          "the requests per second, and start again.",
          "Сервис поиска всё ещё перегружен после {0} попыток ({1}). Подождите или уменьшите "
          "число запросов в секунду и начните снова."},
    Texts{Id::WaitingForQuota,
          "The hourly quota of requests to the search service is spent: waiting until {0}, then "
          "going on.",
          "Часовая квота запросов к сервису поиска исчерпана: ожидание до {0}, затем проверка "
          "продолжится."},
    Texts{Id::SettingsWork, "The settings work: the service answered the query.",
          "Настройки работают: сервис ответил на запрос."},
    Texts{Id::TooManyLines,
          "The page list is too long: {0} lines, and the results grid holds no more than {1}.",
          "Слишком длинный список страниц: {0} строк, а в таблице результатов помещается не "
          "больше {1}."},
    Texts{Id::TableUnreadable, "Cannot read {0}: {1}.", "Не удалось прочитать {0}: {1}."},
    Texts{Id::TableNotUtf8,
          "{0} row {1} is not UTF-8; for a Windows-1251 table add --encoding cp1251.",
          "{0}, строка {1}: текст не в UTF-8; если таблица в Windows-1251, выберите эту "
          "кодировку."},
    Texts{Id::TableRowTooLong, "{0} row {1} runs past {2} MiB without a line break.",
          "{0}, строка {1}: больше {2} МБ без перевода строки."},
    Texts{Id::TableNoHeader, "{0} is empty: a table of links begins with a row of headers.",
          "{0} пуста: таблица ссылок начинается со строки заголовков."},
    Texts{Id::TableNoDonorColumn,
          "{0} has no column of donor pages. Its headers: {1}. The donor column is headed one "
          "of: {2}.",
          "В {0} нет столбца страниц-доноров. Заголовки таблицы: {1}. Столбец доноров "
          "называется одним из: {2}."},
    Texts{Id::TableDonorEmpty, "{0} row {1} has no donor page and is skipped.",
          "{0}, строка {1}: нет страницы-донора, строка пропущена."},
    Texts{Id::TableCellCut,
          "{0} row {1}: the cell of column \"{2}\" is longer than {3} characters and is cut "
          "there.",
          "{0}, строка {1}: ячейка столбца «{2}» длиннее {3} символов и обрезана."},
    Texts{Id::TableCellUnreadable,
          "{0} row {1}: \"{3}\" in column \"{2}\" cannot be read; the row goes on without it.",
          "{0}, строка {1}: «{3}» в столбце «{2}» не читается; строка проверяется без этого "
          "значения."},
    Texts{Id::TableNoChosenColumn,
          "{0} has no column \"{1}\" (--column {2}). Its headers: {3}.",
          "В {0} нет столбца «{1}» (--column {2}). Заголовки таблицы: {3}."},
    Texts{Id::TableNotWorkbook, "{0} is not an XLSX workbook: {1}.",
          "{0} не книга XLSX: {1}."},
    Texts{Id::TablePartTooLarge, "{0}: {1} unpacks to more than {2} MiB.",
          "{0}: {1} после распаковки больше {2} МБ."},
    Texts{Id::TableStringsTooLarge, "{0}: the shared strings take more than {1} MiB.",
          "{0}: общие строки книги занимают больше {1} МБ."},
    Texts{Id::TableTooManyRows, "{0}: the sheet has more than {1} rows.",
          "{0}: на листе больше {1} строк."},
    Texts{Id::TableBadXml, "{0}: {1} is not well-formed XML ({2}).",
          "{0}: {1} — испорченный XML ({2})."},
    Texts{Id::TableQuoteUnclosed,
          "{0} row {1} opens a quote that is never closed: close it, or take it away.",
          "{0}, строка {1}: открытая кавычка нигде не закрыта; закройте её или уберите."},
    Texts{Id::TableNotUtf16, "{0} row {1} is not UTF-16 text, though the file begins as such.",
          "{0}, строка {1}: текст не в UTF-16, хотя файл начинается как текст UTF-16."},
    Texts{Id::TableSheetChosen,
          "{0}: reading sheet \"{1}\", the first that is not hidden; the sheets before it are "
          "hidden or hold a chart.",
          "{0}: читается лист «{1}», первый не скрытый; листы перед ним скрыты или содержат "
          "диаграмму."},
    Texts{Id::TableBadRow, "{0}: the sheet has a row numbered \"{1}\"; a sheet's rows go up to {2}.",
          "{0}: на листе строка с номером «{1}», а строк на листе не больше {2}."},
    Texts{Id::TableBadCell,
          "{0} row {2} has a cell at \"{1}\", which no sheet has (the last cell is XFD1048576).",
          "{0}, строка {2}: ячейка «{1}» — такой на листе не бывает (последняя ячейка — "
          "XFD1048576)."},
    Texts{Id::TableIsXls,
          "{0} is an Excel 97-2003 workbook (.xls), which is not read here: save it as XLSX or "
          "CSV.",
          "{0} — книга Excel 97–2003 (.xls), такие не читаются: сохраните её как XLSX или CSV."},
    Texts{Id::TableIsOds,
          "{0} is an OpenDocument spreadsheet (.ods), which is not read here: save it as XLSX or "
          "CSV.",
          "{0} — таблица OpenDocument (.ods), такие не читаются: сохраните её как XLSX или CSV."},
    Texts{Id::TableEncrypted,
          "{0} is a workbook under a password, which cannot be read: open it, take the password "
          "off and save it as XLSX or CSV.",
          "{0} — книга под паролем, её не прочитать: откройте её, снимите пароль и сохраните "
          "как XLSX или CSV."},
    Texts{Id::ReportNotWritten, "Cannot write the report {0}: {1}.",
          "Не удалось записать отчёт {0}: {1}."},
};

}  // namespace

// Picks the wording, then copies it to the result, replacing marks as it meets them. Details go in
// as they are and are not scanned again, so a file name that holds {0} comes out with {0} in it.
// They are not translated either: what must differ by language belongs in the table. For
// HttpStatus with "404", an empty detail and "X", the English begins "The search service answered
// HTTP 404." and ends "the settings [X]."
std::string messageText(const Message& message, Language language) {
    // Kept when no row has the id: the message then shows its detail 0, or nothing if it has no
    // details, in place of failing. The view refers to literals throughout, so picking a row
    // copies no text.
    std::string_view pattern = "{0}";
    for (const Texts& t : kTexts)
        if (t.id == message.id) pattern = language == Language::Russian ? t.russian : t.english;
    // {N} takes detail N; a brace that is not such a mark ({query}, {key}) stays as it is.
    std::string out;
    // Room for the wording and some 64 bytes of details, which spares the string from growing in
    // steps. It is no limit: longer details make the string grow as usual.
    out.reserve(pattern.size() + 64);
    // The walk goes by bytes although the Russian is UTF-8: the bytes of a character outside ASCII
    // are 0x80 or above, so none of them can be taken for a brace or a digit, and copying them in
    // order keeps the characters whole.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A mark is exactly three bytes: a brace, one digit, a brace. The bound is tested before
        // the two bytes after the brace are read, and it still lets through a mark that ends the
        // wording: in "{0}", i is 0 and 2 < 3. {10} is no mark, because a 0 stands where the
        // closing brace would be, so a wording can reach ten details at most, 0 to 9.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '0' &&
            pattern[i + 1] <= '9' && pattern[i + 2] == '}') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '0');
            // A detail that was not given leaves nothing in its place, and the words around it
            // stay. Spaces are not mended: CredentialsRefused writes {0}{1} with none between, so
            // detail 1 has to bring its own leading space or punctuation when there is something
            // to say, and can be empty when there is not.
            if (n < message.details.size()) out += message.details[n];
            // Two here and one by the loop step past the three bytes of the mark. For a mark at 5,
            // i becomes 7 and the next byte looked at is 8.
            i += 2;
            continue;
        }
        out.push_back(pattern[i]);
    }
    // The place is added after the wording is finished, in the same form for both languages, and
    // is not searched for marks. It follows the full stop: with where set to "row 3", the English
    // of Stopped gives "Stopped. [row 3]". An empty place adds no brackets.
    if (!message.where.empty()) out += " [" + message.where + "]";
    return out;
}

}  // namespace veldorik
