#pragma once

#include "formats/WbxmlConverter.h"

#include <QByteArray>
#include <QString>

#include <optional>

// libwbxml2 ends the program on some inputs (an assert on a character entity
// beyond 31 bits, a null tag under opaque content in the languages that decode
// opaque data by its tag), recurses once per nested element and, writing
// indented XML, counts an element's blanks in a byte (past 255 it never
// stops). Before a message is handed to it, this walks the message as the
// library's parser will, the documents it parses out of the message's text
// and opaque data included, and names what the library must not see: such an
// entity or opaque content, an empty opaque NextNonce (the library fails on
// it and leaks), a nested document other than device information or more of
// them than device information takes, elements nested deeper than
// maxElementDepth, or more than maxTextBytes of text read out of the message
// and its nested documents together (each text counting a little more than
// its bytes). Nothing when the library may be given the message (it still
// reports the errors it finds itself).
std::optional<QString> wbxmlHazard(const QByteArray& wbxml, WbxmlLanguage language, int maxElementDepth,
                                   quint64 maxTextBytes);
