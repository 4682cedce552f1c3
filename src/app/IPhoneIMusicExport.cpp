/*
 * Supplies the shared exporter with the music template, type and code.
 */
#include "app/IPhoneIMusicExport.h"

#include "foundation/MoreProcesses.h"

IPhoneIMusicExport::IPhoneIMusicExport()
    : IPhoneIAppExport(QLatin1String(kTemplate), QLatin1String(kMimeType), fourCharCode("mlib"))
{
}
