#pragma once

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSet>
#include <QStringList>
#include <QTextDocument>
#include <QXmlStreamReader>

namespace testing_support {

// Texts a phone, a message, a card or a file name could carry that a widget
// reading markup would not show as they are: a tag, tables nested a few
// levels deep (more levels freeze a label for seconds), a picture, a link,
// and an entity that spells a tag.
inline QStringList markupTexts()
{
    QString tables = QStringLiteral("deep");
    for (int level = 0; level < 3; ++level)
        tables = QStringLiteral("<table><tr><td>%1</td></tr></table>").arg(tables);
    return {QStringLiteral("<b>x</b>"), tables, QStringLiteral("<img src=\"/etc/hostname\">pic"),
            QStringLiteral("Ann <a href=\"https://example.com/\">Bank</a>"), QStringLiteral("&lt;b&gt;y")};
}

// What a widget shows of text that it reads in format: the text itself
// where it takes it for plain text, else what the markup renders to.
inline QString shownText(const QString& text, Qt::TextFormat format)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString shownText(const QLabel* label)
{
    return label ? shownText(label->text(), label->textFormat()) : QStringLiteral("(no label)");
}

// A tool tip and a standard message box's question tell markup by themselves.
inline QString shownAutoText(const QString& text)
{
    return shownText(text, Qt::AutoText);
}

inline QString shownInformativeText(const QMessageBox* box)
{
    return shownText(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")));
}

// The object names of the widgets whose form (the .ui file at path) says
// Qt::RichText.
inline QSet<QString> formRichTextLabels(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> names;
    QStringList open;
    QString property;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("widget"))
            open << xml.attributes().value(QLatin1String("name")).toString();
        else if (xml.isEndElement() && xml.name() == QLatin1String("widget") && !open.isEmpty())
            open.removeLast();
        else if (xml.isStartElement() && xml.name() == QLatin1String("property"))
            property = xml.attributes().value(QLatin1String("name")).toString();
        else if (xml.isStartElement() && xml.name() == QLatin1String("enum") && property == QLatin1String("textFormat")
                 && xml.readElementText() == QLatin1String("Qt::RichText") && !open.isEmpty())
            names << open.last();
    }
    return names;
}

} // namespace testing_support
