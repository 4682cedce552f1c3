/*
 * Keeps Qt's automatic markup detection away from texts that are to be shown literally, by fixing
 * the text format of labels and message boxes or by escaping the text itself.
 */
#include "platform/gui/PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace platform::gui {

void makeLabelsPlain(QWidget* root)
{
    if (!root)
        return;
    QList<QLabel*> labels = root->findChildren<QLabel*>();
    // findChildren() leaves out the widget it is called on.
    if (auto* self = qobject_cast<QLabel*>(root))
        labels.prepend(self);
    for (QLabel* label : std::as_const(labels)) {
        // A format set on purpose, rich or plain, is kept.
        if (label->textFormat() == Qt::AutoText)
            label->setTextFormat(Qt::PlainText);
    }
}

void showPlainText(QMessageBox* box)
{
    if (!box)
        return;
    box->setTextFormat(Qt::PlainText);
    // The informative label is the box's own, made when its text is set.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

QString plainAutoText(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

} // namespace platform::gui
