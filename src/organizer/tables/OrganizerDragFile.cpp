/*
 * Stores a drag's data as a file on disk and hands back its path for the drag to offer.
 */
#include "organizer/tables/OrganizerDragFile.h"

#include "organizer/OrganizerLog.h"
#include "platform/FileIO.h"

#include <QDir>
#include <QFile>

QString writeOrganizerDragFile(const QString& folder, const QString& name, const QByteArray& data, const char* what)
{
    if (name.isEmpty() || data.isEmpty())
        return QString();
    // The result is not looked at: a folder that could not be made shows as a failed write below.
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    if (QFile::exists(path))
        QFile::remove(path);
    QString error;
    if (!platform::writeFileAtomically(path, data, &error)) {
        qCWarning(lcOrganizer) << "dragged" << what << "not written:" << error;
        return QString();
    }
    return path;
}
