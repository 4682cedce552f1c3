// A mailbox folder's unread badge holds its whole count, however long, and
// ends where it always ends inside the folder's row.
#include "organizer/sms/OrganizerFullSMSView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

TEST(SmsFolderBadge, HoldsEveryCountWholeAndEndsInItsRow)
{
    QFont font = QApplication::font();
    font.setPointSizeF(10);
    const QFontMetricsF metrics(font);
    const QRectF row(0, 0, 200, 40);
    const double end = row.right() - 50.4 + 19.6 + 28.0;
    for (const int count : {1, 42, 999, 1000, 123456}) {
        QImage canvas(200, 40, QImage::Format_ARGB32);
        QPainter painter(&canvas);
        const OrganizerFullSMSView::Badge badge = OrganizerFullSMSView::drawInfo(painter, row, 24, 1.34, count);
        painter.end();
        const QString text = QString::number(count);
        EXPECT_EQ(badge.text, text);
        // The digits and the rounded ends' room on either side.
        EXPECT_GE(badge.rect.width(), metrics.horizontalAdvance(text) + 12) << count;
        EXPECT_GE(badge.rect.width(), 28.0) << count;
        EXPECT_DOUBLE_EQ(badge.rect.right(), end) << count;
        EXPECT_TRUE(row.contains(badge.rect)) << count;
    }
}
