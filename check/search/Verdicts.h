#pragma once

#include <string>
#include <string_view>

namespace veldorik {

// The only values a result cell receives from a check.
const std::string& statusInIndex();     // "есть в индексе"
const std::string& statusNotInIndex();  // "нет в индексе"
const std::string& statusNotChecked();  // "не проверялась"
const std::string& statusLinksOnly();   // "только во входящих ссылках": the anchor matched only
                                        // the text of links pointing to the page
const std::string& statusStopped();     // "остановлено": the check was cut short by a stop
const std::string& statusNotRecrawled();  // "ещё не переиндексирована": the link was placed
                                          // after Yandex took the copy of its page
const std::string& statusAwaiting();    // "ждёт ответа": a deferred query the service has not
                                        // answered yet

// Whether a cell's text is a verdict of a check: in the index, not in it, only in incoming
// links, or not yet in a copy older than the link (not "не проверялась", a stop or an error).
bool isVerdict(std::string_view cell);

// The cell text of a row failure: "ошибка: " and the reason.
std::string rowFailureCell(std::string_view reason);

}  // namespace veldorik
