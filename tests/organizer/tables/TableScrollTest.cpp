// An organizer list's sideways scroll bar: only rows bring it.
#include "organizer/tables/DataTableView.h"
#include "organizer/tables/TableDataSource.h"

#include "VirtualTime.h"

#include <QScrollBar>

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
