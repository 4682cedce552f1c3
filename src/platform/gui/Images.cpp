/*
 * Finds pictures in the compiled-in resources by bundle and name and keeps each result in memory.
 * image() looks in a shared cache, and on a miss has loadImage() try the PNG first and then the
 * SVG. A picture that neither yields becomes a drawn placeholder, which is cached like a real one,
 * so later requests for it neither search nor warn again. One mutex guards the cache but is not
 * held while loading.
 */
#include "platform/gui/Images.h"

#include "platform/gui/GuiLog.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>

namespace platform::gui {

namespace {

constexpr qreal kSvgScale = 2.0;

QString pathFor(const QString& bundle, const QString& name, const char* extension)
{
    return QStringLiteral(":/images/%1/%2.%3").arg(bundle, name, QLatin1String(extension));
}

QImage placeholder()
{
    // Drawn in code, so it depends on no resource. With a pen one pixel wide, a rectangle of 15 by
    // 15 from the origin covers pixels 0 to 15, the full edge of the 16-pixel picture.
    QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(200, 200, 200));
    QPainter painter(&picture);
    painter.setPen(QColor(120, 120, 120));
    painter.drawRect(0, 0, 15, 15);
    painter.drawLine(0, 0, 15, 15);
    painter.drawLine(0, 15, 15, 0);
    return picture;
}

QImage loadImage(const QString& bundle, const QString& name)
{
    // A slash in the name would reach outside the bundle's own folder level, so such a name counts
    // as not found, as an empty one does.
    if (!name.isEmpty() && !name.contains(u'/')) {
        const QString png = pathFor(bundle, name, "png");
        if (QFile::exists(png)) {
            QImage picture(png);
            if (!picture.isNull())
                return picture;
        }
        const QString svg = pathFor(bundle, name, "svg");
        if (QFile::exists(svg)) {
            QSvgRenderer renderer(svg);
            const QSize size = renderer.defaultSize();
            if (renderer.isValid() && !size.isEmpty()) {
                // A default size of 24 by 24 gives 48 by 48 pixels; the pixel ratio of 2 set below
                // makes it count as 24 by 24 again when drawn.
                QImage picture(size * kSvgScale, QImage::Format_ARGB32_Premultiplied);
                picture.fill(Qt::transparent);
                QPainter painter(&picture);
                renderer.render(&painter);
                painter.end();
                picture.setDevicePixelRatio(kSvgScale);
                return picture;
            }
        }
    }
    qCWarning(lcGui) << "Image" << name << "not found in bundle" << bundle << "; a placeholder stands in";
    return {};
}

} // namespace

QImage image(const QString& bundle, const QString& name)
{
    static QMutex mutex;
    static QHash<QString, QImage> cache;
    const QString key = bundle + u'/' + name;
    {
        QMutexLocker lock(&mutex);
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
    }
    // Loaded outside the lock: a worker loading pictures ahead does not hold
    // up the GUI thread asking for another one. Two threads asking for the
    // same picture at once may both load it; the first one kept serves all.
    QImage picture = loadImage(bundle, name);
    if (picture.isNull())
        picture = placeholder();
    QMutexLocker lock(&mutex);
    // If another thread stored this key meanwhile, value() answers that picture and it is put back
    // unchanged; otherwise the one just loaded goes in.
    return *cache.insert(key, cache.value(key, picture));
}

bool hasImage(const QString& bundle, const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/')
        && (QFile::exists(pathFor(bundle, name, "png")) || QFile::exists(pathFor(bundle, name, "svg")));
}

} // namespace platform::gui
