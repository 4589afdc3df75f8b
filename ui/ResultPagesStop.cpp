#include "ResultPagesStop.h"

#include <QRegularExpression>

#include "html/ResultPage.h"

namespace veldorik {

QString resultPagesStopHint(const std::string& failure) {
    // The status line of a redirect, as the client gives a redirect it does not follow.
    static const QRegularExpression redirect(QStringLiteral("^HTTP/\\d(\\.\\d)? 30[12378]( |$)"));
    QString why;
    if (failure == kCaptchaMessage)
        why = QStringLiteral("Выдача Яндекса ответила проверкой на робота (капчей).");
    else if (redirect.match(QString::fromStdString(failure)).hasMatch())
        why = QStringLiteral(
            "Выдача Яндекса по простому HTTP не отвечает: она переадресует на "
            "HTTPS.");
    else
        return {};
    return why + QStringLiteral(
                     " Работает Search API Яндекса: выберите «API Яндекс Облака» или «XML-сервис» "
                     "в списке «Поиск:», а ключ укажите в «Настройки...».");
}

}  // namespace veldorik
