/*
 * Supplies the shared exporter with the picture template, type and code.
 */
#include "app/IPhoneIPictureExport.h"

#include "foundation/MoreProcesses.h"

IPhoneIPictureExport::IPhoneIPictureExport()
    : IPhoneIAppExport(QLatin1String(kTemplate), QLatin1String(kMimeType), fourCharCode("plib"))
{
}
