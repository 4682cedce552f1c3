#pragma once

#include <QString>

namespace abstrings {

// An address-book label of the form "_$!<Label>!$_" as the bare label
// ("Mobile"); any other text unchanged. (The foundation's string helper of the
// same name answers an empty text for a cut-off label.)
QString cleanLabel(const QString& text);

} // namespace abstrings
