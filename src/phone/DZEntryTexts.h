#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QtGlobal>

// What the file tree shows of an entry: its size and date texts, its icon
// type and icon, and the colour of its Finder label.
namespace dztree {

// "--" below 0; "999 bytes"; "5.432 bytes" up to 9999; then KB, MB and GB with
// one decimal ("9,7 KB") below ten units, else whole units rounded up from
// 513/1024 of a unit. The thousands separator and the decimal point are the
// user's locale's (de_DE in these examples; "5,432 bytes" and "9.7 KB" in en_US).
QString displayableSize(qint64 bytes);
// A basic ISO 8601 time of 15 or 16 characters ("20070315T142500", maybe
// with "Z") as the user's locale writes it, "15.03.07, 14:25" in de_DE;
// anything else "--". A time with "Z" is UTC and shown in local time.
QString formattedModificationDate(const QString& isoTime);
// The same time as a local date; invalid when it is none.
QDateTime modificationDateTime(const QString& isoTime);
// The icon type: "fldr" for a folder ("idsk" when its name ends with ":"),
// "prvf" for a private folder, else the name's extension ("sis" in any case
// reads "APPL", "jad" reads "jar").
QString imageExtension(quint32 fileType, const QString& name);
// The desktop theme's icon of the type at size x size, smoothly resized; the
// black-and-white form when not up to date; null when the theme has no icon
// for it. One shared cache.
QImage iconImage(const QString& type, int size, bool upToDate);
// Label 0 and anything above 7 are clear.
QColor etiketColor(unsigned label);

} // namespace dztree
