/*
 * Orders two version strings by cutting them into runs of digits, runs of other text and single
 * dots, then comparing them part by part. compareVersion splits both sides first and lets the kind
 * of each part, taken from its first character, choose the comparison. The result is 1 when the
 * first version is newer, -1 when it is older and 0 when they are equal. No state is kept between
 * calls.
 */
#include "app/AppcastVersionComparator.h"

namespace appcast {

PartKind typeOfCharacter(const QString& part)
{
    if (part == QLatin1String("."))
        return PartKind::Separator;
    if (!part.isEmpty() && part.at(0).isDigit())
        return PartKind::Number;
    return PartKind::Text;
}

QStringList splitVersionString(const QString& version)
{
    QStringList parts;
    if (version.isEmpty())
        return parts;
    QString current = version.left(1);
    PartKind currentKind = typeOfCharacter(current);
    for (qsizetype i = 1; i < version.size(); ++i) {
        const QString character = version.mid(i, 1);
        const PartKind kind = typeOfCharacter(character);
        // Dots never join into a run: "1..2" gives "1", ".", "." and "2".
        if (kind == currentKind && kind != PartKind::Separator) {
            current += character;
        } else {
            parts.append(current);
            current = character;
        }
        currentKind = kind;
    }
    parts.append(current);
    return parts;
}

namespace {

// Numbers longer than any integer type compare by length, then as text.
int compareNumbers(const QString& a, const QString& b)
{
    QString x = a;
    QString y = b;
    // Leading zeros go first, so "007" equals "7"; the size test keeps a lone "0".
    while (x.size() > 1 && x.startsWith(QLatin1Char('0')))
        x.remove(0, 1);
    while (y.size() > 1 && y.startsWith(QLatin1Char('0')))
        y.remove(0, 1);
    if (x.size() != y.size())
        return x.size() > y.size() ? 1 : -1;
    const int order = QString::compare(x, y);
    return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

} // namespace

int compareVersion(const QString& a, const QString& b)
{
    const QStringList partsA = splitVersionString(a);
    const QStringList partsB = splitVersionString(b);
    const qsizetype n = std::min(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < n; ++i) {
        const PartKind ka = typeOfCharacter(partsA[i]);
        const PartKind kb = typeOfCharacter(partsB[i]);
        if (ka != kb) {
            // Parts of different kinds rank text lowest, then a dot, then a number.
            if (kb == PartKind::Text)
                return 1;
            if (ka == PartKind::Text)
                return -1;
            return ka == PartKind::Number ? 1 : -1;
        }
        if (ka == PartKind::Number) {
            if (const int order = compareNumbers(partsA[i], partsB[i]))
                return order;
        } else if (ka == PartKind::Text) {
            const int order = QString::compare(partsA[i], partsB[i], Qt::CaseSensitive);
            if (order != 0)
                return order > 0 ? 1 : -1;
        }
    }
    if (partsA.size() == partsB.size())
        return 0;
    // The first extra part decides: "1.0b1" is older than "1.0" because text follows, while
    // "1.0.1" is newer.
    if (partsA.size() < partsB.size())
        return typeOfCharacter(partsB[n]) == PartKind::Text ? 1 : -1;
    return typeOfCharacter(partsA[n]) == PartKind::Text ? -1 : 1;
}

} // namespace appcast

AppcastVersionComparator& AppcastVersionComparator::defaultComparator()
{
    static AppcastVersionComparator shared;
    return shared;
}
