/*
 * Turns UTC times kept as ISO text into local time in the window's formats.
 */
#include "LocalTimes.h"

#include <QDateTime>
#include <QTimeZone>

namespace veldorik {
namespace {

QString local(const std::string& utc, const QString& format) {
    QString text = QString::fromStdString(utc);
    // The trailing Z marks the parsed time as UTC; without it toLocalTime would shift nothing.
    const QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid()) return text;
    return at.toLocalTime().toString(format);
}

}  // namespace

QString localCheckTime(const std::string& utc) {
    return local(utc, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString localCheckDate(const std::string& utc) { return local(utc, QStringLiteral("dd.MM.yyyy")); }

}  // namespace veldorik
