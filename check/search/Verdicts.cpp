#include "search/Verdicts.h"

#include "base/Text.h"

namespace veldorik {

const std::string& statusInIndex() {
    static const std::string text = utf8ToCp1251("есть в индексе");
    return text;
}

const std::string& statusNotInIndex() {
    static const std::string text = utf8ToCp1251("нет в индексе");
    return text;
}

const std::string& statusNotChecked() {
    static const std::string text = utf8ToCp1251("не проверялась");
    return text;
}

const std::string& statusLinksOnly() {
    static const std::string text = utf8ToCp1251("только во входящих ссылках");
    return text;
}

const std::string& statusStopped() {
    static const std::string text = utf8ToCp1251("остановлено");
    return text;
}

std::string rowFailureCell(std::string_view reason) {
    static const std::string prefix = utf8ToCp1251("ошибка: ");
    return prefix + std::string(reason);
}

}  // namespace veldorik
