#pragma once

#include <QLocale>

// Makes a locale the default one (QLocale()) for the life of the object and
// puts the old one back.
class PinnedLocale {
public:
    explicit PinnedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    explicit PinnedLocale(const char* name) : PinnedLocale(QLocale(QLatin1String(name))) { }
    ~PinnedLocale() { QLocale::setDefault(m_old); }
    PinnedLocale(const PinnedLocale&) = delete;
    PinnedLocale& operator=(const PinnedLocale&) = delete;

private:
    QLocale m_old;
};
