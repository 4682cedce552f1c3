// An organizer list's sideways scroll bar: only rows bring it.
#include "organizer/tables/DataTableView.h"
#include "organizer/tables/TableDataSource.h"

#include "VirtualTime.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Rows of one text per column, as many as asked.
class SideScrollRows : public TableDataSource {
public:
    int numberOfRowsInTableView(DataTableView&) override { return rows; }
    QVariant objectValueForTableColumn(DataTableView&, const QString& column, int row) override
    {
        return QStringLiteral("%1 %2").arg(column).arg(row);
    }
    int rows = 0;
};

} // namespace

// A list without rows has nothing to scroll sideways to, however wide its
// columns; rows bring the scroll bar where the columns are wider than the
// list, and it goes with them.
TEST(OrganizerTableScroll, OnlyAListWithRowsScrollsSideways)
{
    SideScrollRows source;
    DataTableView table;
    table.setDataSource(&source);
    table.setTableColumns({{QStringLiteral("name"), QStringLiteral("Name"), 300},
                           {QStringLiteral("number"), QStringLiteral("Number"), 300}});
    table.resize(240, 160);
    table.show();
    const auto bars = [&](int rows) {
        source.rows = rows;
        table.reloadData();
        testing_support::runFor(0.1);
        return table.horizontalScrollBar()->isVisibleTo(&table);
    };
    EXPECT_FALSE(bars(0));
    EXPECT_TRUE(bars(3));
    EXPECT_FALSE(bars(0));
}

// Rows are chosen whole: a click on a cell (however wide its column) brings
// no sideways scroll, so the first column's title stays whole where the list
// stood at the left, and a list the user scrolled stays where it was. The
// arrows' row moves keep the sideways position as well.
TEST(OrganizerTableScroll, AClickOnACellNeverScrollsTheListSideways)
{
    // A click's scroll comes from the view's own timer, a double-click
    // interval after the press: real time, with a short interval.
    testing_support::RealTimeScope realTime;
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(20);
    struct Restore {
        QStyleHints* hints;
        int interval;
        ~Restore() { hints->setMouseDoubleClickInterval(interval); }
    } restore{hints, interval};
    SideScrollRows source;
    source.rows = 40;
    DataTableView table;
    table.setDataSource(&source);
    table.setTableColumns({{QStringLiteral("number"), QStringLiteral("From / To"), 140},
                           {QStringLiteral("text"), QStringLiteral("Text"), 400},
                           {QStringLiteral("date"), QStringLiteral("Date"), 120}});
    table.resize(300, 200);
    table.show();
    testing_support::runFor(0.1);
    QScrollBar* sideways = table.horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0) << "the columns are wider than the list";
    struct Case {
        const char* what;
        bool scrolledToTheEnd;
        int column;
    };
    const Case cases[] = {
        {"the text column, wider than the list", false, 1},
        {"the first column", false, 0},
        {"the last column of a list scrolled to its end", true, 2},
        {"the text column of a list scrolled to its end", true, 1},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sideways->setValue(c.scrolledToTheEnd ? sideways->maximum() : 0);
        const int before = sideways->value();
        const QModelIndex cell = table.model()->index(++row, c.column);
        const QRect rect = table.visualRect(cell).intersected(table.viewport()->rect());
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rect.center());
        testing_support::runFor(0.3);
        EXPECT_EQ(table.selectedRow(), row);
        EXPECT_EQ(sideways->value(), before);
        if (!c.scrolledToTheEnd)
            EXPECT_EQ(table.horizontalHeader()->offset(), 0) << "the first column's title is whole";
        QTest::keyClick(&table, Qt::Key_Down);
        testing_support::runFor(0.1);
        EXPECT_EQ(table.selectedRow(), row + 1);
        EXPECT_EQ(sideways->value(), before);
        ++row;
    }
    // A row out of sight is still brought into view.
    table.selectRowIndexes({35}, false);
    table.scrollTo(table.model()->index(35, 1));
    EXPECT_GT(table.verticalScrollBar()->value(), 0);
}
