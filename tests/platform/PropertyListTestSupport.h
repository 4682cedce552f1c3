#pragma once

// What the property list tests share: the fixture files, the XML wrapper of a
// document body and the checks of a refused document.
#include "BuildPaths.h"
#include "platform/PropertyList.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVariant>
#include <gtest/gtest.h>

namespace propertylist_test {

namespace plist = platform::plist;

inline QByteArray fixture(const char* name)
{
    QFile file(marvesto_paths::testData() + u'/' + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline int typeOf(const QVariant& value)
{
    return value.metaType().id();
}

inline void expectError(const QByteArray& bytes)
{
    SCOPED_TRACE(bytes.left(200).toStdString());
    QString error;
    const QVariant value = plist::read(bytes, &error);
    EXPECT_FALSE(value.isValid());
    EXPECT_FALSE(error.isEmpty());
}

inline QByteArray wrap(const char* body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n") + body
         + QByteArray("\n</plist>\n");
}

inline QByteArray repeated(const QByteArray& piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace propertylist_test
