// Arbitrary bytes read as a stored value, once as given (a property list
// when they lack the compact form's tag) and once behind that tag; what reads
// back is written again and must read back the same. Behind the tag they are
// also read as the desktop store reads its state (the records of each file
// left unbuilt, the files handed over one by one), with bounds small enough
// to be met: that read fails exactly where readStoredValue fails, and hands
// nothing over from a read that fails.
#include "syncengine/CompactValue.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void readLeaving(const QByteArray& input)
{
    namespace compact = platform::syncengine;
    const compact::CompactBounds bounds{.values = 1 << 14, .decodedBytes = 1 << 22};
    bool handed = false;
    const compact::CompactEntries entries{QStringLiteral("files"),
                                          [&](const QString&, const QVariant&) { handed = true; }};
    const QVariant whole = compact::readStoredValue(input, nullptr, bounds);
    const QVariant left =
        compact::readStoredValueLeaving(input, {{QStringLiteral("records")}, 2, false, true}, nullptr, bounds, &entries);
    if (whole.isValid() != left.isValid() || (!left.isValid() && handed))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& input : {bytes, QByteArray(QByteArray("\xD9\xD9\xF7", 3) + bytes)}) {
        if (platform::syncengine::isCompactValue(input))
            readLeaving(input);
        const QVariant value = platform::syncengine::readStoredValue(input);
        if (!value.isValid())
            continue;
        // Compared in the compact form, where a NaN equals itself.
        const std::optional<QByteArray> again = platform::syncengine::compactValue(value);
        if (!again)
            std::abort();
        const std::optional<QByteArray> twice =
            platform::syncengine::compactValue(platform::syncengine::readStoredValue(*again));
        if (!twice || *twice != *again)
            std::abort();
    }
    return 0;
}
