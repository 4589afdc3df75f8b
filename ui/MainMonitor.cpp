// The way from the main window to the monitor window: the grid's menu and a small button in the
// gap beside "Открыть таблицу ссылок...", so that the window's own controls keep their places.
#include <QAction>
#include <QPushButton>
#include <QStyle>

#include "ShellDialogs.h"
#include "Unit1.h"

namespace veldorik {

void TForm1::buildMonitorEntry() {
    MonitorOpen1 = new QAction(QStringLiteral("Мониторинг ссылок..."), this);
    MonitorOpen1->setObjectName(QStringLiteral("MonitorOpen1"));
    MonitorButton = new QPushButton(Panel3);
    MonitorButton->setObjectName(QStringLiteral("MonitorButton"));
    MonitorButton->setGeometry(227, 283, 19, 20);
    MonitorButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    MonitorButton->setToolTip(MonitorOpen1->text());
    MonitorButton->setAccessibleName(MonitorOpen1->text());
    MonitorButton->setFocusPolicy(Qt::NoFocus);
    connect(MonitorButton, &QPushButton::clicked, MonitorOpen1, &QAction::trigger);
    connect(MonitorOpen1, &QAction::triggered, this, [this] {
        if (m_dialogs) m_dialogs->showMonitor();
    });
}

}  // namespace veldorik
