/*
 * Turns the XML of a folder listing into FTPFile entries in a single streaming pass. Folder and
 * file elements are taken in document order; one with an unusable name is logged and skipped, the
 * others become attribute maps from which the entries are built. The result is all or nothing: an
 * XML error, too many entries or the lack of a folder-listing element discards what was gathered
 * and hands back an error text.
 */
#include "links/ObexFolderListing.h"

#include "foundation/NamedLog.h"
#include "foundation/QuickLog.h"

#include <QXmlStreamReader>

namespace obexlisting {

namespace {
// A listing never holds more entries than this; a longer one is refused
// whole (a listing cut short would look complete to the file tree).
constexpr int kMaxEntries = 100000;

void logDropped(const QString& reason)
{
    // The message is an argument to a fixed "%1", so a percent sign in a name from the phone is
    // not taken for part of the format.
    QuickLogToNamedLog(qvlog::kXT, QStringLiteral("%1"), QStringLiteral("[folder listing] entry dropped: %1").arg(reason));
}
} // namespace

bool isSoundEntryName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::optional<FTPFileList> read(const QByteArray& xml, const QString& folder, FTPFileOwner* owner, QString* error)
{
    QXmlStreamReader reader(xml);
    FTPFileList entries;
    bool sawListing = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QStringView element = reader.name();
        if (element == QLatin1String("folder-listing")) {
            sawListing = true;
            continue;
        }
        const bool isFolder = element == QLatin1String("folder");
        if (!isFolder && element != QLatin1String("file"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString name = attributes.value(QLatin1String(FTPFile::kName)).toString();
        if (!isSoundEntryName(name)) {
            // A NUL is written as the two characters \0 to stay visible in the log.
            logDropped(QStringLiteral("name \"%1\"").arg(QString(name).replace(QChar(0), QLatin1String("\\0"))));
            continue;
        }
        if (entries.size() >= kMaxEntries) {
            // Raising an error on the reader makes hasError() true after the loop, so the entries
            // read so far are refused together.
            reader.raiseError(QStringLiteral("more than %1 entries").arg(kMaxEntries));
            break;
        }
        QVariantMap map{{QLatin1String(FTPFile::kName), name},
                        {QLatin1String(FTPFile::kFileTypeKey), isFolder ? 1 : 0}};
        if (!isFolder) {
            bool ok = false;
            const qint64 size = attributes.value(QLatin1String(FTPFile::kSize)).trimmed().toLongLong(&ok);
            // "12" gives 12; "abc", "-5" and a missing attribute all give -1.
            map.insert(QLatin1String(FTPFile::kSize), ok && size >= 0 ? size : qint64(-1));
        }
        // These are copied as text and just when present, so the map tells an absent attribute
        // from an empty one.
        for (const char* key : {FTPFile::kModified, FTPFile::kUserPerm}) {
            if (attributes.hasAttribute(QLatin1String(key)))
                map.insert(QLatin1String(key), attributes.value(QLatin1String(key)).toString());
        }
        entries.append(FTPFile::ftpFileWithAttributes(map, folder, owner));
    }
    // XML that breaks off early also ends here, since the reader reports a premature end as an
    // error.
    if (reader.hasError() || !sawListing) {
        const QString text = reader.hasError() ? reader.errorString() : QStringLiteral("no folder-listing element");
        QuickLogToNamedLog(qvlog::kXT, QStringLiteral("%1"), QStringLiteral("[folder listing] unreadable: %1").arg(text));
        if (error)
            *error = text;
        return std::nullopt;
    }
    return entries;
}

} // namespace obexlisting
