/*
 * Turns an entry's raw size, time string, file type and label number into what a tree view can
 * show. Sizes and dates become text in the user's locale, or kNoValue when they cannot be read. An
 * icon takes two steps: imageExtension reduces file type and name to a short string, and iconImage
 * turns that string into a picture through the desktop theme. The icon cache is the one state that
 * changes between calls; it has no lock, so calls to iconImage must not overlap across threads.
 */
#include "phone/DZEntryTexts.h"

#include "foundation/FormattingUtil.h"
#include "phone/DZTreeNames.h"

#include <QCache>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QTimeZone>

namespace dztree {

namespace {

// One level of the size text: whole units of unit bytes, with a decimal for
// small counts, rounded up from 513/1024 of a unit.
QString sizeAtLevel(qint64 bytes, qint64 unit, const char* name)
{
    const qint64 whole = bytes / unit;
    const qint64 rest = bytes % unit;
    const qint64 step = unit / 1024;
    // The decimal is cut, not rounded: 10000 bytes in KB give 9 whole units and a rest of 784, and
    // 7840 / 1024 is 7, hence 9.7 KB.
    if (whole <= 9 && rest > 99 * step)
        return QStringLiteral("%1%2%3 %4")
            .arg(whole)
            .arg(QLocale().decimalPoint())
            .arg(rest * 10 / unit)
            .arg(QLatin1String(name));
    // 20000 bytes are 19 KB and a rest of 544, which reaches 513, so the text is 20 KB; a rest of
    // 512 would leave it at 19.
    return QStringLiteral("%1 %2").arg(rest >= 513 * step ? whole + 1 : whole).arg(QLatin1String(name));
}

QString themeIconName(const QString& type)
{
    if (type == QLatin1String("fldr"))
        return QStringLiteral("folder");
    if (type == QLatin1String("idsk"))
        return QStringLiteral("drive-removable-media");
    if (type == QLatin1String("prvf"))
        return QStringLiteral("folder-locked");
    if (type == QLatin1String("APPL"))
        return QStringLiteral("application-x-executable");
    // The file name is made up: only its extension is matched, so no such file has to exist.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + type, QMimeDatabase::MatchExtension);
    return mime.isValid() ? mime.iconName() : QStringLiteral("text-x-generic");
}

QImage blackAndWhite(const QImage& image)
{
    // This format has 32 bits a pixel and colours not multiplied by alpha, so each pixel reads as
    // a QRgb and gives its true grey. A null image has no rows and comes back null.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int g = qGray(line[x]);
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return grey;
}

} // namespace

QString displayableSize(qint64 bytes)
{
    if (bytes < 0)
        return kNoValue;
    if (bytes <= 999)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes <= 9999)
        return QStringLiteral("%1%2%3 bytes")
            .arg(bytes / 1000)
            .arg(QLocale().groupSeparator())
            .arg(bytes % 1000, 3, 10, QLatin1Char('0'));
    constexpr qint64 kKB = 1024;
    constexpr qint64 kMB = kKB * 1024;
    constexpr qint64 kGB = kMB * 1024;
    // Counts up to 9999 have returned by now, so each level starts at 9 whole units and the
    // decimal only ever shows after a 9.
    if (bytes / kKB <= 9999)
        return sizeAtLevel(bytes, kKB, "KB");
    if (bytes / kMB <= 9999)
        return sizeAtLevel(bytes, kMB, "MB");
    return sizeAtLevel(bytes, kGB, "GB");
}

QDateTime modificationDateTime(const QString& isoTime)
{
    static const QString kFormat = QStringLiteral("yyyyMMdd'T'HHmmss");
    if (isoTime.size() == 16 && isoTime.endsWith(QLatin1Char('Z'))) {
        QDateTime utc = QDateTime::fromString(isoTime.left(15), kFormat);
        // The digits were parsed as local time. This relabels them as UTC without moving the
        // clock; toLocalTime then does the shift.
        utc.setTimeZone(QTimeZone::utc());
        return utc.isValid() ? utc.toLocalTime() : QDateTime();
    }
    return isoTime.size() == 15 ? QDateTime::fromString(isoTime, kFormat) : QDateTime();
}

QString formattedModificationDate(const QString& isoTime)
{
    QString t = isoTime;
    if (t.size() == 16 && t.endsWith(QLatin1Char('Z'))) {
        // The phone's clock in UTC: shown as this computer's local time.
        const QDateTime local = modificationDateTime(t);
        if (local.isValid())
            t = local.toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    }
    if (t.size() != 15 && t.size() != 16)
        return kNoValue;
    // A year written from 0 counts from 2000.
    if (t.at(0) == QLatin1Char('0'))
        t[0] = QLatin1Char('2');
    // Thirteen characters reach as far as the minutes, as in 20070315T1425, so the seconds play no
    // part.
    const QDateTime shown = QDateTime::fromString(t.left(13), QStringLiteral("yyyyMMdd'T'HHmm"));
    return shown.isValid() ? localizedDateText(shown, DateForm::Short) : kNoValue;
}

QString imageExtension(quint32 fileType, const QString& name)
{
    if (fileType == 0x4449525F)   // 'DIR_'
        return name.endsWith(QLatin1Char(':')) ? QStringLiteral("idsk") : QStringLiteral("fldr");
    if (fileType == 0x50524956)   // 'PRIV'
        return QStringLiteral("prvf");
    // The last dot decides; a name without one gives an empty type.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    if (extension.compare(QLatin1String("sis"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("APPL");
    if (extension == QLatin1String("jad"))
        return QStringLiteral("jar");
    return extension;
}

QImage iconImage(const QString& type, int size, bool upToDate)
{
    static QCache<QString, QImage> cache(32);
    const QString key = QStringLiteral("%1_%2").arg(type).arg(size);
    const QString wanted = upToDate ? key : key + QStringLiteral("_Black");
    if (QImage* cached = cache.object(wanted))
        return *cached;
    QImage plain;
    if (QImage* cached = cache.object(key)) {
        // Copied at once, because a later insert may evict and delete the cached object.
        plain = *cached;
    } else {
        const QIcon icon = QIcon::fromTheme(themeIconName(type), QIcon::fromTheme(QStringLiteral("text-x-generic")));
        plain = icon.pixmap(size, size).toImage();
        // Without a theme icon the image stays null: the caller draws its
        // own (a blank square would show as no icon at all).
        if (!plain.isNull())
            plain = plain.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The cache owns this copy. A null image is stored too, so the theme is not searched again
        // while the entry lasts.
        cache.insert(key, new QImage(plain));
    }
    if (upToDate)
        return plain;
    QImage grey = blackAndWhite(plain);
    cache.insert(wanted, new QImage(grey));
    return grey;
}

QColor etiketColor(unsigned label)
{
    static const double table[8][3] = {{0, 0, 0},
                                       {0.6588, 0.6588, 0.6588},
                                       {0.6824, 0.8471, 0.2549},
                                       {0.7608, 0.5412, 0.8510},
                                       {0.3608, 0.6275, 1.0},
                                       {0.9216, 0.8588, 0.2549},
                                       {0.9882, 0.3882, 0.3490},
                                       {0.9647, 0.6667, 0.2431}};
    // Has to come before the lookup, as the table ends at row 7. Row 0 is there only to keep label
    // and index equal.
    if (label == 0 || label > 7)
        return QColor(Qt::transparent);
    return QColor::fromRgbF(float(table[label][0]), float(table[label][1]), float(table[label][2]), 1.0f);
}

} // namespace dztree
