// The author's page along the bottom of the main window: the browser panel, made once the window
// has shown itself, from the browser module of this very version; a label in its place where the
// browser cannot run.
#include <QCoreApplication>
#include <QLabel>
#include <QOpenGLContext>

#include <unistd.h>

#include "BrowserModule.h"
#include "BrowserPanel.h"
#include "Unit1.h"
#include "VeldorikVersion.h"
#include "Widgets.h"

// Qt GUI's setter for the OpenGL context that every other context of the program shares with.
// The browser engine will not start without that context, drawing in software or not: it ends
// the process as the view is made. Qt makes the context itself only when
// Qt::AA_ShareOpenGLContexts is set before the application object exists, which holds the first
// paint up by the time it takes to start OpenGL (about half as long again as the window's whole
// start); the browser panel is the one part that needs it, so the window makes it just before
// loading the browser.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace veldorik {
namespace {

// Chromium, behind the browser panel, will not run as root with its sandbox on, and ends the
// whole process instead. The program never turns the sandbox off; whoever starts it as root may,
// with the browser engine's own QTWEBENGINE_DISABLE_SANDBOX.
bool browserCanStart() {
    return ::geteuid() != 0 || !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX");
}

// The shared OpenGL context that the browser engine renders through, made on first need.
void shareOpenGlContexts() {
    if (QOpenGLContext::globalShareContext()) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    if (context->create())
        qt_gl_set_global_share_context(context);
    else
        delete context;  // the engine then renders without sharing, as it can
}

// The browser module of this very version: where it is installed beside the program, or else
// where this build made it.
CreateBrowserPanel loadBrowserModule() {
    return veldorik::loadBrowserModule(
        browserModuleCandidates(QCoreApplication::applicationDirPath(),
                                QStringLiteral(VELDORIK_BROWSER_INSTALLED),
                                QStringLiteral(VELDORIK_BROWSER_BUILT)),
        kVersion);
}

}  // namespace

void TForm1::createBrowser() {
    if (WebBrowser1 || BrowserUnavailable) return;
    const bool canStart = browserCanStart();
    if (canStart) shareOpenGlContexts();
    const CreateBrowserPanel create = canStart ? loadBrowserModule() : nullptr;
    if (!create) {
        BrowserUnavailable = make<QLabel>(Panel1, "BrowserUnavailable", {1, 25, 862, 100});
        BrowserUnavailable->setAlignment(Qt::AlignCenter);
        BrowserUnavailable->setText(
            canStart
                ? QStringLiteral("Страница автора не показывается: нет модуля встроенного браузера.")
                : QStringLiteral("Страница автора не показывается: встроенный браузер не работает "
                                 "под root."));
        BrowserUnavailable->show();
        emit browserCreated();
        return;
    }
    WebBrowser1.reset(create(Panel1));
    QWidget* view = WebBrowser1->widget();
    view->setObjectName(QStringLiteral("WebBrowser1"));
    view->setGeometry(1, 25, 862, 100);
    view->show();
    setTabOrder(view, Memo1);
    loadAuthorPage();
    emit browserCreated();
}

void TForm1::loadAuthorPage() {
    if (!WebBrowser1) return;  // it loads the page as soon as it is made
    // Navigating to the page already shown is a refresh; a refresh right after a navigation
    // would only cut the navigation short.
    if (WebBrowser1->url() == m_settings.authorPage)
        WebBrowser1->refresh();
    else
        WebBrowser1->navigate(m_settings.authorPage);
}

}  // namespace veldorik
