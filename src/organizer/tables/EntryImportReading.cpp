/*
 * Turns import files into entry texts and entry texts into item forms. readFiles adds a file's
 * entries to the texts or its name to one of two lists of failures, and itemForms works on such
 * texts, whole or slice by slice. Both look at the optional stop flag only between items, so a
 * stop leaves a partial result and no error. Neither touches a widget; what they find goes back in
 * the results and in leftOut.
 */
#include "organizer/tables/EntryImportReading.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/VCardFileImport.h"
#include "formats/VCardGenerator.h"
#include "foundation/FormattingUtil.h"
#include "organizer/OrganizerLog.h"
#include "platform/Localization.h"
#include "syncmodel/QVSyncElemList.h"

#include <QFileInfo>

namespace entryimport {

namespace {

const QString kPhotoLeftOutKey = QStringLiteral("import_photo_left_out");
const QString kNoName = QStringLiteral("import_contact_without_name");

// "14.0 MB", "2.9 KB".
QString sizeText(qint64 bytes)
{
    // 14680064 bytes give "14.0 MB" and 2970 bytes "2.9 KB". The switch is at 1024 * 1024, so
    // 1048575 bytes still read "1024.0 KB".
    if (bytes >= 1024 * 1024)
        return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
}

QString contactName(const VXDictionary& form)
{
    using namespace contactkey;
    const QString first = form.mainObjectForKey(QLatin1String(kFirstName)).toString().trimmed();
    const QString last = form.mainObjectForKey(QLatin1String(kLastName)).toString().trimmed();
    // The last trim removes the blank that join leaves when one name is missing: "Ann" and "" join
    // to "Ann ".
    QString name = QStringList{first, last}.join(QLatin1Char(' ')).trimmed();
    if (name.isEmpty())
        name = form.mainObjectForKey(QLatin1String(kCompanyName)).toString().trimmed();
    return name.isEmpty() ? platform::localizedString(kNoName) : name;
}

} // namespace

FilesRead readFiles(std::vector<platform::OpenedFile>& files, const Splitter& splitter, const std::atomic<bool>* stop)
{
    FilesRead read;
    for (platform::OpenedFile& file : files) {
        if (stop && *stop)
            break;
        QString error;
        const std::optional<QByteArray> bytes = platform::readOpenedFile(file, kMaxImportFileSize, &error);
        // The size decides which list names the file: over the limit it is too large, any other
        // failure makes it unreadable.
        if (!bytes) {
            qCInfo(lcOrganizer) << "import:" << error;
            (file.size() > kMaxImportFileSize ? read.tooLarge : read.unreadable) << QFileInfo(file.path()).fileName();
            continue;
        }
        const std::optional<QStringList> entries = splitter.split(*bytes);
        if (!entries) {
            read.unreadable << QFileInfo(file.path()).fileName();
            continue;
        }
        // begun can be higher than the number of entries split off; the pane compares the two to
        // count broken entries.
        read.begun += splitter.begun(*bytes);
        for (const QString& entry : *entries)
            read.texts << entry;
    }
    return read;
}

std::vector<std::optional<VXDictionary>> itemForms(const QVariantList& texts, int property,
                                                   const QVSyncDeviceDescription* description, LeftOut& leftOut,
                                                   const std::atomic<bool>* stop)
{
    std::vector<std::optional<VXDictionary>> forms;
    forms.reserve(std::size_t(texts.size()));
    // A phone without a description of its own gets photos of the default size.
    const long pictureLimit =
        description ? description->syncMLMaxPictureBytes() : QVSyncDeviceDescription::kDefaultMaxPictureBytes;
    for (const QVariant& text : texts) {
        if (stop && *stop)
            break;
        std::optional<VXDictionary> form = QVSyncElemList::itemFormOfText(text, property, description);
        // Only forms of property 0 are searched for a photo. The photo is tested, not shrunk: one
        // that passes stays in the form as it is, and a limit of 0 or less lets it through
        // untested.
        const QByteArray photo =
            form && property == 0 ? form->mainObjectForKey(QLatin1String(contactkey::kImage)).toByteArray() : QByteArray();
        // What the phone would be sent of the photo: none means it never
        // gets there, so it is not kept as if it would.
        if (!photo.isEmpty() && pictureLimit > 0 && photoDataWithinLimit(photo, pictureLimit).isEmpty()) {
            form->removeMainObjectForKey(QLatin1String(contactkey::kImage));
            leftOut.photos << FormattingUtil::stringWithFormat(platform::localizedString(kPhotoLeftOutKey),
                                                               {contactName(*form), sizeText(photo.size())});
        }
        // A text that gave no form still takes its place as an empty optional, so forms and texts
        // keep the same positions.
        forms.push_back(std::move(form));
    }
    return forms;
}

} // namespace entryimport
