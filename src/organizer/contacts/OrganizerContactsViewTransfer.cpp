/*
 * Converts contacts into what files, drags and the clipboard carry, and reads such data back.
 * Outward, the vCard 2.1 text of transferCardText feeds both vCardsData (files) and copyMimeData
 * (clipboard), while personDictionary sends the 3.0 text through the desktop store's card reader
 * to get a person keyed by its uid. Inward, three readers pull card texts, person ids or local
 * paths out of mime data and answer an empty list when there are none. No state is kept between
 * calls.
 */
#include "organizer/contacts/OrganizerContactsViewTransfer.h"

#include "desktopstore/ContactCard.h"
#include "formats/RawVCardUtilities.h"
#include "formats/VCardFileImport.h"
#include "foundation/FormattingUtil.h"
#include "foundation/SafeFileName.h"
#include "organizer/OrganizerLog.h"
#include "organizer/tables/OrganizerDragFile.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "syncmodel/QVVCardElem.h"

#include <QMimeData>
#include <QUrl>

namespace contactsviewtransfer {

namespace {

// A guess for reserving memory, not a limit: 10 contacts reserve 5000 bytes, and the array grows
// when the cards need more.
constexpr int kTransferBytesPerContact = 500;
const QString kTransferOthersFileName = QStringLiteral("others_filename");
const QString kTransferFallbackName = QStringLiteral("Contact.vcf");
const QString kTransferEntityKey = QStringLiteral("ISyncRecordEntityNameKey");

QString transferCardText(QVVCardElem& contact, QSize pictureSize)
{
    return contact.foreignVCard21Representation(pictureSize);
}

} // namespace

QString fileNameForContacts(const Contacts& contacts)
{
    if (contacts.empty() || !contacts.front())
        return QString();
    const QString name = contacts.front()->entryName();
    QString file;
    // One contact "Ann" gives "Ann.vcf". Three contacts with Ann first use the localized pattern
    // with "Ann" and 2, since Ann is named and not counted. Null entries after the first still
    // count.
    if (contacts.size() == 1)
        file = name + QStringLiteral(".vcf");
    else
        file = FormattingUtil::stringWithFormat(
            platform::localizedCountString(kTransferOthersFileName, qlonglong(contacts.size() - 1)),
            {name, int(contacts.size() - 1)});
    // Contact names are free text and may hold characters such as a slash, so the result is made
    // fit for a path before use.
    return safeFileNameFromDescription(file, kTransferFallbackName);
}

QByteArray vCardsData(const Contacts& contacts, QSize pictureSize, int* skipped)
{
    QByteArray data;
    data.reserve(kTransferBytesPerContact * int(contacts.size()));
    int left = 0;
    for (const Contact& contact : contacts) {
        // A null contact and a contact without text are treated alike: both are left out and
        // counted.
        const QString text = contact ? transferCardText(*contact, pictureSize) : QString();
        if (text.isEmpty()) {
            ++left;
            continue;
        }
        data += text.toUtf8();
    }
    if (skipped)
        *skipped = left;
    return data;
}

QString writeVCardFile(const Contacts& contacts, const QString& folder)
{
    return writeOrganizerDragFile(folder, fileNameForContacts(contacts), vCardsData(contacts, kWithPictures),
                                  "contacts");
}

std::optional<QVariantMap> personDictionary(QVVCardElem& contact)
{
    QString text = contact.foreignVCard30Representation(kWithPictures);
    if (text.isEmpty())
        return std::nullopt;
    // The 3.0 rendering ends its lines with a bare CR, which the card reader
    // takes for no break at all: every line ends in CR LF here.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // CR LF pairs had to be reduced first, or each would turn into two breaks here. Now "A\rB"
    // becomes "A\nB", and the next step makes it "A\r\nB".
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The address book reads the card as UTF-8, so every script survives.
    QString error;
    const std::optional<desktopstore::ContactItem> item =
        desktopstore::readContactCard(fixLineBreaks(text.toUtf8()), &error);
    // Not fatal for a copy: copyMimeData has already added the vCard text and just goes without
    // the dictionary entry.
    if (!item) {
        qCInfo(lcOrganizer) << "contact" << contact.entryName() << "gives no address-book person:" << error;
        return std::nullopt;
    }
    QVariantMap person;
    // Drops invalid values and empty strings. A number 0 or a false is a real value and stays.
    for (auto it = item->contact.cbegin(); it != item->contact.cend(); ++it)
        if (it.value().isValid() && !(it.value().typeId() == QMetaType::QString && it.value().toString().isEmpty()))
            person.insert(it.key(), it.value());
    QMap<QString, QVariantMap> multi;
    for (const QVariantMap& sub : item->subRecords) {
        const QString key = desktopstore::listKeyForEntity(sub.value(kTransferEntityKey).toString());
        if (key.isEmpty())
            continue;
        // The three lists run in parallel: entry i of identifiers, labels and values describes one
        // sub-record. toList gives copies, so they are extended here and stored back below.
        QVariantMap& values = multi[key];
        QVariantList identifiers = values.value(QStringLiteral("identifiers")).toList();
        QVariantList labels = values.value(QStringLiteral("labels")).toList();
        QVariantList list = values.value(QStringLiteral("values")).toList();
        // The number is the list's size before this entry is added: for uid U and key K the first
        // entry is "U-K-0", the second "U-K-1".
        const QString identifier = (item->uid.isEmpty() ? contact.elemUUID() : item->uid) + QLatin1Char('-') + key + QLatin1Char('-')
            + QString::number(identifiers.size());
        identifiers << identifier;
        // The type stands in for a missing label. Should both be empty, an empty label is still
        // added, which keeps the lists the same length.
        QString label = sub.value(QStringLiteral("label")).toString();
        if (label.isEmpty())
            label = sub.value(QStringLiteral("type")).toString();
        labels << label;
        list << sub.value(QStringLiteral("value"));
        // The first sub-record of a key becomes its primary one; later ones find the entry there
        // and leave it.
        if (!values.contains(QStringLiteral("primary")))
            values.insert(QStringLiteral("primary"), identifier);
        values.insert(QStringLiteral("identifiers"), identifiers);
        values.insert(QStringLiteral("labels"), labels);
        values.insert(QStringLiteral("values"), list);
    }
    // Runs after the plain fields, so a multi-value replaces a plain field of the same key.
    for (auto it = multi.cbegin(); it != multi.cend(); ++it)
        person.insert(it.key(), it.value());
    if (!item->groups.isEmpty())
        person.insert(QStringLiteral("groups"), item->groups);
    // A card without UID is still one person: the contact's record id names it.
    person.insert(QStringLiteral("uid"), item->uid.isEmpty() ? contact.elemUUID() : item->uid);
    return person;
}

QMimeData* copyMimeData(const Contacts& contacts)
{
    if (contacts.empty())
        return nullptr;
    QByteArray names;
    QByteArray cards;
    QVariantMap people;
    bool first = true;
    for (const Contact& contact : contacts) {
        if (!contact)
            continue;
        names += (first ? QStringLiteral("%1\n") : QStringLiteral("\n%1\n")).arg(contact->fullName()).toUtf8();
        // Cleared only once a contact has been named, so null entries at the front do not cause a
        // leading blank line.
        first = false;
        const QString card = transferCardText(*contact, kWithPictures);
        if (card.isEmpty())
            continue;
        cards += fixLineBreaks(card.toUtf8());
        // People are keyed by uid: of two contacts with the same uid the later one replaces the
        // earlier.
        if (const std::optional<QVariantMap> person = personDictionary(*contact))
            people.insert(person->value(QStringLiteral("uid")).toString(), *person);
    }
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), names);
    mime->setText(QString::fromUtf8(names));
    if (!cards.isEmpty())
        mime->setData(kVCardMime, cards);
    if (!people.isEmpty())
        mime->setData(kPeopleDictMime, platform::plist::toXml(people));
    return mime;
}

QStringList vCardTextsFromMime(const QMimeData& mime)
{
    // The presence of text/vcard decides, not its content: when that format is there but empty,
    // the plain text is not tried.
    QString text;
    if (mime.hasFormat(kVCardMime))
        text = QString::fromUtf8(mime.data(kVCardMime));
    else if (mime.hasText())
        text = mime.text();
    if (text.isEmpty())
        return {};
    const std::optional<QStringList> cards = importVCardsFromString(text);
    return cards ? *cards : QStringList();
}

QStringList peopleUIDsFromMime(const QMimeData& mime)
{
    if (mime.hasFormat(kPeopleUIDsMime)) {
        QStringList uids;
        // Trimming also removes the CR of lines that end in CR LF, and blank lines give no id.
        for (const QString& line : QString::fromUtf8(mime.data(kPeopleUIDsMime)).split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                uids << line.trimmed();
        return uids;
    }
    // The keys of the outer map are the uids copyMimeData stored the people under. Data that is no
    // map gives an empty list.
    if (mime.hasFormat(kPeopleDictMime))
        return platform::plist::read(mime.data(kPeopleDictMime)).toMap().keys();
    return {};
}

QStringList localFilesFromMime(const QMimeData& mime)
{
    QStringList files;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

} // namespace contactsviewtransfer
