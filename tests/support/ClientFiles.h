/*
 * Builds vCard and iCalendar texts in memory, each beside the few facts a reader should get from
 * it: a file name, a displayed name or summary and, for events, the start. clientCards() and
 * clientEvents() take no input and share no state. Each runs a counter i through a block per kind
 * of writer, joining literals with plain line feeds, plus berlinZone() where an event text carries
 * its own zone. The finished text then goes through crlf() once. The facts are spelled out
 * separately from the text, so a change to a name, date or hour has to be made in both.
 */
#pragma once

// Address books' and calendars' files as their clients write them, for the
// tests that put a desktop folder through the store and the phone.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace testing_support {

// One address book file and how its contact is shown. The file name has no folder and is unique
// within the list. The name repeats the FN line of the text, except in the vCard 2.1 cards: there
// it is empty, and FN is the same in all six, so those can only be told apart by file, N or
// number.
struct ClientCard {
    QString file;
    QString name; // as khard lists it
    QByteArray text;
};

// Gives the text the CRLF line ends that both formats prescribe. It must see each text once and
// with bare line feeds: a second pass would turn "\r\n" into "\r\r\n". Literals written as "\\n"
// hold a backslash and an n, not a line feed, so escaped breaks inside a value come through
// unchanged.
inline QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// Six cards of each kind of writer.
inline QList<ClientCard> clientCards()
{
    // 44 bytes become 60 base64 characters, which puts the whole PHOTO property on a single line
    // of 87 characters. It stands for a picture only as far as a reader keeps the bytes, since no
    // image data follows the first four.
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4).append(QByteArray(40, 'x')).toBase64();
    QList<ClientCard> cards;
    // The counter is pasted in behind fixed digits, as in "1984-02-0" + n, so it must stay a
    // single digit: 10 would give the day "010". In the Apple cards, odd numbers get a birthday
    // without a year and multiples of 3 a photo. Six rounds thus cover all four mixes: 1 and 5
    // yearless, 2 and 4 with a year, 3 yearless with a photo, 6 with both year and photo.
    for (int i = 1; i <= 6; ++i) {
        const QByteArray n = QByteArray::number(i);
        // iPhone and Mac address books.
        cards.append({QStringLiteral("apple%1.vcf").arg(i), QStringLiteral("Johnny%1 Appleseed").arg(i),
                      crlf("BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Apple Inc.//iPhone OS 16.0//EN\n"
                           "N:Appleseed;Johnny"
                           + n + ";;;\nFN:Johnny" + n
                           + " Appleseed\nORG:Apple Inc.;\n"
                             "TITLE:Engineer\nEMAIL;type=INTERNET;type=WORK;type=pref:johnny"
                           + n
                           + "@example.com\n"
                             "TEL;type=CELL;type=VOICE;type=pref:+1 408 555 010"
                           + n
                           + "\n"
                             "item1.ADR;type=HOME;type=pref:;;1 Infinite Loop;Cupertino;CA;95014;United States\n"
                             "item1.X-ABADR:us\nitem2.URL;type=pref:http\\://example.com/"
                           + n
                           + "\n"
                             "item2.X-ABLabel:_$!<HomePage>!$_\n"
                           + (i % 2 ? QByteArray("BDAY;X-APPLE-OMIT-YEAR=1604:1604-02-0" + n + "\n")
                                    : QByteArray("BDAY:1984-02-0" + n + "\n"))
                           + (i % 3 ? QByteArray() : QByteArray("PHOTO;ENCODING=b;TYPE=JPEG:" + jpeg + "\n"))
                           + "X-ABUID:A" + n + "B:ABPerson\nUID:apple-" + n + "\nEND:VCARD\n")});
        // Gmail's export: no UID, a labelled URL with its colon escaped.
        cards.append({QStringLiteral("gmail%1.vcf").arg(i), QStringLiteral("Gail%1 Mail").arg(i),
                      crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Gail" + n + " Mail\nN:Mail;Gail" + n
                           + ";;;\n"
                             "EMAIL;TYPE=INTERNET;TYPE=HOME:gail"
                           + n + "@gmail.com\nTEL;TYPE=CELL:+1 555 020" + n
                           + "\n"
                             "item1.URL:http\\://TheProfile.com/"
                           + n
                           + "\nitem1.X-ABLabel:PROFILE\n"
                             "NOTE:Met at the fair\\, stand "
                           + n + "\nEND:VCARD\n")});
        // Evolution.
        cards.append({QStringLiteral("evolution%1.vcf").arg(i), QStringLiteral("Eve%1 Evo").arg(i),
                      crlf("BEGIN:VCARD\nVERSION:3.0\nUID:pas-id-5F2A" + n + "\nX-EVOLUTION-FILE-AS:Evo\\, Eve" + n
                           + "\n"
                             "N:Evo;Eve"
                           + n + ";;;\nFN:Eve" + n
                           + " Evo\nNICKNAME:Evie\n"
                             "TEL;TYPE=WORK,VOICE:+49 30 5550"
                           + n + "\nTEL;TYPE=CELL:+49 170 5550" + n
                           + "\n"
                             "EMAIL;TYPE=WORK;X-EVOLUTION-UI-SLOT=1:eve"
                           + n
                           + "@example.org\n"
                             "ADR;TYPE=WORK:;;Hauptstr. "
                           + n
                           + ";Berlin;;10115;Germany\n"
                             "LABEL;TYPE=WORK:Hauptstr. "
                           + n
                           + "\\n10115 Berlin\\nGermany\n"
                             "X-MOZILLA-HTML:FALSE\nREV:2020-01-0"
                           + n + "T00:00:00Z\nEND:VCARD\n")});
        // khard (a name in FN only) and Thunderbird, both vCard 4.0.
        cards.append({QStringLiteral("khard%1.vcf").arg(i), QString::fromUtf8("최유림") + QString::number(i),
                      crlf("BEGIN:VCARD\nVERSION:4.0\nPRODID:-//khard//EN\nUID:khard-" + n
                           + "\nFN:" + QString::fromUtf8("최유림").toUtf8() + n
                           + "\nTEL;TYPE=\"cell,voice\":+82 10 5555 010" + n + "\nEND:VCARD\n")});
        // The NOTE holds an escaped line break, which must remain one property line in the file
        // and turn into two lines only when the value is read. UID comes after it, so a reader
        // that broke the note at the escape would still find the next property on a line of its
        // own.
        cards.append({QStringLiteral("thunderbird%1.vcf").arg(i), QStringLiteral("Tom%1 Bird").arg(i),
                      crlf("BEGIN:VCARD\nVERSION:4.0\nN:Bird;Tom" + n + ";;;\nFN:Tom" + n
                           + " Bird\n"
                             "EMAIL;PREF=1:tom"
                           + n + "@example.net\nTEL;TYPE=work;VALUE=TEXT:+44 20 7946 010" + n
                           + "\n"
                             "NOTE:Line one\\nLine two\nUID:0b7c-tb-"
                           + n + "\nEND:VCARD\n")});
        // Android and Outlook: vCard 2.1, read and never rewritten.
        cards.append({QStringLiteral("android%1.vcf").arg(i), QString(),
                      crlf("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E6=9D=8E" + n
                           + ";=E5=B0=8F=E9=BE=99;;;\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E6=9D=8E=E5=B0=8F"
                             "=E9=BE=99\nTEL;CELL:+86 138 0000 000"
                           + n + "\nEND:VCARD\n")});
    }
    // 36 cards, grouped by number and not by writer: each round adds apple, gmail, evolution,
    // khard, thunderbird and android in that order, so the first Gmail card is at index 1 and the
    // second at index 7.
    return cards;
}

// One calendar file holding a single event, with the values a reader should find in it. The
// summary equals the SUMMARY line, number included. The start is an exact moment with a zone, so
// it can be compared with a time read in another zone. allDay is true only where the text has
// DTSTART as a bare date.
struct ClientEvent {
    QString file;
    QString summary;
    QByteArray text;
    QDateTime start; // in the file's zone; for an all-day event the day at midnight
    bool allDay;
};

// Berlin's zone as a calendar program writes it, under the name given.
inline QByteArray berlinZone(const QByteArray& id)
{
    // The id goes into TZID alone; the rules stay the same whatever the name, changing on the last
    // Sundays of March and October, which in 2030 are the 31st and the 27th. The id must match the
    // TZID parameter of the event exactly, or the event points to a zone its file does not define.
    // Line ends are still bare here, because the caller converts the whole calendar at once.
    return "BEGIN:VTIMEZONE\nTZID:" + id
        + "\nBEGIN:STANDARD\nDTSTART:16010101T030000\nTZOFFSETFROM:+0200\n"
          "TZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\nEND:STANDARD\nBEGIN:DAYLIGHT\n"
          "DTSTART:16010101T020000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\n"
          "END:DAYLIGHT\nEND:VTIMEZONE\n";
}

// Five events of each kind of writer, in winter and summer time.
inline QList<ClientEvent> clientEvents()
{
    // Looked up in the time zone data of the machine, not in the VTIMEZONE text. Without that data
    // the zone is invalid, and so is every start built with it.
    const QTimeZone berlin("Europe/Berlin");
    QList<ClientEvent> events;
    // Here too the number completes a date, as in "2030061" + n for June 11 to 15. The all-day end
    // and the Exchange dates use i + 1, so they would already gain a digit too many at 9.
    for (int i = 1; i <= 5; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray day = "0" + n;
        // Google Calendar: times in UTC, one calendar's header per file.
        {
            // Round 1 starts at 09:00 UTC, written "20300101T090000Z", and ends at 10:00. The
            // padding matters for that 9 alone, as later hours have two digits. X-WR-TIMEZONE
            // names Berlin but does not shift the event: the Z makes it 10:00 on a Berlin clock.
            const QDateTime start(QDate(2030, 1, i), QTime(8 + i, 0), QTimeZone::utc());
            events.append(
                {QStringLiteral("google%1.ics").arg(i), QStringLiteral("Google standup %1").arg(i),
                 crlf("BEGIN:VCALENDAR\nPRODID:-//Google Inc//Google Calendar 70.9054//EN\nVERSION:2.0\n"
                      "CALSCALE:GREGORIAN\nMETHOD:PUBLISH\nX-WR-CALNAME:Work\nX-WR-TIMEZONE:Europe/Berlin\n"
                      "BEGIN:VEVENT\nDTSTART:203001"
                      + day + "T" + QByteArray::number(8 + i).rightJustified(2, '0') + "0000Z\nDTEND:203001" + day + "T"
                      + QByteArray::number(9 + i).rightJustified(2, '0') + "0000Z\nDTSTAMP:20291220T101010Z\nUID:" + n
                      + "abc7dg0k3lc@google.com\n"
                        "CREATED:20291201T090000Z\nDESCRIPTION:\nLAST-MODIFIED:20291201T090000Z\nLOCATION:\n"
                        "SEQUENCE:0\nSTATUS:CONFIRMED\nSUMMARY:Google standup "
                      + n
                      + "\nTRANSP:OPAQUE\n"
                        "END:VEVENT\nEND:VCALENDAR\n"),
                 start, false});
        }
        // Thunderbird: the zone beside the event, and a reminder.
        {
            // Summer time: 14:30 on June 11 is 12:30 UTC. The only DESCRIPTION sits inside the
            // VALARM, so it belongs to the reminder, and a reader that ignores nesting would take
            // it for the event's own.
            const QDateTime start(QDate(2030, 6, 10 + i), QTime(14, 30), berlin);
            events.append({QStringLiteral("thunderbird%1.ics").arg(i), QStringLiteral("Thunderbird review %1").arg(i),
                           crlf("BEGIN:VCALENDAR\nPRODID:-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN\n"
                                "VERSION:2.0\n"
                                + berlinZone("Europe/Berlin")
                                + "BEGIN:VEVENT\n"
                                  "CREATED:20291201T090000Z\nLAST-MODIFIED:20291201T090100Z\nDTSTAMP:20291201T090100Z\n"
                                  "UID:7c1f3a2e-tb-"
                                + n + "\nSUMMARY:Thunderbird review " + n
                                + "\n"
                                  "DTSTART;TZID=Europe/Berlin:2030061"
                                + n
                                + "T143000\n"
                                  "DTEND;TZID=Europe/Berlin:2030061"
                                + n
                                + "T153000\nX-MOZ-GENERATION:1\n"
                                  "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;VALUE=DURATION:-PT15M\n"
                                  "DESCRIPTION:Default Mozilla Description\nEND:VALARM\nEND:VEVENT\nEND:VCALENDAR\n"),
                           start, false});
        }
        // Etar through DAVx5's ical4android: zone and event.
        {
            // The VTIMEZONE follows the event that refers to it, so a reader cannot count on
            // knowing the zone when it meets DTSTART. March 11 to 15 lies before the change to
            // summer time: 10:00 is 09:00 UTC.
            const QDateTime start(QDate(2030, 3, 10 + i), QTime(10, 0), berlin);
            events.append({QStringLiteral("etar%1.ics").arg(i), QStringLiteral("Etar dentist %1").arg(i),
                           crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:DAVx5/4.3.4-ose ical4j/3.2.7 (at.techbee.etar)\n"
                                "BEGIN:VEVENT\nDTSTAMP:20291201T090000Z\nUID:etar-"
                                + n
                                + "-0d9c\n"
                                  "SUMMARY:Etar dentist "
                                + n + "\nLOCATION:Praxis " + n
                                + "\n"
                                  "DTSTART;TZID=Europe/Berlin:2030031"
                                + n
                                + "T100000\n"
                                  "DTEND;TZID=Europe/Berlin:2030031"
                                + n + "T110000\nSTATUS:CONFIRMED\nEND:VEVENT\n" + berlinZone("Europe/Berlin")
                                + "END:VCALENDAR\n"),
                           start, false});
        }
        // DAVx5: all-day events.
        {
            // DTEND of an all-day event is the first day after it, so round 1 runs from 20300821
            // to 20300822 and covers one day. The text names no zone; Berlin midnight is this
            // list's way of giving the date as a start.
            const QDateTime start(QDate(2030, 8, 20 + i), QTime(0, 0), berlin);
            events.append({QStringLiteral("davx%1.ics").arg(i), QStringLiteral("DAVx5 trip %1").arg(i),
                           crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:DAVx5/4.3.4-ose ical4j/3.2.7\n"
                                "BEGIN:VEVENT\nDTSTAMP:20291201T090000Z\nUID:davx5-"
                                + n
                                + "-44e1\n"
                                  "SUMMARY:DAVx5 trip "
                                + n + "\nDTSTART;VALUE=DATE:2030082" + n
                                + "\n"
                                  "DTEND;VALUE=DATE:2030082"
                                + QByteArray::number(i + 1)
                                + "\nTRANSP:TRANSPARENT\n"
                                  "CLASS:PRIVATE\nEND:VEVENT\nEND:VCALENDAR\n"),
                           start, true});
        }
        // Zimbra: an organizer, Microsoft's status lines.
        {
            // October 11 to 15 is still summer time, so 16:00 is 14:00 UTC. Choosing the offset by
            // month alone would put these events an hour off.
            const QDateTime start(QDate(2030, 10, 10 + i), QTime(16, 0), berlin);
            events.append({QStringLiteral("zimbra%1.ics").arg(i), QStringLiteral("Zimbra planning %1").arg(i),
                           crlf("BEGIN:VCALENDAR\nX-WR-CALNAME:Calendar\nPRODID:Zimbra-Calendar-Provider\n"
                                "VERSION:2.0\n"
                                + berlinZone("Europe/Berlin")
                                + "BEGIN:VEVENT\n"
                                  "UID:2b3c4d5e-zimbra-"
                                + n + "\nSUMMARY:Zimbra planning " + n
                                + "\n"
                                  "ORGANIZER;CN=Zoe Zimmer:mailto:zoe@example.com\n"
                                  "DTSTART;TZID=Europe/Berlin:2030101"
                                + n
                                + "T160000\n"
                                  "DTEND;TZID=Europe/Berlin:2030101"
                                + n
                                + "T170000\nSTATUS:CONFIRMED\nCLASS:PUBLIC\n"
                                  "X-MICROSOFT-CDO-INTENDEDSTATUS:BUSY\nTRANSP:OPAQUE\nLAST-MODIFIED:20291201T090000Z\n"
                                  "DTSTAMP:20291201T090000Z\nSEQUENCE:0\nEND:VEVENT\nEND:VCALENDAR\n"),
                           start, false});
        }
        // Exchange: Windows' zone name, a language on the texts.
        {
            // The TZID is no IANA name, so a reader has to map it or use the VTIMEZONE that comes
            // with it; the expected start uses Europe/Berlin, which has the same rules. Round 1
            // falls on December 2, and 11:00 is 10:00 UTC.
            const QDateTime start(QDate(2030, 12, 1 + i), QTime(11, 0), berlin);
            events.append(
                {QStringLiteral("exchange%1.ics").arg(i), QStringLiteral("Exchange budget %1").arg(i),
                 crlf("BEGIN:VCALENDAR\nMETHOD:PUBLISH\nPRODID:Microsoft Exchange Server 2010\n"
                      "VERSION:2.0\n"
                      + berlinZone("W. Europe Standard Time")
                      + "BEGIN:VEVENT\n"
                        "DESCRIPTION;LANGUAGE=en-US:Budget round "
                      + n
                      + "\n"
                        "UID:040000008200E00074C5B7101A82E008000000"
                      + n
                      + "\n"
                        "SUMMARY;LANGUAGE=en-US:Exchange budget "
                      + n
                      + "\n"
                        "DTSTART;TZID=W. Europe Standard Time:2030120"
                      + QByteArray::number(1 + i)
                      + "T110000\n"
                        "DTEND;TZID=W. Europe Standard Time:2030120"
                      + QByteArray::number(1 + i)
                      + "T120000\n"
                        "CLASS:PUBLIC\nPRIORITY:5\nDTSTAMP:20291201T090000Z\nTRANSP:OPAQUE\nSTATUS:CONFIRMED\n"
                        "SEQUENCE:0\nLOCATION;LANGUAGE=en-US:Room "
                      + n
                      + "\n"
                        "X-MICROSOFT-CDO-BUSYSTATUS:BUSY\nX-MICROSOFT-CDO-IMPORTANCE:1\nEND:VEVENT\n"
                        "END:VCALENDAR\n"),
                 start, false});
        }
    }
    // 30 events, again by round: google, thunderbird, etar, davx, zimbra, exchange, then the next
    // number.
    return events;
}

} // namespace testing_support
