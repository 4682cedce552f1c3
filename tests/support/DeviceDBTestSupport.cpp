/*
 * Creates an encrypted database file under the test home from the schema in the source tree and
 * the caller's rows. The shorter overload supplies the pass phrase from deviceDBPassPhrase().
 */
#include "DeviceDBTestSupport.h"

#include "BuildPaths.h"
#include "TestEnvironment.h"
#include "device/DeviceDBPassPhrase.h"
#include "device/sqlcryptQuickLiteDatabase.h"

#include <QDir>
#include <QFile>

QString buildTestDeviceDB(const QString& name, const QString& rowsSQL, const QByteArray& passPhrase)
{
    QFile schema(marvesto_paths::sourceDir() + QStringLiteral("/data/devicedb/00-schema.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        return QString();
    const QString folder = testing_support::testHome() + QStringLiteral("/devicedb");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".db");
    // A file left under the same name would otherwise bring its old tables and rows into this one.
    QFile::remove(path);
    sqlcryptQuickLiteDatabase db(path);
    db.setPassPhrase(passPhrase);
    if (!db.create())
        return QString();
    // The line feed keeps a closing "--" comment in the schema from swallowing the first row
    // statement.
    if (!db.executeScript(QString::fromUtf8(schema.readAll()) + QLatin1Char('\n') + rowsSQL))
        return QString();
    return path;
}

QString buildTestDeviceDB(const QString& name, const QString& rowsSQL)
{
    return buildTestDeviceDB(name, rowsSQL, deviceDBPassPhrase());
}
