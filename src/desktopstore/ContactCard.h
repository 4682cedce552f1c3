#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace desktopstore {

// One contact as the hub holds it: the contact record's own fields (no lists of
// sub-record ids) and its phone numbers, e-mail addresses, URLs and street
// addresses as sub-records in file order, each with its entity name under
// ISyncRecordEntityNameKey and the fields "value" (an address: street, city,
// state, postal code, country), "type" and "label". groups names the groups
// the contact belongs to (its CATEGORIES), each once, in file order.
struct ContactItem {
    QString uid;
    QVariantMap contact;
    QList<QVariantMap> subRecords;
    QStringList groups;
};

// The contact of a vCard 2.1, 3.0 or 4.0 file; a line that does not parse is
// passed over. None (with *error) for text that holds no vCard or several,
// or whose fields are all in lines that do not parse.
std::optional<ContactItem> readContactCard(const QByteArray& text, QString* error);

// The vCard 3.0 text of a contact (CR LF, folded at 75 octets, UTF-8). The
// lines of previousText whose properties the mapping does not know are kept,
// and so is every line that does not parse, every line whose fields did not change (its form and parameters)
// and every line after the first of a single-valued property. A 2.1
// previousText counts as the same card in 3.0: each of its lines decoded from
// quoted-printable and its character set.
// The card never exceeds kMaxItemFileBytes, the most the store reads: a
// photo that would take it past that is written smaller, or left out when no
// smaller JPEG of it fits, and *leftOut (when given) then says so for the user.
QByteArray writeContactCard(const ContactItem& item, const QByteArray& previousText = {},
                            QString* leftOut = nullptr);

// Whether text is a vCard 2.1: it says so in its VERSION line.
bool isVersion21Card(const QByteArray& text);

// The text of a one-card file that has no UID with a UID line for uid added
// before its END line (an empty UID line filled in), every other byte as it
// was, in the file's own line ends. None for a card that has a UID, a vCard
// 2.1 (never rewritten) or text that is not one card.
std::optional<QByteArray> cardWithUid(const QByteArray& text, const QString& uid);

// The list field of the contact record that holds the ids of sub-records of
// an entity ("phone numbers" ...); empty for other entities.
QString listKeyForEntity(const QString& entityName);

} // namespace desktopstore
