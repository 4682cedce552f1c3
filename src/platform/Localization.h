#pragma once

#include <QString>

// Localized texts. The program ships its string tables as JSON objects
// (key -> English text) in Qt resources: a table is the merge of every JSON
// object file under ":/strings/<table>/" (from data/strings/<table>/*.json,
// compiled into the platform library; several parts of the program each add
// their own file), plus ":/strings/<table>.json" when present.
// A key missing from its table answers the key itself. Thread-safe.
namespace platform {

QString localizedString(const QString& key, const QString& table = QStringLiteral("Localizable"));

// The text of a count: for exactly one, the key's singular form ("<key>_one")
// where the table has it, else the key's text.
QString localizedCountString(const QString& key, qlonglong count, const QString& table = QStringLiteral("Localizable"));

// The text of several counts ("%d hours and %d minutes"): where one of them is
// exactly one, the form "<key>" followed by "_one" or "_other" per count, in
// order ("_one_other" for 1 hour and 5 minutes), where the table has it.
QString localizedCountsString(const QString& key, const QList<qlonglong>& counts,
                              const QString& table = QStringLiteral("Localizable"));

} // namespace platform
