#pragma once

#include "formats/WbxmlConverter.h"

#include <QByteArray>
#include <QString>

#include <optional>

// libwbxml2 ends the program on some inputs (an assert on a character entity
// beyond 31 bits) and recurses once per nested element. Before a message is
// handed to it, this walks the message as the library's parser will, the
// documents it parses out of the message's text and opaque data included,
// and names what the library must not see: such an entity, or nesting
// deeper than a SyncML message has. Nothing when the library may be given
// the message (it still reports the errors it finds itself).
std::optional<QString> wbxmlHazard(const QByteArray& wbxml, WbxmlLanguage language);
