#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

class Hunspell;
class SLTMessageInputView;

// Spell checking of SMS texts with the system's hunspell dictionaries. One
// checker per dictionary is loaded on first use and shared.
class SMSSpellChecker {
public:
    ~SMSSpellChecker();

    // Where hunspell dictionaries (<lang>.aff and <lang>.dic) are looked for.
    static QStringList defaultDictionaryDirs();
    // The checker for a locale name ("de_DE"): that dictionary, else one of
    // the same language, else English; null when none is installed.
    static std::shared_ptr<SMSSpellChecker> forLocale(const QString& localeName,
                                                      const QStringList& dirs = defaultDictionaryDirs());

    // The dictionary's name ("en_US").
    const QString& dictionary() const { return name_; }
    bool isCorrect(const QString& word) const;
    // The misspelled words of text as (start, length) in UTF-16 units.
    QList<std::pair<int, int>> misspelledRanges(const QString& text) const;

private:
    SMSSpellChecker(QString name, std::unique_ptr<Hunspell> hunspell, bool utf8);

    QString name_;
    std::unique_ptr<Hunspell> hunspell_;
    bool utf8_ = true;
};

// Gives the input view the checker of the user's language (else English).
// Without any dictionary the view keeps no checker and its box stays
// disabled; answers whether a checker was installed.
bool installSMSSpellChecker(SLTMessageInputView& view, const QString& localeName = QString(),
                            const QStringList& dirs = SMSSpellChecker::defaultDictionaryDirs());
