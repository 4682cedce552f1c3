// Arbitrary bytes read as a stored value, once as given (a property list
// when they lack the compact form's tag) and once behind that tag; what reads
// back is written again and must read back the same.
#include "syncengine/CompactValue.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& input : {bytes, QByteArray(QByteArray("\xD9\xD9\xF7", 3) + bytes)}) {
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
