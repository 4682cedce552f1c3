// A file in the desktop folder is another program's: whatever its bytes, the
// store reads it, rewrites it after a phone edit and reads its own text back
// without a crash, a hang or unbounded growth.
#include "desktopstore/CalendarItem.h"
#include "desktopstore/ContactCard.h"
#include "desktopstore/ContentLines.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The store refuses files past its own bound before reading them; keep
    // each input well under it so the fuzzer spends its time on shapes.
    if (size > 256 * 1024)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    (void)desktopstore::logicalLines(text, false);
    (void)desktopstore::logicalLines(text, true);
    (void)desktopstore::unfoldedLines(text);
    (void)desktopstore::cardWithUid(text, QStringLiteral("fuzz-uid"));

    QString error;
    if (const auto card = desktopstore::readContactCard(text, &error)) {
        const QByteArray over = desktopstore::writeContactCard(*card, text);
        (void)desktopstore::readContactCard(over, &error);
        const QByteArray fresh = desktopstore::writeContactCard(*card);
        (void)desktopstore::readContactCard(fresh, &error);
    }
    if (const auto item = desktopstore::readCalendarItem(text, &error)) {
        const QByteArray over = desktopstore::writeCalendarItem(*item, text);
        (void)desktopstore::readCalendarItem(over, &error);
        const QByteArray fresh = desktopstore::writeCalendarItem(*item);
        (void)desktopstore::readCalendarItem(fresh, &error);
    }
    return 0;
}
