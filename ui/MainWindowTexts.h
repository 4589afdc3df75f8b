#pragma once

#include <QString>

namespace veldorik {

// The captions that the main window's buttons change between while work goes on.
inline const QString kStartCaption = QStringLiteral("Начать");
inline const QString kStopCaption = QStringLiteral("Остановить");
inline const QString kProxyTestCaption = QStringLiteral("Тест прокси");

}  // namespace veldorik
