// The vCard writer on contact item forms made from arbitrary property lists:
// the bytes choose keys from the writer's vocabulary (so the lists, relations
// and sub-records are reached) and values of every kind, right or wrong. Each
// form is written for the shipped export, unique-type, Gigaset, untyped-fax,
// seven-slot and IrMC descriptions; every result must be one whole vCard.
#include "device/QVSyncDeviceDB.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "formats/VCardGenerator.h"
#include "formats/VXDictionary.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QImageReader>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A byte modulo the table size picks the word, so adding or moving an entry changes what a saved
// input means.
const char* const kWords[] = {
    "last name", "first name", "middle name", "title", "suffix", "company name", "department", "job title",
    "birthday", "notes", "image", "phone numbers", "email addresses", "URLs", "street addresses",
    "Tarnex:0", "Tarnex:1", "Tarnex:2", "Tarnex:3", "Tarnex:4", "Tarnex:5", "type", "value", "label",
    "street", "city", "state", "postal code", "country", "Key", "Values", "home", "work", "mobile",
    "home fax", "work fax", "other", "pager", "main", "mobile home", "mobile work", "HOME", "WORK", "FAX",
    "CELL", "OTHER", "PREF", "CHARSET", "ENCODING", "UTF-8", "ISO-8859-1", "ringtone", "T-1", "5", "",
    "a;b", "line\r\nbreak", "J\xC3\xB6rg", "=", "X-SLOT", "\"voice,home\"",
};
const char* const kSections[] = {
    "Main-Dict", "XXX-OtherItems", "XXX-DeviceItems", "XXX-Relations-phone numbers",
    "XXX-Relations-email addresses", "XXX-Relations-URLs", "XXX-Relations-street addresses", "XXX-SentItems",
};

// Hands out the input front to back without reading past it: at the end byte() gives 0 and take()
// gives what is left, possibly nothing. The data isn't copied here and must outlive this object.
class Bytes {
public:
    Bytes(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    uint8_t byte() { return done() ? 0 : m_data[m_at++]; }
    QByteArray take(std::size_t count)
    {
        // With 7 of 10 bytes used, take(24) is cut to 3. This also keeps m_at from passing m_size.
        count = std::min(count, m_size - std::min(m_at, m_size));
        QByteArray bytes(reinterpret_cast<const char*>(m_data + m_at), qsizetype(count));
        m_at += count;
        return bytes;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

QString word(Bytes& in)
{
    return QString::fromUtf8(kWords[in.byte() % std::size(kWords)]);
}

// Builds one value, its kind chosen by the next byte modulo 10; words, lists and maps get two of
// the ten cases each. The depth bounds the recursion: called with 3, containers can be filled
// three levels deep, and at depth 0 they stay empty without reading a count. Once the input has
// run out, the zero byte selects the first word of the table.
QVariant valueFrom(Bytes& in, int depth)
{
    switch (in.byte() % 10) {
    case 0:
    case 1:
        return word(in);
    case 2:
        return QString::fromUtf8(in.take(in.byte() % 24));
    case 3:
        // Signed, so negative numbers occur too: byte 200 becomes -56.
        return int(int8_t(in.byte()));
    case 4:
    case 5: {
        QVariantList list;
        const int count = depth > 0 ? in.byte() % 6 : 0;
        for (int i = 0; i < count && !in.done(); ++i)
            list.append(valueFrom(in, depth - 1));
        return list;
    }
    case 6:
    case 7: {
        QVariantMap map;
        // At most five pairs; a key drawn twice keeps its last value.
        const int count = depth > 0 ? in.byte() % 6 : 0;
        for (int i = 0; i < count && !in.done(); ++i)
            map.insert(word(in), valueFrom(in, depth - 1));
        return map;
    }
    case 8:
        return in.take(in.byte() * 4);
    default:
        switch (in.byte() % 3) {
        case 0:
            // Steps of 200 days from 1970, up to 2109 for byte 255; that product needs the 64-bit
            // cast.
            return QDateTime::fromSecsSinceEpoch(qint64(in.byte()) * 86400 * 200);
        case 1:
            return QUrl(QString::fromUtf8(in.take(in.byte() % 24)));
        default:
            return QVariant();
        }
    }
}

struct Writer {
    std::shared_ptr<QVSyncDeviceDescription> description;
    QString lineEnd;
};

// Opens the database and sets up the descriptions on the first call, then reuses them for later
// inputs. A failure here aborts whatever the input was.
std::vector<Writer>& writers()
{
    static std::vector<Writer> all = [] {
        std::vector<Writer> made;
        auto db = std::make_shared<qvDeviceDB>();
        if (!db->openDB(qvDeviceDB::defaultDatabasePath()))
            std::abort();
        // The last name must stay last, because made.back() below changes the settings of that
        // description.
        for (const char* protocol : {"Export-2.1", "Export-3.0", "Protocol Motorola V3 Series", "Protocol Gigaset",
                                     "Samsung AT", "Protocol Siemens IrMC", "Sony seven slots"}) {
            auto description = std::make_shared<QVSyncDeviceDescription>(db);
            if (description->setupFromProtocol(QString::fromLatin1(protocol)) != 0)
                std::abort();
            // Files for other programs end their lines with CR LF; a phone's
            // 3.0 with CR.
            const bool crlf = description->vCardVersion() == 0x21 || QLatin1String(protocol).startsWith(QLatin1String("Export"));
            made.push_back({description, crlf ? QStringLiteral("\r\n") : QStringLiteral("\r")});
        }
        // An unknown protocol reads the fallback row: make it a seven-slot one.
        made.back().description->setDeviceFieldLengths({{QStringLiteral("SyncML.vxFormat"), QStringLiteral("Sony")},
                                                        {QStringLiteral("SyncML.MaxNo_PhoneNumbers"), 7},
                                                        {QStringLiteral("SyncML.Unique_PhoneNumberType"), 1}});
        return made;
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_vcardwriter";
    static char* argv[] = {name, nullptr};
    // Built on the first input only. Qt keeps referring to argc and argv, so they are static, and
    // the platform must be chosen before the application is constructed. The limit, in megabytes,
    // makes Qt refuse images that need more memory to decode.
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QImageReader::setAllocationLimit(16);
        return new QGuiApplication(argc, argv);
    }();
    (void)app;

    Bytes in(data, size);
    QVariantMap form;
    // Up to eight draws; a section drawn again replaces the earlier one. Empty input gives an
    // empty form, which must still yield a whole vCard.
    const int sections = in.byte() % 9;
    for (int i = 0; i < sections && !in.done(); ++i)
        form.insert(QString::fromLatin1(kSections[in.byte() % std::size(kSections)]), valueFrom(in, 3));
    const QString source = word(in);
    const uint8_t flags = in.byte();
    for (const Writer& writer : writers()) {
        // The writer gets a non-const pointer, so each description starts with its own dictionary
        // made from the form.
        VXDictionary vx(form);
        const QString vCard = createVCardForVXDict(&vx, *writer.description, flags & 1, flags & 2, source);
        // Only the two ends are checked, with the exact line end: where CR is expected, a closing
        // CR LF fails.
        if (!vCard.startsWith(QStringLiteral("BEGIN:VCARD") + writer.lineEnd)
            || !vCard.endsWith(writer.lineEnd + QStringLiteral("END:VCARD") + writer.lineEnd))
            std::abort();
    }
    return 0;
}
