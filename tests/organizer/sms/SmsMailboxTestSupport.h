/*
 * Sets up a phone whose SMS storage holds known records and puts the message view on top of it.
 * Records travel as variant maps through enterSMS into archive storage 4; the helpers read them
 * back either from that storage or from the view's tree and table, so a test can compare the two
 * sides. The helpers that go through view dereference it unchecked, so openView has to run before
 * them, while the storage helpers work without a view.
 */
#pragma once

// A phone with its SMS storage and the mailbox on it, with records made the
// way the read job and the mailbox make them.
#include "../tables/TablesTestSupport.h"
#include "SmsMailboxFolders.h"

#include "organizer/sms/OrganizerFullSMSView.h"
#include "organizer/sms/PostfachOutlineView.h"
#include "organizer/tables/QVElemTableView.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/SmsRecordKeys.h"
#include "syncmodel/SmsRecords.h"

namespace smsmailboxtest {

// Makes a record as a plain map with the SM memory and an empty name, also when onPhone is false.
// Index lists default to "1"; fillMailbox passes 1, 2 and 3 to keep its phone messages apart.
inline QVariantMap smsMessage(const QString& box, const QString& text, const QString& number, const QString& date,
                              bool onPhone, const QString& indexes = QStringLiteral("1"))
{
    return {{QLatin1String(smsrecord::kType), box},           {QLatin1String(smsrecord::kText), text},
            {QLatin1String(smsrecord::kNumber), number},      {QLatin1String(smsrecord::kDate), date},
            {QLatin1String(smsrecord::kIsOnPhone), onPhone},  {QLatin1String(smsrecord::kMemory), "SM"},
            {QLatin1String(smsrecord::kMemIndexes), indexes}, {QLatin1String(smsrecord::kName), ""}};
}

class SmsMailboxFixture : public tablestest::TablesFixture {
protected:
    void SetUp() override
    {
        // The standard defaults are shared state: an entry left by an earlier test would otherwise
        // carry over into the view opened by the next one.
        TablesFixture::SetUp();
        auto& defaults = platform::UserDefaults::standard();
        defaults.remove(QStringLiteral("PrefShowDeleteMsgWarn"));
        for (const char* key : {"NSTableView Columns OrganizerFullSMSView Vers.1.5.1_1",
                                "OrganizerFullSMSView-DefaultColumn", "OrganizerFullSMSView-DefaultSortDescending"})
            defaults.remove(QLatin1String(key));
    }
    void TearDown() override
    {
        // The view was set up with raw pointers to the device and the container, so it goes before
        // the base class tears its part down.
        view.reset();
        TablesFixture::TearDown();
    }

    QVSyncElemList* sms() const { return archive->storage(4); }
    // enterSMS takes a list of records, so a single record is wrapped as a list of one.
    void enter(const QVariantMap& record) { sms()->enterSMS(QVariantList{record}); }
    // The four boxes a read of the phone leaves.
    void enterPhoneBoxes()
    {
        enter(smsrecord::newBoxEntry(QStringLiteral("inbox"), 1));
        enter(smsrecord::newBoxEntry(QStringLiteral("sent"), 2));
        enter(smsrecord::newBoxEntry(QStringLiteral("draft"), 3));
        enter(smsrecord::newBoxEntry(QStringLiteral("trash"), 4));
    }
    // A phone after a read: the four boxes, two inbox messages (one read),
    // one sent, and a local folder "Work" with one local message.
    void fillMailbox()
    {
        enterPhoneBoxes();
        enter(smsMessage(QStringLiteral("inbox"), QStringLiteral("Hello there\nsecond line"),
                         QStringLiteral("+49 171 5550112"), QStringLiteral("20261210T080000Z"), true,
                         QStringLiteral("1")));
        enter(smsMessage(QStringLiteral("inbox"), QStringLiteral("Old news"), QStringLiteral("+49 30 9"),
                         QStringLiteral("20261201T080000Z"), true, QStringLiteral("2")));
        // The read mark is not part of the record map, so it is set on the stored element
        // afterwards. The lookup must succeed, since its result is dereferenced unchecked.
        item(QStringLiteral("Old news"))->setMarkedRead(true);
        enter(smsMessage(QStringLiteral("sent"), QStringLiteral("On my way"), QStringLiteral("+49 30 9"),
                         QStringLiteral("20261211T080000Z"), true, QStringLiteral("3")));
        enter(smsrecord::newLocalFolderEntry(QStringLiteral("Work")));
        enter(smsMessage(QStringLiteral("Work"), QStringLiteral("Kept here"), QStringLiteral("555"),
                         QStringLiteral("20261111T080000Z-1"), false));
        item(QStringLiteral("Kept here"))->setMarkedRead(true);
    }
    // Returns the first message whose text is exactly equal, or nullptr. Elements of another class
    // fail the cast and are skipped.
    std::shared_ptr<QVSmsElem> item(const QString& text) const
    {
        for (const auto& elem : sms()->elemsList())
            if (auto message = std::dynamic_pointer_cast<QVSmsElem>(elem); message && message->smsString() == text)
                return message;
        return nullptr;
    }

    // May be called again in one test: the new view is built first, and the assignment then
    // destroys the old one.
    void openView(const ContactStore* store = nullptr)
    {
        view = std::make_unique<OrganizerFullSMSView>();
        view->setContactStore(store);
        view->awakeFromNib();
        view->setup(nullptr, device.get(), &container);
        view->resize(900, 560);
        view->show();
        view->activate();
    }
    // The tree's rows as shown, top down.
    QStringList treeRows() const
    {
        QStringList rows;
        PostfachOutlineView* tree = view->postfachList();
        for (int row = 0; row < tree->numberOfRows(); ++row)
            rows.append(tree->itemAtRow(row)->text(0));
        return rows;
    }
    void selectFolder(const QString& name)
    {
        // The qualified name picks the free function; unqualified, it would find this member
        // instead. A missing folder is recorded as a failure, but the test goes on.
        if (!smsmailboxtest::selectFolder(*view, name))
            ADD_FAILURE() << "no folder " << name.toStdString();
    }
    QString cell(const QString& column, int row) const
    {
        // Asks the view's data method directly, so no painting is needed to read a cell.
        return view->objectValueForTableColumn(*view->itemsView(), column, row).toString();
    }
    QStringList column(const QString& name) const
    {
        QStringList cells;
        for (int row = 0; row < view->itemsView()->numberOfRows(); ++row)
            cells.append(cell(name, row));
        return cells;
    }
    // The row is the index in the view's own list, so it follows the order shown; -1 means that no
    // message has this text.
    int rowOf(const QString& text) const
    {
        const auto& rows = view->smsListEntrys();
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row]->smsString() == text)
                return int(row);
        return -1;
    }
    QStringList folderTexts(const QString& box) const
    {
        // Reads the storage rather than the view, so it shows what is really kept, whatever the
        // view displays.
        QStringList texts;
        for (const auto& message : smsrecord::folderEntries(*sms(), box))
            texts.append(message->smsString());
        return texts;
    }

    std::unique_ptr<OrganizerFullSMSView> view;
};

} // namespace smsmailboxtest
