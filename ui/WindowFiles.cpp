/*
 * Puts the file to be written and the files the window depends on into one run request, has
 * sameFileIn look for two that are the same file, and turns a clash into the refusal text.
 */
#include "WindowFiles.h"

#include <QDir>
#include <QSettings>

#include "SearchStore.h"
#include "run/RunPlan.h"

namespace veldorik {

std::optional<QString> overwriteRefusal(const std::string& written, const WindowFiles& files) {
    RunRequest request;
    // The role stays empty because the refusal names the written file by its path and takes a role
    // only from the other file.
    request.writes.push_back({"", written});
    if (!files.history.empty()) request.history = RunFile{"файл истории проверок", files.history};
    request.walRole = "журнал истории проверок (-wal)";
    request.shmRole = "файл памяти истории проверок (-shm)";
    if (!files.table.empty()) request.reads.push_back({"открытая таблица ссылок", files.table});
    const QSettings settings(QString::fromLatin1(kSettingsOrganization),
                             QString::fromLatin1(kSettingsApplication));
    request.reads.push_back({"файл настроек", settings.fileName().toStdString()});
    const std::optional<SameFile> same = sameFileIn(request);
    if (!same) return std::nullopt;
    return QStringLiteral("Файл %1 не записан: это %2 %3")
        .arg(QDir::toNativeSeparators(QString::fromStdString(written)),
             QString::fromStdString(same->other.role),
             QDir::toNativeSeparators(QString::fromStdString(same->other.path)));
}

}  // namespace veldorik
