// veldorik-page-renderer: renders donor pages in a browser engine (Qt WebEngine, headless,
// with its sandbox on) apart from the program that asks (see check/render/PageRenderer.h). Its
// argument is the most V8's heap of a page may take, in MiB; the requests come on its standard
// input and the answers go to its standard output, each a frame "<length>\n<JSON>". It ends at
// the end of its input. The program that starts it watches its memory and its time.
#include <unistd.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Frames.h"
#include "RenderSession.h"
#include "render/RendererExits.h"

namespace {

// The engine's switches: V8's heap capped, the engine's requests through the proxy when one is
// given. Whatever the environment asks of the engine is set aside: the sandbox stays on.
void engineSwitches(long heapMiB, const char* proxy) {
    std::string flags = "--js-flags=--max-old-space-size=" + std::to_string(heapMiB);
    if (proxy && *proxy)
        flags += std::string(" --proxy-server=") + proxy + " --proxy-bypass-list=<-loopback>";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Chromium with its sandbox on ends a process of root's at once: said here, before the
    // engine exists.
    if (::geteuid() == 0) {
        std::fputs(
            "veldorik-page-renderer: the browser engine does not run as root with its "
            "sandbox on; run as an ordinary user\n",
            stderr);
        return veldorik::kRendererUnderRoot;
    }
    const long heap = argc >= 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (argc > 3 || heap <= 0) return veldorik::kRendererBadArguments;
    engineSwitches(heap, argc == 3 ? argv[2] : nullptr);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    veldorik::renderer::RenderSession session;
    veldorik::renderer::FrameInput input;
    QObject::connect(&input, &veldorik::renderer::FrameInput::ended, &app, &QApplication::quit);
    QObject::connect(&input, &veldorik::renderer::FrameInput::frame, &session,
                     [&session, &app](const std::string& bytes) {
                         QJsonParseError error{};
                         const QJsonDocument request =
                             QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &error);
                         if (error.error != QJsonParseError::NoError || !request.isObject())
                             return app.exit(veldorik::kRendererBadRequest);
                         session.handle(request.object());
                     });
    QObject::connect(&session, &veldorik::renderer::RenderSession::answer, &app,
                     [&app](const QJsonObject& reply) {
                         if (!veldorik::renderer::writeFrame(
                                 QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()))
                             app.exit(veldorik::kRendererBadRequest);
                     });
    return app.exec();
}
