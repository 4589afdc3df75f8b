#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace veldorik {

// The embedded web browser of the author's page panel. It lives in a module of its own
// (libveldorik_browser.so), loaded once the window has shown itself, so that the browser engine
// (Chromium, by far the largest library of the program) never holds start-up up.
class BrowserPanel {
public:
    virtual ~BrowserPanel() = default;
    virtual QWidget* widget() = 0;
    virtual void navigate(const QUrl& url) = 0;
    virtual void refresh() = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
};

// The module's one entry point, by this name.
using CreateBrowserPanel = BrowserPanel* (*)(QWidget* parent);
inline constexpr const char* kCreateBrowserPanelSymbol = "veldorik_create_browser_panel";

// The version of the program the module was built with, checked before the module is used.
using BrowserModuleVersion = const char* (*)();
inline constexpr const char* kBrowserModuleVersionSymbol = "veldorik_browser_module_version";

}  // namespace veldorik
