#include "organizer/sms/SMSToolBarLayout.h"

#include "organizer/OrganizerLog.h"
#include "platform/Localization.h"

#include <algorithm>

namespace {

// Whether the default set has spacing between the items at indexes a and b.
bool defaultSpacingBetween(int a, int b)
{
    const QStringList defaults = SMSToolBarLayout::defaultItems();
    for (int i = std::min(a, b) + 1; i < std::max(a, b); ++i)
        if (SMSToolBarLayout::isSpacing(defaults.at(i)))
            return true;
    return false;
}

} // namespace

QStringList SMSToolBarLayout::defaultItems()
{
    return {sendItem(), adressesItem(), fontPanelItem(), spaceItem(), saveAsDraftItem()};
}

QStringList SMSToolBarLayout::allowedItems()
{
    return {separatorItem(),   spaceItem(),     flexibleSpaceItem(), sendItem(),
            saveAsDraftItem(), fontPanelItem(), adressesItem()};
}

QStringList SMSToolBarLayout::buttonItems()
{
    return {sendItem(), adressesItem(), fontPanelItem(), saveAsDraftItem()};
}

bool SMSToolBarLayout::isAllowed(const QString& identifier)
{
    return allowedItems().contains(identifier);
}

bool SMSToolBarLayout::isSpacing(const QString& identifier)
{
    return identifier == separatorItem() || identifier == spaceItem() || identifier == flexibleSpaceItem();
}

QString SMSToolBarLayout::label(const QString& identifier)
{
    return platform::localizedString(isSpacing(identifier) ? QStringLiteral("SMSToolBar_") + identifier
                                                           : identifier + QStringLiteral("_Lbl"));
}

SMSToolBarLayout::SMSToolBarLayout() : items_(defaultItems())
{
}

SMSToolBarLayout::SMSToolBarLayout(const QStringList& items)
{
    for (const QString& identifier : items)
        append(identifier);
}

SMSToolBarLayout SMSToolBarLayout::fromStored(const QVariant& stored)
{
    if (!stored.isValid())
        return {};
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList) {
        qCWarning(lcOrganizer) << "The stored SMS toolbar is not a list; the default set is used:" << stored;
        return {};
    }
    const QVariantList entries = stored.toList();
    SMSToolBarLayout layout(QStringList{});
    for (const QVariant& entry : entries) {
        if (layout.count() >= kMaxItems) {
            qCWarning(lcOrganizer) << "The stored SMS toolbar has more than" << kMaxItems
                                   << "items; the rest are dropped";
            break;
        }
        if (entry.typeId() != QMetaType::QString) {
            qCWarning(lcOrganizer) << "The stored SMS toolbar has an entry that is not a name; it is dropped:" << entry;
            continue;
        }
        const QString identifier = entry.toString();
        if (!isAllowed(identifier))
            qCWarning(lcOrganizer) << "The stored SMS toolbar has an unknown item; it is dropped:" << identifier;
        else if (!layout.append(identifier))
            qCWarning(lcOrganizer) << "The stored SMS toolbar has an item twice; the second is dropped:" << identifier;
    }
    if (layout.items_.isEmpty() && !entries.isEmpty()) {
        qCWarning(lcOrganizer) << "No item of the stored SMS toolbar is usable; the default set is used";
        return {};
    }
    return layout;
}

QVariant SMSToolBarLayout::toStored() const
{
    QVariantList stored;
    for (const QString& identifier : items_)
        stored.append(identifier);
    return stored;
}

bool SMSToolBarLayout::canAdd(const QString& identifier) const
{
    if (count() >= kMaxItems)
        return false;
    return isSpacing(identifier) || (isAllowed(identifier) && !items_.contains(identifier));
}

bool SMSToolBarLayout::insert(const QString& identifier, int index)
{
    if (!canAdd(identifier))
        return false;
    items_.insert(std::clamp(index, 0, count()), identifier);
    return true;
}

bool SMSToolBarLayout::removeAt(int index)
{
    if (index < 0 || index >= count())
        return false;
    items_.removeAt(index);
    return true;
}

bool SMSToolBarLayout::remove(const QString& identifier)
{
    return items_.removeAll(identifier) > 0;
}

bool SMSToolBarLayout::move(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return false;
    items_.move(from, to);
    return true;
}

bool SMSToolBarLayout::show(const QString& identifier)
{
    if (!canAdd(identifier))
        return false;
    const QStringList defaults = defaultItems();
    const int at = int(defaults.indexOf(identifier));
    if (at < 0)
        return append(identifier);
    for (int before = at - 1; before >= 0; --before) {
        const int found = int(items_.indexOf(defaults.at(before)));
        if (isSpacing(defaults.at(before)) || found < 0)
            continue;
        int index = found + 1;
        if (defaultSpacingBetween(before, at))
            while (index < count() && isSpacing(items_.at(index)))
                ++index;
        return insert(identifier, index);
    }
    for (int after = at + 1; after < int(defaults.size()); ++after) {
        const int found = int(items_.indexOf(defaults.at(after)));
        if (isSpacing(defaults.at(after)) || found < 0)
            continue;
        int index = found;
        if (defaultSpacingBetween(at, after))
            while (index > 0 && isSpacing(items_.at(index - 1)))
                --index;
        return insert(identifier, index);
    }
    return insert(identifier, at);
}
