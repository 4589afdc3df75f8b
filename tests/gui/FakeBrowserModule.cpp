// Stands in for the browser module of some version of the program, without the browser engine.
#include <QtGlobal>

#include "BrowserPanel.h"

extern "C" Q_DECL_EXPORT veldorik::BrowserPanel* veldorik_create_browser_panel(QWidget*) {
    return nullptr;
}

#ifdef FAKE_MODULE_VERSION
extern "C" Q_DECL_EXPORT const char* veldorik_browser_module_version() {
    return FAKE_MODULE_VERSION;
}
#endif
