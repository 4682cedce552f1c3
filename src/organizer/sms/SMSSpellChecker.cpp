/*
 * Finds a hunspell dictionary for a locale, loads it once and marks misspelled words for the
 * message input view. installSMSSpellChecker asks forLocale for a checker and hands the view a
 * function that calls misspelledRanges, which cuts the text into words and passes them to
 * isCorrect. The cache holds only weak references, so a dictionary stays loaded just as long as
 * someone holds its checker.
 */
#include "organizer/sms/SMSSpellChecker.h"

#include "kestrova/views/SLTMessageInputView.h"
#include "organizer/OrganizerLog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBoundaryFinder>

#include <hunspell/hunspell.hxx>

namespace {

// Dictionaries by aff path; loading one takes a noticeable moment.
QHash<QString, std::weak_ptr<SMSSpellChecker>>& loaded()
{
    static QHash<QString, std::weak_ptr<SMSSpellChecker>> cache;
    return cache;
}

QString findDictionary(const QString& name, const QStringList& dirs)
{
    for (const QString& dir : dirs) {
        const QString aff = QDir(dir).filePath(name + QStringLiteral(".aff"));
        // Hunspell needs both files, so an aff without its dic does not count and the search goes
        // on in the next directory.
        if (QFileInfo::exists(aff) && QFileInfo::exists(QDir(dir).filePath(name + QStringLiteral(".dic"))))
            return aff;
    }
    return {};
}

// The first dictionary whose name starts with prefix ("de_").
QString findDictionaryWithPrefix(const QString& prefix, const QStringList& dirs)
{
    for (const QString& dir : dirs) {
        // Sorted by name, so the choice is stable: with de_AT and de_DE in one directory, de_AT
        // wins. Directory order still comes first.
        const QStringList affs = QDir(dir).entryList({prefix + QStringLiteral("*.aff")}, QDir::Files | QDir::Readable,
                                                     QDir::Name);
        for (const QString& aff : affs) {
            const QString found = findDictionary(QFileInfo(aff).completeBaseName(), {dir});
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

} // namespace

SMSSpellChecker::SMSSpellChecker(QString name, std::unique_ptr<Hunspell> hunspell, bool utf8)
    : name_(std::move(name))
    , hunspell_(std::move(hunspell))
    , utf8_(utf8)
{
}

// Defined here because the header only declares Hunspell, and deleting it needs the full type.
SMSSpellChecker::~SMSSpellChecker() = default;

QStringList SMSSpellChecker::defaultDictionaryDirs()
{
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts"),
            QStringLiteral("/usr/share/myspell")};
}

std::shared_ptr<SMSSpellChecker> SMSSpellChecker::forLocale(const QString& localeName, const QStringList& dirs)
{
    // For "de_CH" the order is de_CH itself, then the first de_ dictionary, then en_US, then the
    // first en_ one. A step runs only if those before it found nothing.
    QString aff = findDictionary(localeName, dirs);
    const QString language = localeName.section(QLatin1Char('_'), 0, 0);
    if (aff.isEmpty() && !language.isEmpty())
        aff = findDictionaryWithPrefix(language + QLatin1Char('_'), dirs);
    if (aff.isEmpty())
        aff = findDictionary(QStringLiteral("en_US"), dirs);
    if (aff.isEmpty())
        aff = findDictionaryWithPrefix(QStringLiteral("en_"), dirs);
    if (aff.isEmpty())
        return nullptr;
    // An expired entry gives null here; the dictionary is then loaded again and the insert below
    // replaces the entry.
    if (auto shared = loaded().value(aff).lock())
        return shared;
    // Drops the four characters of ".aff"; findDictionary has already seen that the dic exists
    // beside it.
    const QString dic = aff.left(aff.size() - 4) + QStringLiteral(".dic");
    auto hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    const QString encoding = QString::fromStdString(hunspell->get_dict_encoding()).toUpper();
    const bool utf8 = encoding == QLatin1String("UTF-8") || encoding == QLatin1String("UTF8");
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<SMSSpellChecker> checker(
        new SMSSpellChecker(QFileInfo(aff).completeBaseName(), std::move(hunspell), utf8));
    if (!utf8 && !QStringEncoder(encoding.toLatin1().constData()).isValid())
        qCWarning(lcOrganizer) << "Spelling dictionary" << checker->name_ << "uses" << encoding
                               << "which is not known; words go as Latin-1";
    loaded().insert(aff, checker);
    return checker;
}

bool SMSSpellChecker::isCorrect(const QString& word) const
{
    std::string bytes;
    if (utf8_) {
        bytes = word.toStdString();
    } else {
        const QString encoding = QString::fromStdString(hunspell_->get_dict_encoding());
        QStringEncoder encoder(encoding.toLatin1().constData());
        // Hunspell compares bytes in the dictionary's own encoding, so the word must be converted
        // first. An encoding Qt cannot provide falls back to Latin-1, as forLocale warned at
        // loading.
        const QByteArray encoded = encoder.isValid() ? QByteArray(encoder.encode(word)) : word.toLatin1();
        bytes = encoded.toStdString();
    }
    return hunspell_->spell(bytes);
}

QList<std::pair<int, int>> SMSSpellChecker::misspelledRanges(const QString& text) const
{
    QList<std::pair<int, int>> ranges;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    int start = 0;
    while (start >= 0 && start < text.size()) {
        const int end = int(finder.toNextBoundary());
        if (end < 0)
            break;
        const QStringView word = QStringView(text).mid(start, end - start);
        // The boundaries also yield spaces, punctuation and numbers, which are skipped for lack of
        // a letter. If only "wrld" is unknown, "Hi 42 wrld" gives the single range (6, 4).
        const bool hasLetter = std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); });
        if (hasLetter && !isCorrect(word.toString()))
            ranges.append({start, end - start});
        start = end;
    }
    return ranges;
}

bool installSMSSpellChecker(SLTMessageInputView& view, const QString& localeName, const QStringList& dirs)
{
    const QString name = localeName.isEmpty() ? QLocale::system().name() : localeName;
    const std::shared_ptr<SMSSpellChecker> checker = SMSSpellChecker::forLocale(name, dirs);
    if (!checker) {
        qCInfo(lcOrganizer) << "No spelling dictionary for" << name << "nor English; SMS spell checking is off";
        // An empty function also removes a checker set earlier.
        view.setSpellChecker({});
        return false;
    }
    // The captured pointer keeps the dictionary loaded for as long as the view keeps this
    // function.
    view.setSpellChecker([checker](const QString& text) { return checker->misspelledRanges(text); });
    return true;
}
