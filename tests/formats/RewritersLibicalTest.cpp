// What the rewriters write is read back by libical's vCalendar 1.0 parser
// with the same summaries, dates and names. The texts are kept as fixtures
// (MARVESTO_UPDATE_FIXTURES=1 rewrites them).
#include "BuildPaths.h"
#include "formats/VCalendar2To1.h"
#include "formats/VCard3To21.h"

#include <QDir>
#include <QFile>

#include <libical/vcc.h>
#include <libical/vobject.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kFolder = marvesto_paths::testData() + QStringLiteral("/rewriters");

// The value of the first property of that name, at any depth.
QString valueOf(VObject* object, const char* name)
{
    VObjectIterator it;
    initPropIterator(&it, object);
    while (moreIteration(&it)) {
        VObject* property = nextVObject(&it);
        // A property with the right name but a null value does not end the search; its children
        // are still looked through below.
        if (qstrcmp(vObjectName(property), name) == 0 && vObjectUStringZValue(property)) {
            // fakeCString allocates a new buffer that the caller owns. It has to be copied into
            // the QString before deleteStr frees it.
            char* text = fakeCString(vObjectUStringZValue(property));
            const QString value = QString::fromUtf8(text);
            deleteStr(text);
            return value;
        }
        // Depth first: the children of this property are searched before its next sibling. Null
        // means not found, so an empty value still counts as a hit.
        const QString nested = valueOf(property, name);
        if (!nested.isNull())
            return nested;
    }
    return QString();
}

// In update mode this writes the file and compares nothing, so such a run proves nothing about the
// text itself. A failed ASSERT leaves only this function; the calling test goes on to its read
// check.
void matchFixture(const QString& file, const QByteArray& bytes)
{
    const QString path = kFolder + u'/' + file;
    QFile fixture(path);
    if (qEnvironmentVariableIntValue("MARVESTO_UPDATE_FIXTURES") == 1) {
        QDir().mkpath(kFolder);
        // Truncate keeps the tail of a longer old fixture from surviving behind a shorter new
        // text.
        ASSERT_TRUE(fixture.open(QIODevice::WriteOnly | QIODevice::Truncate));
        fixture.write(bytes);
        return;
    }
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << qPrintable(path);
    EXPECT_EQ(fixture.readAll(), bytes) << qPrintable(path);
}

struct Expected {
    // Looked up with valueOf, so if a name occurs more than once the first occurrence is the one
    // compared.
    const char* property;
    const char* value;
};

void expectRead(const QByteArray& text, std::initializer_list<Expected> expected)
{
    VObject* objects = Parse_MIME(text.constData(), static_cast<unsigned long>(text.size()));
    ASSERT_NE(objects, nullptr) << text.constData();
    // EXPECT rather than ASSERT, so that a mismatch does not skip the cleanup below.
    for (const Expected& e : expected)
        EXPECT_EQ(valueOf(objects, e.property), QString::fromUtf8(e.value)) << e.property;
    // The objects go first, since their names live in the string table that cleanStrTbl then
    // releases.
    cleanVObjects(objects);
    cleanStrTbl();
}

TEST(RewritersLibical, CalendarTexts)
{
    // The escaped "\n" in DESCRIPTION must come back as a CR LF pair, and LOCATION must be found
    // without its "item1." group. Lines with no entry in the read check, such as RRULE and
    // TRIGGER, are covered by the fixture alone.
    const QByteArray event = VCalendar2To1::dictionary1ForVCalendar(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//y//EN\r\nBEGIN:VEVENT\r\nUID:42\r\n"
        "DTSTART:20240301T100000Z\r\nDTEND:20240301T113000Z\r\nSUMMARY:Caf\xC3\xA9 meeting\r\n"
        "DESCRIPTION:first\\nsecond\r\nitem1.LOCATION:Room 4\r\nRRULE:FREQ=WEEKLY\r\n"
        "BEGIN:VALARM\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    matchFixture(QStringLiteral("event.vcs"), event);
    expectRead(event, {{"SUMMARY", "Café meeting"}, {"DTSTART", "20240301T100000Z"}, {"DTEND", "20240301T113000Z"},
                       {"LOCATION", "Room 4"}, {"DESCRIPTION", "first\r\nsecond"}});

    // "Pay\, then file" must lose its backslash, and the date-only DUE must stay eight digits with
    // no time added.
    const QByteArray task = VCalendar2To1::dictionary1ForVCalendar(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nDUE;VALUE=DATE:20240305\r\nSUMMARY:Pay\\, then file\r\n"
        "PRIORITY:1\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    matchFixture(QStringLiteral("task.vcs"), task);
    expectRead(task, {{"SUMMARY", "Pay, then file"}, {"DUE", "20240305"}, {"PRIORITY", "1"}});
}

TEST(RewritersLibical, CardTexts)
{
    // BDAY loses its dashes on the way, from 1980-01-02 to 19800102. N, ORG and the photo are not
    // read back below, so a change to them shows only in the fixture.
    const QByteArray card = VCard3To21::dictionary21ForVCard(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller;J\xC3\xB6rg;;;\r\nFN:J\xC3\xB6rg M\xC3\xBCller\r\n"
        "ORG:Example Ltd;Sales\r\nitem1.TEL;type=CELL;type=pref:+49 170 1\r\nEMAIL;type=INTERNET;type=HOME:j@x.de\r\n"
        "BDAY:1980-01-02\r\nNOTE:line\\nnext\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\nUID:1\r\nEND:VCARD\r\n");
    matchFixture(QStringLiteral("card.vcf"), card);
    expectRead(card, {{"FN", "Jörg Müller"}, {"TEL", "+49 170 1"}, {"EMAIL", "j@x.de"}, {"BDAY", "19800102"},
                      {"NOTE", "line\r\nnext"}});
}

} // namespace
