// The browser module: the author's page panel on Qt WebEngine.
#include <QCoreApplication>
#include <QOpenGLWidget>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

#include <memory>

#include "BrowserPanel.h"
#include "VeldorikVersion.h"

namespace {

// Qt ends the program only once every visible top-level widget has closed as a window, and the
// host, embedded, cannot close as one: left visible, it would refuse every quit, and the program
// would go on for ever. It steps aside while a quit is tried, and comes back if the quit is
// refused (the main window kept open to save its rows).
class HostAsideDuringQuit final : public QObject {
public:
    HostAsideDuringQuit(QWidget* host, QWidget* container) : QObject(host), m_host(host),
                                                             m_container(container) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() &&
            m_host->isVisible()) {
            m_host->hide();
            QTimer::singleShot(0, m_host, [host = m_host, container = m_container] {
                if (container && container->isVisible()) host->show();
            });
        }
        return false;
    }

private:
    QWidget* m_host;
    QPointer<QWidget> m_container;
};

// The browser draws through OpenGL, and Qt gives a window OpenGL composition by destroying and
// making again its native window when the first such child arrives: the main window would
// vanish and come back, under a new window id, half a second after it first showed. So the
// view lives in a window of its own, made for OpenGL from the start, and that window is
// embedded in the panel: the main window stays the plain window it was born as.
class WebBrowser final : public veldorik::BrowserPanel {
public:
    explicit WebBrowser(QWidget* parent) : m_host(new QWidget(nullptr, Qt::FramelessWindowHint)) {
        // A child drawn through OpenGL, there before the host's native window is made, so that
        // the window is made for OpenGL at once and never again when the view's own arrives.
        (new QOpenGLWidget(m_host.get()))->hide();
        m_view = new QWebEngineView(m_host.get());
        auto* layout = new QVBoxLayout(m_host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        // The host is no window of its own to the user: closing the main window ends the
        // program, as it would without the browser.
        m_host->setAttribute(Qt::WA_QuitOnClose, false);
        m_host->winId();
        // The embedded window needs native windows up to the main window, not beside it.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        m_container = QWidget::createWindowContainer(m_host->windowHandle(), parent);
        new HostAsideDuringQuit(m_host.get(), m_container);
    }
    // The host (with the view and its native window) goes first; the container is the panel's.
    ~WebBrowser() override = default;

    QWidget* widget() override { return m_container; }
    void navigate(const QUrl& url) override { m_view->setUrl(url); }
    void refresh() override { m_view->reload(); }
    QUrl url() const override { return m_view->url(); }
    QString title() const override { return m_view->title(); }

private:
    std::unique_ptr<QWidget> m_host;
    QWebEngineView* m_view;
    QWidget* m_container;
};

}  // namespace

extern "C" Q_DECL_EXPORT veldorik::BrowserPanel* veldorik_create_browser_panel(QWidget* parent) {
    return new WebBrowser(parent);
}

extern "C" Q_DECL_EXPORT const char* veldorik_browser_module_version() {
    return veldorik::kVersion;
}
