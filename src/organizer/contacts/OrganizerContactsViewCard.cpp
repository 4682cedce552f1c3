/*
 * Turns the selected row into the card: picture, name, job title, department and a table of
 * values. showContact drives it: it sets the labels, has createCardInfo fill the parallel lists of
 * labels, values and type codes, then has fillDetailTable copy them into the model. The type code
 * at a row's index later decides whether its cell can be selected, enabled or given a menu. From
 * that menu, the cell's text goes to the dialling dialog, a delayed SMS request or a mailto link.
 */
#include "organizer/contacts/OrganizerContactsView.h"

#include "organizer/contacts/ContactTableView.h"
#include "organizer/contacts/ContactsButtonCell.h"
#include "organizer/contacts/DialingDialog.h"

#include "device/MFDeviceInfo.h"
#include "foundation/LaunchApplication.h"
#include "phone/MFDevice.h"
#include "syncmodel/QVVCardElem.h"

#include <QStandardItemModel>

namespace {

const QString kCardNumberKey = QStringLiteral("Number");
const QString kCardMailTo = QStringLiteral("mailto:%1");

} // namespace

// ---- The card

QVVCardElem* OrganizerContactsView::contactAtRow(int row) const
{
    // Null when the row holds no element or one of another kind, so callers test the result. The
    // raw pointer does not keep the element alive.
    return dynamic_cast<QVVCardElem*>(elemAtRow(row).get());
}

QString OrganizerContactsView::elemDescription(int row) const
{
    QVVCardElem* contact = contactAtRow(row);
    if (!contact)
        return kNoCardElem;
    QString name = (alternativeNames_ ? contact->fullNameLastFirst() : contact->fullName()).trimmed();
    const QString company = contact->company();
    if (name.trimmed().isEmpty() && company.isEmpty())
        return contact->entryName();
    // The carriage return separates name and company: "Ann Lee" with "Acme" gives "Ann Lee\rAcme".
    // Without a company, or when the name already contains it, the text ends in the separator,
    // which showContact trims off.
    if (!name.isEmpty())
        name += QLatin1Char('\r');
    if (!company.isEmpty() && !name.contains(company))
        name += company;
    return name;
}

void OrganizerContactsView::createCardInfo(QVVCardElem* contact)
{
    // Cleared before the null test, so a null contact leaves an empty card rather than the
    // previous contact's values.
    displayedPhoneNumbers_.clear();
    fieldArray_.clear();
    contentArray_.clear();
    typesArray_.clear();
    if (contact && contact->vxDict())
        contact->getFullDisplayDataFromVXDict(*contact->vxDict(), fieldArray_, contentArray_, false, typesArray_,
                                              true);
    for (int i = 0; i < contentArray_.size() && i < typesArray_.size(); ++i)
        if (typesArray_.at(i) == QVVCardElem::kPhoneCode)
            displayedPhoneNumbers_ << contentArray_.at(i);
}

void OrganizerContactsView::addContentLine(const QString& text, quint32 type)
{
    // Pads missing labels so that the new value and its empty label share an index: with 2 labels
    // and 4 values, two empty labels go in first and both lists end at 5. The table shows the line
    // only after fillDetailTable runs.
    while (fieldArray_.size() < contentArray_.size())
        fieldArray_ << QString();
    fieldArray_ << QString();
    contentArray_ << text;
    typesArray_ << type;
}

void OrganizerContactsView::showCardImage(const QImage& image, bool empty)
{
    cardImage_ = image;
    cardShowsEmpty_ = empty;
    // Scaling keeps the proportions, so a 128 by 64 picture shows as 64 by 32, while cardImage_
    // keeps the size it was given.
    contactImageView_->setPixmap(QPixmap::fromImage(
        image.scaled(kCardPhotoSize, kCardPhotoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void OrganizerContactsView::showContact(int row)
{
    if (row < 0) {
        curUUID_.clear();
        contactTitleView_->clear();
        contactDepartmentView_->clear();
        contactNameView_->clear();
        showCardImage(emptyImage_, true);
        createCardInfo(nullptr);
    } else {
        QVVCardElem* contact = contactAtRow(row);
        // Leaves the card and curUUID_ as they were.
        if (!contact)
            return;
        curUUID_ = contact->elemUUID();
        contactNameView_->setText(elemDescription(row).replace(QLatin1Char('\r'), QLatin1Char('\n')).trimmed());
        const QImage photo = contact->imageWithSize(QSize(kCardPhotoSize, kCardPhotoSize));
        if (photo.isNull())
            showCardImage(emptyImage_, true);
        else
            showCardImage(photo, false);
        createCardInfo(contact);
        contactTitleView_->setText(contact->getJobTitle());
        contactDepartmentView_->setText(contact->getDepartment());
    }
    // Empty lines take no room from the name beside a small card's picture.
    for (QLabel* line : {contactNameView_, contactTitleView_, contactDepartmentView_})
        line->setVisible(!line->text().isEmpty());
    fillDetailTable();
}

void OrganizerContactsView::fillDetailTable()
{
    detailModel_->removeRows(0, detailModel_->rowCount());
    for (int row = 0; row < contentArray_.size(); ++row) {
        // value() yields an empty label where the label list is shorter than the value list.
        QList<QStandardItem*> cells{new QStandardItem(fieldArray_.value(row)),
                                    new QStandardItem(contentArray_.at(row)), new QStandardItem};
        if (row < typesArray_.size() && typesArray_.at(row) != 0)
            cells.at(2)->setData(QVariant::fromValue(typesArray_.at(row)), Qt::DisplayRole);
        for (QStandardItem* cell : cells)
            cell->setEditable(false);
        // The model takes ownership of the items, and removeRows deletes them on the next fill.
        detailModel_->appendRow(cells);
    }
    contactAddItemsView_->reloadData();
}

bool OrganizerContactsView::isDetailRowSelectable(int row) const
{
    // Values of a history device can't be selected, whatever their type.
    if (isHistoryDevice() || row < 0 || row >= typesArray_.size())
        return false;
    const quint32 type = typesArray_.at(row);
    return type == QVVCardElem::kPhoneCode || type == QVVCardElem::kMailCode;
}

void OrganizerContactsView::configureValueCell(ContactsButtonCell* cell, int row)
{
    if (!cell)
        return;
    const quint32 type = row < typesArray_.size() ? typesArray_.at(row) : 0;
    cell->setText(contentArray_.value(row));
    cell->setCellType(type);
    const bool active = type == QVVCardElem::kPhoneCode || type == QVVCardElem::kMailCode;
    if (!active) {
        cell->setEnabled(false);
        cell->setFocusPolicy(Qt::NoFocus);
        return;
    }
    cell->setEnabled(!isHistoryDevice());
    cell->setFocusPolicy(isHistoryDevice() ? Qt::NoFocus : Qt::StrongFocus);
    // Configuring a cell again keeps its menu, so the aboutToShow connection is made just once per
    // menu.
    if (!cell->menu()) {
        // The cell's copy of the menu triggers the pane's own actions with
        // the cell as their data.
        cell->setMenu(sendContext_);
        if (QMenu* menu = cell->menu())
            connect(menu, &QMenu::aboutToShow, this, [this, menu] {
                // Checked at each opening, because the cell's type and the device's SMS ability
                // can change after the menu is set.
                for (QAction* action : menu->actions())
                    action->setEnabled(validateSendAction(action));
            });
    }
}

bool OrganizerContactsView::validateSendAction(const QAction* action) const
{
    ContactsButtonCell* cell = action ? ContactsButtonCell::representedCell(action) : nullptr;
    if (!cell)
        return false;
    const QString name = action->objectName();
    if (name == QStringLiteral("dialNumber"))
        return cell->cellType() == QVVCardElem::kPhoneCode;
    if (name == QStringLiteral("sendSMS")) {
        MFDevice* device = getMFDevice();
        return cell->cellType() == QVVCardElem::kPhoneCode && device && device->devInfo()
            && device->devInfo()->canSendSMS();
    }
    if (name == QStringLiteral("sendEMail"))
        return cell->cellType() == QVVCardElem::kMailCode;
    return true;
}

void OrganizerContactsView::dialNumber(ContactsButtonCell* cell)
{
    if (cell)
        dialingDialog_->doDialNumber(windowController(), cell->text());
}

void OrganizerContactsView::sendSMS(ContactsButtonCell* cell)
{
    if (!cell)
        return;
    // The number is copied now, so later changes to the cell don't affect the waiting request.
    // Another request before the timer fires replaces it.
    pendingSMS_ = {{kCardNumberKey, cell->text()}};
    smsTimer_.start(kSMSDelay);
}

void OrganizerContactsView::sendEMail(ContactsButtonCell* cell)
{
    if (cell)
        LaunchQVURL(kCardMailTo.arg(cell->text()));
}
