// The contacts pane over a real contacts list of an archived phone: the card,
// names and sorting, contacts in (paste, import, drop) and out (copy, drag,
// export), the update requests and the keyboard.
#include "ContactsViewTestSupport.h"
#include "ScopedEnvironmentVariable.h"

#include "desktopstore/DesktopStore.h"
#include "PrivateDragFolders.h"

#include "organizer/contacts/ContactTableView.h"
#include "organizer/contacts/ContactsButtonCell.h"
#include "organizer/contacts/DialingDialog.h"
#include "devicewindow/DeviceWindowController.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/TarnexAlertSheet.h"
#include "organizer/contacts/OrganizerContactsViewCenter.h"
#include "organizer/contacts/OrganizerContactsViewTransfer.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "HangGuard.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace contactsviewtest;
using testing_support::runUntil;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers that check
// for absent text first make sure the file was written.
QByteArray contactsViewFileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The data is on disk on return, as the file closes with the end of the function; the pane can
// import it right away.
void contactsViewWriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

// Follows the card through its states: nothing selected, a contact with photo, company and title,
// a contact without them, and the selection cleared again.
TEST_F(ContactsViewFixture, CardShowsSelectedContactAndEmptyPictWithoutOne)
{
    // Row -1 is what a missing selection amounts to; it gives a fixed text instead of reading the
    // list.
    EXPECT_EQ(pane->elemDescription(-1), QStringLiteral("=== no card elem ==="));
    EXPECT_TRUE(pane->cardShowsEmptyImage());
    EXPECT_TRUE(pane->curUUID().isEmpty());

    // The photo data is followed by an empty line, which ends the base64 block; without it the TEL
    // line that personCard appends would be taken as part of the picture.
    add(personCard(QStringLiteral("Lee"), QStringLiteral("Ann"),
             QStringLiteral("ORG:Acme;Sales\r\nTITLE:Buyer\r\nPHOTO;ENCODING=BASE64;TYPE=PNG:%1\r\n\r\n")
                 .arg(pngBase64(10))));
    add(personCard(QStringLiteral("Moe"), QStringLiteral("Bo")));
    const int ann = rowOf(QStringLiteral("Ann Lee"));
    ASSERT_GE(ann, 0);
    select({ann});
    EXPECT_FALSE(pane->cardShowsEmptyImage());
    // The photo is 10 by 10 pixels, so this also shows that the card scales it up to its own size.
    EXPECT_EQ(pane->cardImage().size(), QSize(64, 64));
    // The card parts name and company with a line feed, while the list's description uses a
    // carriage return.
    EXPECT_EQ(pane->contactNameView()->text(), QStringLiteral("Ann Lee\nAcme"));
    EXPECT_EQ(pane->contactTitleView()->text(), QStringLiteral("Buyer"));
    EXPECT_EQ(pane->contactDepartmentView()->text(), QStringLiteral("Sales"));
    EXPECT_FALSE(pane->curUUID().isEmpty());
    EXPECT_TRUE(pane->typesArray().contains(QVVCardElem::kPhoneCode));
    // The table under the name has one row for each entry of contentArray; typesArray tells which
    // of them are phone numbers.
    EXPECT_EQ(pane->contactAddItemsView()->model()->rowCount(), pane->contentArray().size());

    EXPECT_TRUE(pane->contactTitleView()->isVisibleTo(pane));

    // A contact without photo shows the empty picture; no selection clears all.
    select({rowOf(QStringLiteral("Bo Moe"))});
    EXPECT_TRUE(pane->cardShowsEmptyImage());
    EXPECT_FALSE(pane->contactTitleView()->isVisibleTo(pane)) << "an empty line takes no room from the name";
    EXPECT_TRUE(pane->contactNameView()->isVisibleTo(pane));
    pane->itemsView()->deselectAllRows();
    EXPECT_TRUE(pane->curUUID().isEmpty());
    EXPECT_TRUE(pane->contactNameView()->text().isEmpty());
    EXPECT_TRUE(pane->contentArray().isEmpty());
}

TEST_F(ContactsViewFixture, ANarrowTableShowsItsMarksWholeAndALongNameInItsTooltip)
{
    add(personCard(QStringLiteral("Featherstonehaugh-Wolfeschlegel"), QStringLiteral("Maximiliana")));
    add(personCard(QStringLiteral("Li"), QStringLiteral("Bo")));
    // As narrow as the main window's contacts pane has it.
    pane->show();
    // The width is set on the table itself, and optimizeHeaders then fits the columns to it.
    // Calling it first would fit them to the old width.
    QVElemTableView* table = pane->itemsView();
    table->resize(165, 200);
    table->optimizeHeaders();
    const int marks = table->columnWithIdentifier(OrganizerContactsView::kPhoneColumn);
    // Each mark is measured in its localized text, as a translation can be wider than the English
    // word; 4 pixels are left for the cell's edges.
    for (const char* mark : {"ElemMarker_Delete", "ElemMarker_Changed", "ElemMarker_OnDevice"}) {
        const QString text = platform::localizedString(QLatin1String(mark));
        EXPECT_GT(table->columnWidth(marks), table->fontMetrics().horizontalAdvance(text) + 4) << mark;
    }
    EXPECT_LE(table->columnWidth(0) + table->columnWidth(marks), table->viewport()->width()) << "no sideways scroll";

    // Sends the table the event a resting pointer would cause, at the middle of the row's name
    // cell, and returns the text that comes up, or an empty string when none does.
    auto tooltipAt = [&](int row) {
        // A tooltip fades out a moment after it was told to go.
        QToolTip::hideText();
        // QToolTip is shared by the whole program. Waiting until the old tip is gone keeps the
        // first row's text from being read as the second row's.
        EXPECT_TRUE(runUntil([] { return !QToolTip::isVisible(); }, 2.0));
        const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tooltipAt(rowOf(QStringLiteral("Maximiliana"))), QStringLiteral("Maximiliana Featherstonehaugh-Wolfeschlegel"));
    EXPECT_EQ(tooltipAt(rowOf(QStringLiteral("Bo Li"))), QString()) << "a name that fits needs no tooltip";
    // Leaves no tip on the screen for the tests that follow.
    QToolTip::hideText();
}

// In the main window's pane (440 points wide) a name of everyday length
// shows whole: the marks' column takes only its widest mark.
TEST_F(ContactsViewFixture, ThePaneAsWideAsTheMainWindowShowsEverydayNamesWhole)
{
    // Runs from 8 to 11, so the names pass from one digit to two; the two-digit ones, the widest,
    // are checked below.
    for (int i = 8; i < 12; ++i)
        add(personCard(QStringLiteral("Family%1").arg(i), QStringLiteral("Given%1").arg(i)));
    pane->resize(440, 400);
    pane->show();
    QVElemTableView* table = pane->itemsView();
    // Lets the shown window finish its layout, since the viewport's width decides how the columns
    // are fitted.
    testing_support::runFor(0.3);
    table->optimizeHeaders();
    const int marks = table->columnWithIdentifier(OrganizerContactsView::kPhoneColumn);
    EXPECT_EQ(table->columnWidth(marks), OrganizerTableView::onPhoneMarkWidth(*table));
    EXPECT_LE(table->columnWidth(0) + table->columnWidth(marks), table->viewport()->width()) << "no sideways scroll";
    // The lower bound belongs to the upper one above: the columns together may fall short of the
    // viewport by the fit margin and 2 pixels, but not leave a wider gap.
    EXPECT_GE(table->columnWidth(0) + table->columnWidth(marks), table->viewport()->width() - QVElemTableView::kFitMargin - 2)
        << "the names take the room the marks leave";
    // An icon size of zero means none was set; 16 pixels then stand for the photo beside the name.
    const int photo = table->iconSize().width() > 0 ? table->iconSize().width() : 16;
    for (const char* name : {"Given10 Family10", "Given11 Family11"})
        EXPECT_GE(table->columnWidth(0), table->fontMetrics().horizontalAdvance(QLatin1String(name)) + photo + 12)
            << name;
}

// Covers how name and company combine. With a name present the text has a carriage return even
// when no company follows; with the company alone, or nothing at all, it has none.
TEST_F(ContactsViewFixture, DisplayNameAddsCompanyOnlyWhenNotContained)
{
    const struct {
        const char* extra;
        const char* last;
        const char* first;
        const char* shown;
    } cases[] = {
        {"ORG:Lee\r\n", "Lee", "Ann", "Ann Lee\r"},            // the name holds the company
        {"ORG:Acme\r\n", "Lee", "Ann", "Ann Lee\rAcme"},       // a company of its own
        {"", "Lee", "Ann", "Ann Lee\r"},                       // no company
        {"ORG:Solo GmbH\r\n", "", "", "Solo GmbH"},            // a company alone
        {"", "", "", "Unknown Person"},                        // nothing at all
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the one contact added is at row 0 whatever the sort
        // order.
        list()->removeAllElements();
        add(personCard(QLatin1String(c.last), QLatin1String(c.first), QLatin1String(c.extra)));
        ASSERT_EQ(list()->count_cs(), 1) << c.shown;
        EXPECT_EQ(pane->elemDescription(0), QLatin1String(c.shown)) << c.extra;
    }
}

TEST_F(ContactsViewFixture, TitleClicksCycleFirstAndLastNamesAndNamelessStaysLast)
{
    add(personCard(QStringLiteral("Young"), QStringLiteral("Ann")));
    add(personCard(QString(), QString()));
    add(personCard(QStringLiteral("Zed"), QStringLiteral("Bob")));
    add(personCard(QStringLiteral("Xavier"), QStringLiteral("Cid")));
    const QString nameless = QStringLiteral("Unknown Person");
    // One entry for each click, in order, as a click moves on from the state the last one left.
    // The third and fourth also turn the shown name round, "Xavier Cid" for "Cid Xavier", and the
    // nameless contact stays at the end in both directions.
    const QStringList expected[] = {
        {"Ann Young", "Bob Zed", "Cid Xavier", nameless},   // first name ascending
        {"Cid Xavier", "Bob Zed", "Ann Young", nameless},   // descending
        {"Xavier Cid", "Young Ann", "Zed Bob", nameless},   // last name ascending
        {"Zed Bob", "Young Ann", "Xavier Cid", nameless},   // descending
        {"Ann Young", "Bob Zed", "Cid Xavier", nameless},   // and round again
    };
    for (const QStringList& order : expected) {
        pane->didClickTableColumn(*pane->itemsView(), OrganizerContactsView::kTitleColumn);
        EXPECT_EQ(shownNames(), order);
    }
    EXPECT_EQ(pane->sortCodeForColumnSelector(OrganizerContactsView::kPhoneColumn), OrganizerContactsView::kSortPhone);
    // The selection survives a re-sort.
    select({rowOf(QStringLiteral("Bob Zed"))});
    // This is the sixth click. It turns the order to first name descending, in which names still
    // read first name first, so "Bob Zed" is the text to look for.
    pane->didClickTableColumn(*pane->itemsView(), OrganizerContactsView::kTitleColumn);
    ASSERT_EQ(pane->itemsView()->selectedRowIndexes().size(), 1);
    EXPECT_TRUE(pane->elemDescription(pane->itemsView()->selectedRowIndexes().first()).startsWith("Bob Zed"));
}

// Checks the file a drag offers: its name made from the selection, its place in the mirror's
// folder, and its contents.
TEST_F(ContactsViewFixture, DragWritesOneSafelyNamedFileIntoTheMirrorsTemporaryFolder)
{
    // Others made the folders of the names drags used to take first.
    const testing_support::TakenTemporaryFolder taken;
    add(personCard(QStringLiteral("Lee"), QStringLiteral("Ann")));
    add(personCard(QStringLiteral("Moe"), QStringLiteral("Bo")));
    add(personCard(QStringLiteral("Nu"), QStringLiteral("Cy")));
    // First name "../a/" and last name "b": taken as it stands, the name would lead out of the
    // folder and begin with a dot.
    add(personCard(QStringLiteral("b"), QStringLiteral("../a/")));
    const int ann = rowOf(QStringLiteral("Ann Lee"));
    QList<int> others{rowOf(QStringLiteral("Bo Moe")), rowOf(QStringLiteral("Cy Nu"))};
    EXPECT_EQ(pane->fileNameForSelection({ann}), QStringLiteral("Ann Lee.vcf"));
    // The first row gives the name and the rest are counted: three rows give "and 2 others". Ann's
    // row is therefore put first.
    EXPECT_EQ(pane->fileNameForSelection(QList<int>{ann} + others), QStringLiteral("Ann Lee and 2 others.vcf"));
    const QString unsafe = pane->fileNameForSelection({rowOf(QStringLiteral("../a/"))});
    EXPECT_FALSE(unsafe.contains(QLatin1Char('/'))) << unsafe.toStdString();
    EXPECT_FALSE(unsafe.startsWith(QLatin1Char('.'))) << unsafe.toStdString();

    const QString folder = pane->getDropLocation();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/OrganizerContacts")));
    // The caller owns the data a drag is given, hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(pane->mimeDataForDraggedRows(QList<int>{ann} + others));
    ASSERT_TRUE(mime);
    // Three contacts travel as one file, so there is one address, and the count of BEGIN:VCARD
    // below is 3.
    ASSERT_EQ(mime->urls().size(), 1);
    const QString path = mime->urls().first().toLocalFile();
    EXPECT_EQ(path, folder + QStringLiteral("/Ann Lee and 2 others.vcf"));
    // An empty result means the helper found nothing wrong with the path; otherwise the text tells
    // what.
    EXPECT_EQ(testing_support::privateDragProblem(path), "");
    EXPECT_EQ(taken.used(), QString());
    EXPECT_EQ(contactsViewFileText(path).count("BEGIN:VCARD"), 3);
    // Marks the drag as coming from a contacts pane, beside the file that other programs take.
    EXPECT_EQ(mime->data(contactsviewtransfer::kOrganizerMime), QByteArray("Contacts"));
    // The unsafe name stays inside the folder.
    std::unique_ptr<QMimeData> single(pane->mimeDataForDraggedRows({rowOf(QStringLiteral("../a/"))}));
    ASSERT_TRUE(single);
    // Compares the folder the written file is really in, not only its name, since a slash left in
    // the name would change the folder.
    EXPECT_EQ(QFileInfo(single->urls().first().toLocalFile()).absolutePath(), QDir(folder).absolutePath());
}

// Plays the two halves of a drag, the data handed out and the end reported with the action the
// target took, without moving a pointer.
TEST_F(ContactsViewFixture, DragTakenAsMoveDeletesUndoablyAndOtherEndsDeleteNothing)
{
    add(personCard(QStringLiteral("Lee"), QStringLiteral("Ann")));
    add(personCard(QStringLiteral("Moe"), QStringLiteral("Bo")));
    QVElemTableView* items = pane->itemsView();
    const QList<int> rows{rowOf(QStringLiteral("Bo Moe"))};

    std::unique_ptr<QMimeData> copy(pane->writeRowsWithIndexes(*items, rows));
    items->draggedImageEnded(Qt::CopyAction);
    // The deletion after a move can come later than the call that ends the drag, so a copy is
    // given half a second in which a wrong deletion would show.
    testing_support::runFor(0.5);
    EXPECT_EQ(list()->count_cs(), 2);

    std::unique_ptr<QMimeData> move(pane->writeRowsWithIndexes(*items, rows));
    items->draggedImageEnded(Qt::MoveAction);
    // Polled for the same reason: the row may still be there when draggedImageEnded returns.
    ASSERT_TRUE(runUntil([&] { return rowOf(QStringLiteral("Bo Moe")) < 0; }, 2.0));
    ASSERT_TRUE(items->undoManager()->canUndo());
    items->undoManager()->undo();
    EXPECT_GE(rowOf(QStringLiteral("Bo Moe")), 0);
    EXPECT_EQ(list()->count_cs(), 2);
}

// Puts three contacts on the clipboard, one of which cannot be rendered as a card, and checks each
// clipboard format by itself.
TEST_F(ContactsViewFixture, CopySkipsAContactWithoutVCardTextAndKeepsEveryScript)
{
    add(personCard(QStringLiteral("Петров"), QStringLiteral("Иван")));
    // A contact whose rendering fails.
    class TextlessContact : public QVVCardElem {
    public:
        using QVVCardElem::QVVCardElem;
        // An invalid QVariant is the sign of a failed rendering; the names and the other data of
        // the contact stay intact.
        QVariant vxDataForDescription(const std::shared_ptr<SyncDeviceLimits>&) override { return {}; }
    };
    const auto named = QVVCardElem::elemWithData(personCard(QStringLiteral("Nil"), QStringLiteral("Ned")), QString(),
                                                 QString(), QString(), QString());
    ASSERT_TRUE(named);
    // Put into the list as an object, since adding it as card text would make an ordinary
    // QVVCardElem without the override.
    list()->addObject(std::make_shared<TextlessContact>(named->vxDict(), QStringLiteral("no-text"),
                                                        QStringLiteral("T-1"), QString(), QString(), QString()));
    add(personCard(QStringLiteral("Moe"), QStringLiteral("Bo")));
    pane->updateContent();
    ASSERT_EQ(list()->count_cs(), 3);
    pane->itemsView()->selectAllRows();
    pane->copyItems(*pane->itemsView());
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    const QByteArray cards = mime->data(contactsviewtransfer::kVCardMime);
    // Two of three: the contact without card text is left out instead of adding an empty or broken
    // entry.
    EXPECT_EQ(cards.count("BEGIN:VCARD"), 2);
    EXPECT_TRUE(mime->text().contains(QStringLiteral("Иван Петров")));
    EXPECT_TRUE(mime->text().contains(QStringLiteral("Bo Moe")));
    EXPECT_TRUE(mime->text().contains(QStringLiteral("Ned Nil")));   // the name still goes out as text
    const QVariantMap people = platform::plist::read(mime->data(contactsviewtransfer::kPeopleDictMime)).toMap();
    ASSERT_EQ(people.size(), 2);
    bool cyrillic = false;
    // The keys of the people are left open, so each person is turned into XML and searched for the
    // UTF-8 bytes of the last name.
    for (const QVariant& person : people)
        cyrillic = cyrillic || platform::plist::toXml(person).contains(QStringLiteral("Петров").toUtf8());
    EXPECT_TRUE(cyrillic) << "the address-book data lost the Cyrillic name";
}

TEST_F(ContactsViewFixture, PasteTakesVCardsSelectsThemAndBeepsAtOtherText)
{
    // Plain text without a card must add nothing and beep once; the counter stays at 1 through the
    // good paste that follows.
    QApplication::clipboard()->setText(QStringLiteral("just some words"));
    pane->pasteFromClipboard();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(list()->count_cs(), 0);

    // The clipboard takes ownership with setMimeData, so the test must not delete the object.
    auto* mime = new QMimeData;
    mime->setData(contactsviewtransfer::kVCardMime,
                  (personCard(QStringLiteral("Lee"), QStringLiteral("Ann")) + personCard(QStringLiteral("Moe"), QStringLiteral("Bo")))
                      .toUtf8());
    QApplication::clipboard()->setMimeData(mime);
    pane->pasteFromClipboard();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(list()->count_cs(), 2);
    // The pasted contacts are the new selection, both of them, so the user can act on them at
    // once.
    EXPECT_EQ(pane->itemsView()->selectedRowIndexes().size(), 2);
    // New, not yet on the phone: no phone mark.
    EXPECT_TRUE(pane->objectValueForTableColumn(*pane->itemsView(), OrganizerContactsView::kPhoneColumn, 0)
                    .toString()
                    .isEmpty());
    // The paste is one undo step.
    pane->itemsView()->undoManager()->undo();
    // A single undo removes both contacts, which two separate steps would not.
    EXPECT_EQ(list()->count_cs(), 0);
}

// Runs three imports in a row. Alerts are cleared between them, while beeps keep counting, hence 1
// and then 2.
TEST_F(ContactsViewFixture, ImportSaysWhenAFileHoldsNoContactsAndCountsBrokenEntries)
{
    const QString empty = dir.path() + QStringLiteral("/notes.vcf");
    // A readable file with a fitting suffix but no card in it: the message has to name both the
    // reason and the file.
    contactsViewWriteFile(empty, "no cards in here\n");
    pane->importFiles({empty});
    EXPECT_EQ(beeps, 1);
    ASSERT_EQ(pane->alerts.size(), 1);
    EXPECT_TRUE(pane->alerts.first().contains(QStringLiteral("The file holds no contacts.")));
    EXPECT_TRUE(pane->alerts.first().contains(QStringLiteral("notes.vcf")));

    // A FIFO dropped as a file is refused without waiting for a writer.
    const QString fifo = dir.path() + QStringLiteral("/pipe.vcf");
    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    pane->alerts.clear();
    pane->importFiles({fifo});
    EXPECT_EQ(beeps, 2);
    ASSERT_EQ(pane->alerts.size(), 1);
    EXPECT_TRUE(pane->alerts.first().contains(QStringLiteral("pipe.vcf")));

    const QString mixed = dir.path() + QStringLiteral("/mixed.vcf");
    // The last card has no END:VCARD, as in a file that was cut off. It counts as one broken
    // entry, and the two before it still go in.
    contactsViewWriteFile(mixed, (personCard(QStringLiteral("Lee"), QStringLiteral("Ann"))
                                  + personCard(QStringLiteral("Moe"), QStringLiteral("Bo"))
                                  + QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Cut;Off\r\n"))
                                     .toUtf8());
    QSignalSpy skipped(pane, &OrganizerContactsView::entriesSkipped);
    pane->alerts.clear();
    // Three entries are taken in before importFiles returns, so the results can be read without
    // waiting.
    pane->importFiles({mixed});
    EXPECT_EQ(list()->count_cs(), 2);
    // The signal carries the number of skipped entries: one signal with the value 1, not a signal
    // for each entry.
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped.first().first().toInt(), 1);
    ASSERT_EQ(pane->alerts.size(), 1);
    EXPECT_TRUE(pane->alerts.first().contains(QStringLiteral("2 entries were added.")));
    EXPECT_TRUE(pane->alerts.first().contains(QStringLiteral("1 broken entry was skipped.")));
    pane->itemsView()->undoManager()->undo();
    EXPECT_EQ(list()->count_cs(), 0);
}

TEST_F(ContactsViewFixture, ALongImportGoesInSlicesAndAddsWhatOneCallAdds)
{
    // Names out of order, so that the list's order is the file's, not a sort's.
    const int count = 2 * OrganizerSyncTableView::kImportSliceEntries + 7;
    // Two full slices and seven cards more, so the import also has a last slice that is not full.
    // The same cards go into the file's text and into the list for the single call.
    QString cards;
    QVariantList texts;
    for (int i = 0; i < count; ++i) {
        const QString card = personCard(QStringLiteral("Family%1").arg((i * 37) % count, 3, 10, QLatin1Char('0')),
                                        QStringLiteral("Given%1").arg(i));
        cards += card;
        texts << card;
    }
    const QString many = dir.path() + QStringLiteral("/many.vcf");
    contactsViewWriteFile(many, cards.toUtf8());
    const QString last = personCard(QStringLiteral("Zed"), QStringLiteral("Last"));
    const QString one = dir.path() + QStringLiteral("/one.vcf");
    contactsViewWriteFile(one, last.toUtf8());
    // Appended last, as the second file is imported after the first; texts then equals both
    // imports in order.
    texts << last;
    // Describes each element by the values it shows. Elements deleted but still held by the list
    // are marked, so a deleted contact cannot pass for a present one.
    auto contents = [&] {
        QStringList all;
        for (const auto& elem : list()->allElems()) {
            QStringList labels, values;
            QList<quint32> codes;
            elem->getFullDisplayData(labels, values, codes);
            all << (elem->isDeleted() ? QStringLiteral("deleted: ") : QString()) + values.join(QLatin1Char('|'));
        }
        return all;
    };

    QSignalSpy finished(pane, &OrganizerSyncTableView::importFinished);
    pane->importFiles({many});
    // importFiles takes in the first slice itself and leaves the rest to the event loop, so the
    // state right after the call is exactly one slice.
    EXPECT_TRUE(pane->isImporting());
    EXPECT_EQ(list()->count_cs(), OrganizerSyncTableView::kImportSliceEntries) << "one slice on return";
    EXPECT_TRUE(pane->alerts.isEmpty()) << "the message waits for the last slice";
    // An import asked for meanwhile follows the running one.
    pane->importFiles({one});
    // Two signals, one for each file; the first alone would not prove that the queued import ran.
    ASSERT_TRUE(runUntil([&] { return finished.size() == 2; }, 30.0));
    EXPECT_FALSE(pane->isImporting());
    EXPECT_EQ(list()->count_cs(), count + 1);
    ASSERT_EQ(pane->alerts.size(), 2);
    EXPECT_TRUE(pane->alerts[0].contains(QStringLiteral("%1 entries were added.").arg(count))) << pane->alerts[0].toStdString();
    EXPECT_TRUE(pane->alerts[1].contains(QStringLiteral("1 entry was added."))) << pane->alerts[1].toStdString();
    // Taken before the undos, which change what the list holds.
    const QStringList sliced = contents();

    // Each import is one undo step.
    pane->itemsView()->undoManager()->undo();
    // The steps come off in reverse: first the single card of the second file, then the many of
    // the first.
    EXPECT_EQ(list()->count_cs(), count);
    pane->itemsView()->undoManager()->undo();
    EXPECT_EQ(list()->count_cs(), 0);
    // The list may still hold elements of the undone imports. Their number is noted so that only
    // the last count + 1 entries, those of the run at hand, are compared.
    const auto known = list()->allElems().size();
    list()->importVCards(texts);
    const QStringList whole = contents();
    ASSERT_EQ(whole.size(), qsizetype(known) + count + 1);
    // Same contacts, same values and same order, whether they came in slices or in one call.
    EXPECT_EQ(sliced.mid(sliced.size() - count - 1), whole.mid(whole.size() - count - 1));
}

// An import past the phone's capacity ends with one message: the cards
// added and the list's true count against the capacity, not a warning from
// the middle of the import with the import's own box over it.
TEST_F(ContactsViewFixture, AnImportPastTheCapacityEndsWithOneMessageOfTheTrueCounts)
{
    // The limit is passed five cards into the second slice, with the rest of that slice and a
    // third still to come, so a warning from the middle would carry a wrong count.
    const int capacity = OrganizerSyncTableView::kImportSliceEntries + 5;
    const int count = 3 * OrganizerSyncTableView::kImportSliceEntries;
    QString cards;
    for (int i = 0; i < count; ++i)
        cards += personCard(QStringLiteral("Family%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Given"));
    const QString many = dir.path() + QStringLiteral("/many.vcf");
    contactsViewWriteFile(many, cards.toUtf8());
    list()->setMaxItemsOnDevice(capacity);
    // Set up again after the list's limit was changed; the next line makes sure the pane knows the
    // new one.
    pane->setup(nullptr, device.get(), &organizer);
    ASSERT_EQ(pane->maxDeviceItems(), capacity);

    // The other window's pane on the same list counts along while the
    // slices go in: it warns of no count half-way; its own warning (each
    // pane warns once) comes of the whole count, once.
    RecordingContactsView other;
    other.awakeFromNib();
    other.setup(nullptr, device.get(), &organizer);
    other.activate();

    QSignalSpy finished(pane, &OrganizerSyncTableView::importFinished);
    pane->importFiles({many});
    QStringList halfWay;
    ASSERT_TRUE(runUntil(
        [&] {
            // The condition does work at each poll: it has the other pane count again, as its
            // window would between slices. The alerts are noted only as long as the import has not
            // finished.
            other.reloadData();
            if (finished.isEmpty())
                halfWay = other.alerts;
            return finished.size() == 1;
        },
        30.0));
    EXPECT_TRUE(halfWay.isEmpty()) << halfWay.join(QStringLiteral(" / ")).toStdString();
    // Asked twice on purpose: the first count past the limit may warn, the second must stay
    // silent.
    other.reloadData();
    other.reloadData();
    ASSERT_EQ(other.alerts.size(), 1) << other.alerts.join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(other.alerts.first().contains(QStringLiteral("The list holds %1 items").arg(count)))
        << other.alerts.first().toStdString();
    ASSERT_EQ(pane->alerts.size(), 1) << pane->alerts.join(QStringLiteral(" / ")).toStdString();
    // The import's result and the capacity warning must share this one message, so both texts are
    // looked for in it.
    const QString told = pane->alerts.first();
    EXPECT_TRUE(told.contains(QStringLiteral("%1 entries were added.").arg(count))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("The list holds %1 items, but the phone takes at most %2.")
                                  .arg(count)
                                  .arg(capacity)))
        << told.toStdString();

    // Warned once: the footer's next count past the capacity says nothing.
    pane->reloadData();
    EXPECT_EQ(pane->alerts.size(), 1);
    // Back under the capacity and past it again: warned again, as before.
    pane->itemsView()->undoManager()->undo();
    ASSERT_EQ(list()->count_cs(), 0);
    pane->reloadData();
    // The bound is inclusive: from 0 to capacity makes capacity + 1 contacts, the smallest number
    // past the limit.
    for (int i = 0; i <= capacity; ++i)
        add(personCard(QStringLiteral("More%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Given")));
    pane->reloadData();
    // One message from the import and one new warning, although each add had the pane read the
    // list again.
    ASSERT_EQ(pane->alerts.size(), 2);
    EXPECT_TRUE(pane->alerts.last().contains(QStringLiteral("Capacity problem")));
}

// A pane that leaves the screen, or whose window closes or program quits
// (the window asks its centers' panes to finish their work), takes in the
// rest of a running import and the imports queued after it before it goes:
// the files may be gone by then.
TEST_F(ContactsViewFixture, APaneThatGoesAwayTakesInTheRestOfItsImportsFirst)
{
    // Each way is a name for the failure message and the call that makes the pane leave. Both must
    // give the same result, so they share the checks below.
    const std::pair<const char*, std::function<void(OrganizerSyncTableView&)>> ways[] = {
        {"deactivated", [](OrganizerSyncTableView& view) { view.deactivate(); }},
        {"window closes or program quits", [](OrganizerSyncTableView& view) { view.finishPendingWork(); }},
    };
    const int count = 2 * OrganizerSyncTableView::kImportSliceEntries + 7;
    QString cards;
    for (int i = 0; i < count; ++i)
        cards += personCard(QStringLiteral("Family%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Given"));
    const QString many = dir.path() + QStringLiteral("/many.vcf");
    contactsViewWriteFile(many, cards.toUtf8());
    const QString one = dir.path() + QStringLiteral("/one.vcf");
    contactsViewWriteFile(one, personCard(QStringLiteral("Zed"), QStringLiteral("Last")).toUtf8());
    for (const auto& [way, leave] : ways) {
        SCOPED_TRACE(way);
        // A new phone for each way: the list starts empty, and the pane deleted at the end of the
        // last round is replaced.
        openPhone(QString::fromLatin1(MFDevice::kUSBSerial));
        QSignalSpy finished(pane, &OrganizerSyncTableView::importFinished);
        pane->importFiles({many});
        pane->importFiles({one});
        ASSERT_TRUE(pane->isImporting());
        // Shows that there is work left to lose: one slice is in, the rest and the whole second
        // file are outstanding.
        ASSERT_EQ(list()->count_cs(), OrganizerSyncTableView::kImportSliceEntries);
        leave(*pane);
        EXPECT_FALSE(pane->isImporting());
        // Read without running the event loop, so both imports must have ended inside the call
        // itself.
        EXPECT_EQ(finished.size(), 2);
        EXPECT_TRUE(pane->alerts.isEmpty()) << "no message from a pane that goes";
        // Deleted while the phone stays open, as a closing window does. The pointer is cleared so
        // that closePhone does not delete it again.
        delete pane;
        pane = nullptr;
        // Lets a slice that was still queued for the old pane run, if there is one. It would crash
        // or add cards twice, which the counts below would show.
        QCoreApplication::processEvents();
        QStringList names;
        for (const auto& elem : list()->allElems())
            if (!elem->isDeleted())
                names << elem->description().section(QLatin1Char('\r'), 0, 0);
        EXPECT_EQ(names.size(), count + 1);
        // A set drops duplicates, so an equal size means that no name came in twice.
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), count + 1) << "each card once";
        EXPECT_EQ(names.filter(QStringLiteral("Zed")).size(), 1) << names.join(QLatin1Char(',')).toStdString();
    }
}

// Has a second vCard reader judge the exported file, so that writer and reader of the program
// cannot share a mistake unseen.
TEST_F(ContactsViewFixture, ExportIsReadBackByVobject)
{
    add(personCard(QStringLiteral("Lee"), QStringLiteral("Ann")));
    // The non-ASCII name tests the encoding, the photo tests the difference between the two kinds
    // of export.
    add(personCard(QStringLiteral("Ström"), QStringLiteral("Åsa"),
             QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=PNG:%1\r\n\r\n").arg(pngBase64(8))));
    EXPECT_EQ(pane->defaultExportFileName(), QStringLiteral("VCards from Anna's KU990.vcf"));
    QString offered;
    // Stands in for the save dialog. It keeps the suggested path and answers with a name without
    // suffix; the pane is expected to add .vcf, as the path checked below has it.
    pane->setSavePanelHook([&](const QString& suggested) -> QString {
        offered = suggested;
        return dir.path() + QStringLiteral("/export");
    });
    pane->exportWithPictures();
    EXPECT_EQ(offered, QDir::homePath() + QStringLiteral("/VCards from Anna's KU990.vcf"));
    const QString path = dir.path() + QStringLiteral("/export.vcf");
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_TRUE(contactsViewFileText(path).contains("PHOTO"));
    // The second argument leaves pictures out, and the same contacts must then give a file without
    // a PHOTO property.
    ASSERT_TRUE(pane->writeExport(dir.path() + QStringLiteral("/plain.vcf"), false));
    EXPECT_FALSE(contactsViewFileText(dir.path() + QStringLiteral("/plain.vcf")).contains("PHOTO"));

    QProcess python;
    // The script prints the last names sorted and joined by commas, so the order of the cards in
    // the file does not matter.
    python.start(testing_support::systemPython(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, vobject\n"
                                 "names = sorted(str(c.n.value.family) for c in "
                                 "vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()))\n"
                                 "print(','.join(names))\n"),
                  path});
    // Limits how long a hanging interpreter can hold up the run.
    ASSERT_TRUE(python.waitForFinished(testing_support::kHangGuardMs));
    // A machine without the module skips the test; a nonzero exit for another reason still fails
    // below.
    if (python.exitCode() != 0 && python.readAllStandardError().contains("No module named 'vobject'"))
        GTEST_SKIP() << "python3-vobject is not installed";
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("Lee,Ström"));
}

TEST_F(ContactsViewFixture, StoreDropOntoAnEngineKeptListBeepsAndAddsNothing)
{
    // The flag is read when a phone is opened, and SetUp has already opened one without it, so the
    // phone is opened again.
    engineKept = true;
    openPhone(QString::fromLatin1(MFDevice::kUSBSerial));
    ASSERT_TRUE(list()->isSyncEngineList());
    const int before = list()->count_cs();
    QMimeData drop;
    drop.setData(contactsviewtransfer::kPeopleUIDsMime, "some-uid\n");
    // Validation goes by the kind of data and still offers a copy; the refusal comes on the drop
    // itself, as a beep and a false result.
    EXPECT_EQ(pane->validateDrop(*pane->itemsView(), drop, -1, Qt::CopyAction), Qt::CopyAction);
    EXPECT_FALSE(pane->acceptDrop(*pane->itemsView(), drop, -1, Qt::CopyAction));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(list()->count_cs(), before);
}

// The drop only notes the files and returns, so that the program the files come from is not held
// while they are read.
TEST_F(ContactsViewFixture, FileDropImportsAfterTheDrop)
{
    const QString file = dir.path() + QStringLiteral("/one.vcf");
    contactsViewWriteFile(file, personCard(QStringLiteral("Lee"), QStringLiteral("Ann")).toUtf8());
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(file)});
    EXPECT_EQ(pane->validateDrop(*pane->itemsView(), drop, -1, Qt::CopyAction), Qt::CopyAction);
    EXPECT_TRUE(pane->acceptDrop(*pane->itemsView(), drop, -1, Qt::CopyAction));
    // Checked before the event loop runs again: the list must still be empty at this point.
    EXPECT_EQ(list()->count_cs(), 0);   // not inside the drop
    ASSERT_TRUE(runUntil([&] { return list()->count_cs() == 1; }, 2.0));
    QMimeData nothing;
    nothing.setText(QStringLiteral("words"));
    // Plain words are refused in validation already, so the pointer shows no drop.
    EXPECT_EQ(pane->validateDrop(*pane->itemsView(), nothing, -1, Qt::CopyAction), Qt::IgnoreAction);
}

// Each button's action is followed to the request that reaches the data manager; no job is run, so
// a change of the list comes from the pane itself.
TEST_F(ContactsViewFixture, UpdateRequestsAndHistoryDevice)
{
    add(personCard(QStringLiteral("Lee"), QStringLiteral("Ann")));
    pane->update(nullptr);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.back().type, 0);
    EXPECT_EQ(requests.back().priority, 1);
    EXPECT_FALSE(requests.back().slow);
    // Both reloads ask for the slow kind. The minimal one leaves the contacts in place, while
    // reloadFromDevice clears the list first, hence 1 contact and then 0.
    pane->reloadFromDeviceMinimal();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests.back().slow);
    EXPECT_EQ(list()->count_cs(), 1);   // nothing cleared
    pane->reloadFromDevice(nullptr);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests.back().slow);
    EXPECT_EQ(list()->count_cs(), 0);
    // The footer must follow the clearing at once, without waiting for an answer from the phone.
    EXPECT_TRUE(organizer.footer.startsWith(QStringLiteral("0 contacts"))) << organizer.footer.toStdString();

    EXPECT_EQ(pane->itemsView()->draggingSourceOperationMask(), Qt::CopyAction | Qt::MoveAction);
    EXPECT_TRUE(pane->itemsView()->acceptDrops());

    openPhone(QString::fromLatin1(MFDevice::kHistory));
    // Drops the three requests made so far, so that the check below sees only what the history
    // phone causes.
    requests.clear();
    pane->update(nullptr);
    EXPECT_TRUE(requests.empty());
    // A refused update has to be heard: a beep in place of a request.
    EXPECT_GE(beeps, 1);
    EXPECT_TRUE(pane->updateButton()->isHidden());
    EXPECT_TRUE(pane->refreshButton()->isHidden());
    // A history phone's contacts leave only as copies, and nothing drops in.
    EXPECT_EQ(pane->itemsView()->draggingSourceOperationMask(), Qt::DropActions(Qt::CopyAction));
    EXPECT_FALSE(pane->itemsView()->acceptDrops());
}

// Goes through real key events, so shortcuts and focus are tested along with the actions.
TEST_F(ContactsViewFixture, KeyboardDeletesUndoesRedoesAndUpdates)
{
    add(personCard(QStringLiteral("Lee"), QStringLiteral("Ann")));
    add(personCard(QStringLiteral("Moe"), QStringLiteral("Bo")));
    pane->show();
    pane->activateWindow();
    // Keys and shortcuts depend on an active window and a focused table; without this wait the
    // first key could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane));
    QVElemTableView* items = pane->itemsView();
    items->setFocus();
    select({rowOf(QStringLiteral("Bo Moe"))});
    // Delete, undo and redo are each checked by whether the contact has a row: rowOf gives -1 when
    // it is gone.
    QTest::keyClick(items, Qt::Key_Delete);
    EXPECT_LT(rowOf(QStringLiteral("Bo Moe")), 0);
    QTest::keyClick(items, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_GE(rowOf(QStringLiteral("Bo Moe")), 0);
    QTest::keyClick(items, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_LT(rowOf(QStringLiteral("Bo Moe")), 0);
    QTest::keyClick(items, Qt::Key_U, Qt::ControlModifier);
    // Exactly one request, so the shortcut does not fire twice and the keys before it asked for
    // nothing.
    EXPECT_EQ(requests.size(), 1u);
    QTest::keyClick(items, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(pane->searchField()->hasFocus());
}

TEST_F(ContactsViewFixture, CardFollowsListChanges)
{
    add(personCard(QStringLiteral("Lee"), QStringLiteral("Ann")));
    add(personCard(QStringLiteral("Moe"), QStringLiteral("Bo")));
    select({rowOf(QStringLiteral("Bo Moe"))});
    const QString shown = pane->curUUID();
    ASSERT_FALSE(shown.isEmpty());
    // "ALL" stands in the place of a single identifier. The shown contact still exists, so the
    // card must keep it.
    platform::NotificationCenter::defaultCenter().post(OrganizerContactsView::kContactInvalidated, device.get(),
                                                       {{QStringLiteral("UUID"), QStringLiteral("ALL")}});
    EXPECT_EQ(pane->curUUID(), shown);
    // Taken out of the list directly, without an update of the pane, so the notification alone has
    // to make the card let go of it.
    list()->removeObject(list()->objectForUUID(shown));
    platform::NotificationCenter::defaultCenter().post(OrganizerContactsView::kContactInvalidated, device.get(),
                                                       {{QStringLiteral("UUID"), shown}});
    EXPECT_TRUE(pane->curUUID().isEmpty());
    EXPECT_TRUE(pane->cardShowsEmptyImage());
}

// The main window and the phone window show one phone's list: a search in
// either narrows only its own rows, and no row of the other ever shows
// anything but a contact.
TEST_F(ContactsViewFixture, TwoPanesOnOneListEachSearchOnlyTheirOwnRows)
{
    // The digits make the searches exact at first: "Given3" matches one of the six contacts.
    for (int i = 0; i < 6; ++i)
        add(personCard(QStringLiteral("Family%1").arg(i), QStringLiteral("Given%1").arg(i)));
    RecordingContactsView other;
    other.resize(900, 600);
    other.awakeFromNib();
    other.setup(nullptr, device.get(), &organizer);
    other.activate();
    // The other pane was created after the contacts were added and reads the list here for the
    // first time.
    other.updateContent();
    ASSERT_EQ(other.itemsView()->numberOfRows(), 6);
    // Asks the table for its own row count and each title by row, as painting does, so a row
    // number that belongs to the other pane's search would show.
    const auto titles = [](RecordingContactsView& view) {
        QStringList names;
        for (int row = 0; row < view.itemsView()->numberOfRows(); ++row)
            names << view.objectValueForTableColumn(*view.itemsView(), OrganizerContactsView::kTitleColumn, row)
                         .toString();
        return names;
    };

    pane->searchField()->setText(QStringLiteral("Given3"));
    EXPECT_EQ(titles(*pane), QStringList{QStringLiteral("Given3 Family3")});
    // The list's change reaches the other pane, whose search is empty.
    other.updateContent();
    EXPECT_TRUE(other.searchField()->text().isEmpty());
    // Six rows, although the first pane has narrowed its own to one.
    const QStringList all = titles(other);
    EXPECT_EQ(all.size(), 6) << all.join(QLatin1Char('|')).toStdString();
    for (const QString& title : all)
        EXPECT_TRUE(title.startsWith(QStringLiteral("Given"))) << title.toStdString();

    other.searchField()->setText(QStringLiteral("Given1"));
    EXPECT_EQ(titles(other), QStringList{QStringLiteral("Given1 Family1")});
    pane->updateContent();
    EXPECT_EQ(titles(*pane), QStringList{QStringLiteral("Given3 Family3")}) << "each keeps its own search";

    // A new contact that matches shows in the pane that searches for it only.
    add(personCard(QStringLiteral("Family30"), QStringLiteral("Given30")));
    other.updateContent();
    EXPECT_EQ(titles(*pane), (QStringList{QStringLiteral("Given3 Family3"), QStringLiteral("Given30 Family30")}));
    EXPECT_EQ(titles(other), QStringList{QStringLiteral("Given1 Family1")});
    other.searchField()->clear();
    // Without a search the pane shows the six contacts and the new one.
    EXPECT_EQ(titles(other).size(), 7);
}

// The button under the card names the address book it opens; with no
// address book program installed a click says so and names the folder the
// phone's contacts are kept in: the desktop folder's contacts/.
TEST_F(ContactsViewFixture, TheCardsAddressBookButtonIsNamedAndSaysWhenNoProgramIsFound)
{
    QPushButton* button = pane->appButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Address Book"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->accessibleName().isEmpty());
    EXPECT_EQ(button->toolTip(), button->accessibleName());

    {
        // PATH is narrowed to the test's own folder for the click only, so the result does not
        // depend on the programs installed on the machine.
        const testing_support::ScopedEnvironmentVariable noPrograms("PATH", dir.path());
        button->click();
    }
    ASSERT_EQ(pane->alerts.size(), 1);
    const QString alert = pane->alerts.first();
    EXPECT_TRUE(alert.contains(QStringLiteral("No address book program was found"))) << alert.toStdString();
    EXPECT_TRUE(alert.contains(QStringLiteral("such as khard"))) << alert.toStdString();
    // Built from the store's default root, so the message must name the folder the store uses and
    // not a fixed text.
    const QString contacts = QDir(desktopstore::DesktopStore::defaultRootPath()).filePath(QStringLiteral("contacts"));
    // The blank after %1 makes sure the path ends there; a longer path with the same beginning
    // would not match.
    EXPECT_TRUE(alert.contains(QStringLiteral("folder %1 ").arg(QDir::toNativeSeparators(contacts))))
        << alert.toStdString();
}

TEST_F(ContactsViewFixture, OrganizerCenterShowsThePaneWithItsFooter)
{
    closePhone();
    openPhone(QString::fromLatin1(MFDevice::kUSBSerial));
    // Goes into the list without add, since the center brings a pane of its own that has to pick
    // the contact up when it is set up.
    list()->addVXDataItem(QString(), personCard(QStringLiteral("Lee"), QStringLiteral("Ann")), QString());
    OrganizerContactsViewCenter center;
    center.setup(nullptr, device.get());
    center.activate();
    EXPECT_TRUE(center.isActiveView(center.contactsView()));
    EXPECT_EQ(center.contactsView()->syncElemsList(), list());
    const QString footer = center.footer()->text();
    // "1 contacts" also begins with "1 contact", so the plural has to be excluded separately.
    EXPECT_TRUE(footer.startsWith(QStringLiteral("1 contact")) && !footer.startsWith(QStringLiteral("1 contacts")))
        << footer.toStdString();
}

TEST_F(ContactsViewFixture, TheCardKeepsItsNumbersAfterADialFromANumbersMenu)
{
    // Cards of the same rows, as a phone's contacts mostly are: the table
    // shows each in the same value cells.
    add(personCard(QStringLiteral("Lee"), QStringLiteral("Ann"), QStringLiteral("TEL;HOME:+493055501\r\n")));
    add(personCard(QStringLiteral("Moe"), QStringLiteral("Bo"), QStringLiteral("TEL;HOME:+493055502\r\n")));
    add(personCard(QStringLiteral("Poe"), QStringLiteral("Cy"), QStringLiteral("TEL;HOME:+493055503\r\n")));
    pane->show();
    pane->activateWindow();
    QApplication::setActiveWindow(pane);
    ContactTableView* details = pane->contactAddItemsView();
    // Each value row of the card: its label and the number its cell shows,
    // legible (dark) on the table's light ground.
    auto shownValues = [&] {
        // Gives the cells time to take on the new contact and to finish a change of colour before
        // they are read.
        testing_support::runFor(0.5);
        QStringList values;
        QAbstractItemModel* m = details->model();
        for (int row = 0; row < m->rowCount(); ++row) {
            ContactsButtonCell* cell = details->cellForRow(row);
            // The text alone is not enough: a cell may hold the number and yet be hidden, have no
            // size or be drawn too light. Below half lightness it counts as readable.
            const bool seen = cell && cell->isVisibleTo(details) && !cell->geometry().isEmpty()
                && cell->titleColor().lightnessF() < 0.5;
            // Gives lines such as "label=+493055501", or "label=(none)" for a value the user could
            // not see, so a failure tells which row is at fault.
            values << m->index(row, ContactTableView::kFieldColumn).data().toString() + QLatin1Char('=')
                          + (seen ? cell->text() : QStringLiteral("(none)"));
        }
        return values;
    };
    // What each card shows before the dial is the measure for everything after it.
    QMap<QString, QStringList> before;
    for (const char* name : {"Ann Lee", "Bo Moe", "Cy Poe"}) {
        select({rowOf(QLatin1String(name))});
        before[QLatin1String(name)] = shownValues();
        EXPECT_TRUE(before[QLatin1String(name)].join(QLatin1Char(' ')).contains(QStringLiteral("+49")))
            << before[QLatin1String(name)].join(QLatin1Char(' ')).toStdString();
    }

    // Dial Number from the first number's menu, then Hang Up.
    select({rowOf(QStringLiteral("Ann Lee"))});
    // The first row of the phone kind; indexOf gives -1 if the card has none.
    int phoneRow = pane->typesArray().indexOf(QVVCardElem::kPhoneCode);
    ASSERT_GE(phoneRow, 0);
    ContactsButtonCell* cell = details->cellForRow(phoneRow);
    ASSERT_TRUE(cell && cell->menu());
    ASSERT_TRUE(cell->isTracking());
    // The pointer comes onto the number and lights it; its menu then takes
    // the pointer, and the cell hears of no leaving.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), cell->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(cell, &enter);
    testing_support::runFor(0.5);
    ASSERT_TRUE(cell->isInTrack());
    // The signal is sent by hand, so the menu gets ready for showing without a popup that would
    // wait for the user. The actions are looked up after it.
    Q_EMIT cell->menu()->aboutToShow();
    QAction* dial = nullptr;
    // Found by object name, as the visible text depends on the language.
    for (QAction* action : cell->menu()->actions())
        if (action->objectName() == QStringLiteral("dialNumber"))
            dial = action;
    ASSERT_TRUE(dial && dial->isEnabled());
    dial->trigger();
    DialingDialog* dialog = pane->dialingDialog();
    ASSERT_TRUE(dialog && dialog->isSheetOpen());
    dialog->hangUpButton()->click();
    ASSERT_FALSE(dialog->isSheetOpen());
    // The card still shows the number just dialled, with no other contact chosen.
    EXPECT_EQ(shownValues(), before[QStringLiteral("Ann Lee")]) << "right after Hang Up";

    // Ann comes last, so her card is also filled again after the cells have shown two others.
    for (const char* name : {"Bo Moe", "Cy Poe", "Ann Lee"}) {
        select({rowOf(QLatin1String(name))});
        EXPECT_EQ(shownValues(), before[QLatin1String(name)]) << name;
    }
}

TEST_F(ContactsViewFixture, ThePanesMessagesOpenOverTheWindowThePaneIsIn)
{
    // The main window shows the phone's contacts; the phone has its own window.
    DeviceWindowController phoneWindow;
    QWidget main;
    main.setWindowTitle(QStringLiteral("Marvesto LG"));
    // The window owns the pane as its parent from here on. The end of the test takes it back,
    // since the fixture deletes the pane too.
    pane->setParent(&main);
    // The pane knows the phone's window but sits in another one, which is the case where a message
    // could open over the wrong window.
    pane->setup(&phoneWindow, device.get(), &organizer);
    main.show();
    phoneWindow.showWindow();
    // The qualified call passes by the recording override, so a real message box is built.
    pane->OrganizerTableView::displayErrorText(1, QString(), QStringLiteral("20 entries were added."));
    auto* box = main.findChild<QMessageBox*>(QStringLiteral("paneMessage"));
    ASSERT_NE(box, nullptr) << "the message belongs to the main window";
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->parentWidget(), &main);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("20 entries were added."));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    // The box must grow with its text; a single line must not give a box of a fixed large height.
    EXPECT_LT(box->sizeHint().height(), 200) << "a message box of its text's size";
    EXPECT_FALSE(phoneWindow.alertSheet() && phoneWindow.alertSheet()->isVisible()) << "nothing over the phone's window";
    platform::gui::saveGrab(box, QStringLiteral("contacts-import-result"));
    box->button(QMessageBox::Ok)->click();

    // A heading with a second line: both lines show file names as they are.
    const QString named = QStringLiteral("<b>Ann</b>.vcf could not be read.");
    pane->OrganizerTableView::displayErrorText(2, QStringLiteral("<i>Import</i>"), named);
    QList<QMessageBox*> boxes = main.findChildren<QMessageBox*>(QStringLiteral("paneMessage"));
    ASSERT_FALSE(boxes.isEmpty());
    // The earlier box may still be a child of the window after its OK, so the newest is taken.
    QMessageBox* second = boxes.last();
    EXPECT_EQ(second->informativeText(), named);
    for (QLabel* label : second->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    second->button(QMessageBox::Ok)->click();

    // A long message stays within a window narrower than the box the base
    // would make (the main window is 440 points wide, the base's box 500).
    main.setFixedWidth(360);
    pane->OrganizerTableView::displayErrorText(
        1, QString(),
        QStringLiteral("3000 entries were added.\nThe list holds 3012 items, but the phone takes at most 1000. "
                       "Items past that will not reach the phone."));
    QMessageBox* wide = nullptr;
    // Searched by text, since boxes closed before may still be among the children.
    for (QMessageBox* each : main.findChildren<QMessageBox*>(QStringLiteral("paneMessage")))
        if (each->text().startsWith(QStringLiteral("3000 entries")))
            wide = each;
    ASSERT_NE(wide, nullptr);
    ASSERT_TRUE(wide->isVisible());
    // Width and both edges are checked, as a box that is narrow enough could still hang over one
    // side.
    EXPECT_LE(wide->width(), main.width());
    EXPECT_GE(wide->x(), main.x());
    EXPECT_LE(wide->x() + wide->width(), main.x() + main.width());
    EXPECT_GE(wide->height(), wide->sizeHint().height() / 2) << "its lines wrapped, none cut off";
    wide->button(QMessageBox::Ok)->click();

    // The capacity warning is a sheet as every other: it holds its window
    // until OK.
    pane->OrganizerTableView::displayErrorText(1, QStringLiteral("Capacity problem"),
                                               QStringLiteral("The list holds 1012 items."));
    QMessageBox* capacity = nullptr;
    for (QMessageBox* each : main.findChildren<QMessageBox*>(QStringLiteral("paneMessage")))
        if (each->text() == QStringLiteral("Capacity problem"))
            capacity = each;
    ASSERT_NE(capacity, nullptr);
    EXPECT_EQ(capacity->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(capacity->isVisible());
    capacity->button(QMessageBox::Ok)->click();

    // Detached before the two local windows end: the pane must no longer point to phoneWindow, and
    // main must not delete it as its child.
    pane->setup(nullptr, device.get(), &organizer);
    pane->setParent(nullptr);
}

TEST_F(ContactsViewFixture, TheDiallingSheetOpensOverTheWindowThePaneIsIn)
{
    // The phone's contacts in the main window, then in the phone's own window.
    DeviceWindowController phoneWindow;
    QWidget main;
    main.setWindowTitle(QStringLiteral("Marvesto LG"));
    // Both windows are open at the same time, so the sheet has a wrong one to choose.
    phoneWindow.showWindow();
    main.show();
    // The cast gives both entries one type, which a braced list in a range-based for needs. The
    // same pane moves from one window to the other.
    for (QWidget* in : {&main, static_cast<QWidget*>(phoneWindow.window())}) {
        SCOPED_TRACE(in->windowTitle().toStdString());
        pane->setParent(in);
        pane->setup(&phoneWindow, device.get(), &organizer);
        DialingDialog* dialog = pane->dialingDialog();
        ASSERT_NE(dialog, nullptr);
        // Accepts the dial job without passing it on, so the sheet behaves as in a call although
        // there is no phone to dial.
        dialog->setJobPoster([](const std::shared_ptr<QVAction>&) { return true; });
        ASSERT_TRUE(dialog->doDialNumber(pane->windowController(), QStringLiteral("5550100")));
        testing_support::runFor(0.1);
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_NE(dialog->parentWidget(), nullptr);
        // Compared by top-level window, as the sheet's parent may be a widget inside it.
        EXPECT_EQ(dialog->parentWidget()->window(), in) << "over the window the user dialled from";
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        // Hanging up ends the call the phone never took; a second press closes.
        dialog->hangUpButton()->click();
        dialog->hangUpButton()->click();
        EXPECT_FALSE(dialog->isSheetOpen());
        // Done in each round, so that the next parent starts from a detached pane and neither
        // window owns it at the end.
        pane->setup(nullptr, device.get(), &organizer);
        pane->setParent(nullptr);
    }
}
