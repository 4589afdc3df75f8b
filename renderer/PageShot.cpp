/*
 * Taking a picture is asynchronous: the view is resized, then a timer grabs it repeatedly until
 * the grab has the new size and is not blank, or the tries run out. Only then is the box outlined,
 * the PNG saved and `done` called, after takeShot has returned. The timer belongs to the view and
 * dies with it.
 */
#include "PageShot.h"

#include <QJsonArray>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>

namespace veldorik::renderer {

namespace {

constexpr int kWidth = 1366;
// How often the view is asked whether a frame of its new size has come, and how many times.
constexpr int kFrameTickMs = 100;
constexpr int kFrameTicks = 30;

void outline(QPixmap& shot, const QJsonArray& box) {
    if (box.size() != 4) return;
    const QRectF link(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
    QPainter painter(&shot);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(220, 0, 0));
    pen.setWidth(3);
    painter.setPen(pen);
    painter.drawRect(link.adjusted(-4, -4, 4, 4));
}

// Whether the grab holds a drawn frame: not all of one colour (a view before its first frame is
// blank).
bool drawn(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    // Sampling every seventh pixel cuts a 1366 by 768 grab to 196 by 110 looks; a smaller mark can
    // be missed.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != first) return true;
    return false;
}

}  // namespace

void takeShot(QWebEngineView& view, const QJsonObject& request,
              const std::function<void(const QJsonObject&)>& done) {
    // A height of 9000 becomes 6000, 0 becomes 1.
    const int height = std::clamp(request.value("height").toInt(768), 1, kMaxShotHeight);
    const QString path = request.value("path").toString();
    const QJsonArray box = request.value("box").toArray();
    view.resize(kWidth, height);
    auto* timer = new QTimer(&view);
    timer->setInterval(kFrameTickMs);
    QObject::connect(timer, &QTimer::timeout, &view,
                     [&view, timer, path, box, done, height, ticks = 0]() mutable {
                         QPixmap shot = view.grab();
                         const bool sized = shot.width() == kWidth && shot.height() == height;
                         // The thirtieth tick, about three seconds in, goes on regardless, so a
                         // truly blank page still gets its answer.
                         if (!(sized && drawn(shot.toImage())) && ++ticks < kFrameTicks) return;
                         timer->stop();
                         // Deletion waits for the event loop because this lambda still runs inside
                         // the timer's signal.
                         timer->deleteLater();
                         outline(shot, box);
                         const bool saved = !path.isEmpty() && shot.save(path, "PNG");
                         done(saved ? QJsonObject{{"saved", true}}
                                    : QJsonObject{{"error", "picture not saved"}});
                     });
    timer->start();
}

}  // namespace veldorik::renderer
