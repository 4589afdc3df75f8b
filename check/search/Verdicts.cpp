/*
 * Supplies the fixed texts of result cells from function-local statics, built on the first call,
 * so the returned references stay valid for the run.
 */
#include "search/Verdicts.h"

namespace veldorik {

const std::string& statusInIndex() {
    static const std::string text = "есть в индексе";
    return text;
}

const std::string& statusNotInIndex() {
    static const std::string text = "нет в индексе";
    return text;
}

const std::string& statusNotChecked() {
    static const std::string text = "не проверялась";
    return text;
}

const std::string& statusLinksOnly() {
    static const std::string text = "только во входящих ссылках";
    return text;
}

const std::string& statusStopped() {
    static const std::string text = "остановлено";
    return text;
}

const std::string& statusNotRecrawled() {
    static const std::string text = "ещё не переиндексирована";
    return text;
}

const std::string& statusAwaiting() {
    static const std::string text = "ждёт ответа";
    return text;
}

// Compares the whole cell exactly with the strings above, so after a rewording, cells written with
// the old text no longer count; "есть в индексе " with a trailing space is no verdict either.
bool isVerdict(std::string_view cell) {
    return cell == statusInIndex() || cell == statusNotInIndex() || cell == statusLinksOnly() ||
           cell == statusNotRecrawled();
}

std::string rowFailureCell(std::string_view reason) {
    static const std::string prefix = "ошибка: ";
    return prefix + std::string(reason);
}

}  // namespace veldorik
