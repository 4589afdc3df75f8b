/*
 * Turns the refusal of a run into the message the user reads. The reason picks the text and
 * decides which fields of the refusal are used, such as the path, the holder's process or the
 * error. A reason without a case of its own falls back to the text the refusal carries.
 */
#include "RunRefusals.h"

#include <QDir>

namespace veldorik {
namespace {

// For showing only: the path gets the separators of the user's system, backslashes on Windows.
QString nativePath(const std::string& path) {
    return QDir::toNativeSeparators(QString::fromStdString(path));
}

}  // namespace

QString runRefusalText(const RunRefusal& refused, const std::string& folder) {
    switch (refused.why) {
        case RunRefusal::Why::History:
            // A foreign file is named by its path so that the user can move it; other history
            // failures show the error text instead.
            if (refused.foreign)
                return QStringLiteral(
                           "Файл %1 - не история проверок Велдорика, он оставлен как "
                           "есть. Уберите его или отключите историю в меню таблицы "
                           "результатов")
                    .arg(nativePath(refused.path));
            return QStringLiteral("История проверок недоступна: %1")
                .arg(QString::fromUtf8(refused.error.c_str()));
        case RunRefusal::Why::JournalTaken:
            return QStringLiteral(
                       "Эти списки с теми же настройками уже проверяет другое окно "
                       "(процесс %1). Дождитесь конца той проверки: её отложенные "
                       "запросы оплачены, второй раз их не отправить")
                .arg(refused.holder);
        case RunRefusal::Why::JournalUnread:
            return QStringLiteral(
                       "Файл отложенных запросов %1 не читается, проверка не начата. "
                       "Если ответы на эти запросы больше не нужны, удалите его")
                .arg(nativePath(refused.path));
        case RunRefusal::Why::Failed:
            // Both places are filled by one arg() call, so a "%2" inside the folder's name is not
            // taken for the error's place. The error is decoded from the local 8-bit encoding,
            // unlike the history's, which is read as UTF-8.
            return QStringLiteral("Папка отложенных запросов %1 недоступна: %2")
                .arg(nativePath(folder), QString::fromLocal8Bit(refused.error));
        default:
            return QString::fromStdString(refused.text);
    }
}

}  // namespace veldorik
