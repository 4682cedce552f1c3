/*
 * Keeps a toolbar's identifiers in order and checks additions against the item set. canAdd() holds
 * the rules; insert() asks it, and append(), show() and the constructor that takes a list all end
 * in insert(), so they share its limits. fromStored() feeds saved entries through append() and
 * logs what it drops, while show() works out a position from the default order.
 */
#include "widgets/ToolBarLayout.h"

#include "widgets/WidgetsLog.h"

#include "platform/Localization.h"

#include <algorithm>

QString ToolBarItemSet::label(const QString& identifier) const
{
    if (identifier == separatorItem)
        return platform::localizedString(QStringLiteral("ToolBar_Separator"));
    if (identifier == spaceItem)
        return platform::localizedString(QStringLiteral("ToolBar_Space"));
    if (identifier == flexibleSpaceItem)
        return platform::localizedString(QStringLiteral("ToolBar_FlexibleSpace"));
    return itemLabel ? itemLabel(identifier) : identifier;
}

QStringList ToolBarItemSet::buttonItems() const
{
    QStringList buttons;
    // An identifier found in both lists is met twice; contains() keeps only its first place, the
    // one from the default set.
    for (const QString& identifier : defaultItems + allowedItems)
        if (isAllowed(identifier) && !isSpacing(identifier) && !buttons.contains(identifier))
            buttons.append(identifier);
    return buttons;
}

// The default items are copied as they stand, without the checks of canAdd(), as in reset().
ToolBarLayout::ToolBarLayout(const ToolBarItemSet& set) : set_(&set), items_(set.defaultItems)
{
}

ToolBarLayout::ToolBarLayout(const ToolBarItemSet& set, const QStringList& items) : set_(&set)
{
    for (const QString& identifier : items)
        append(identifier);
}

ToolBarLayout ToolBarLayout::fromStored(const ToolBarItemSet& set, const QVariant& stored)
{
    if (!stored.isValid())
        return ToolBarLayout(set);
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList) {
        qCWarning(lcWidgets) << "The stored" << set.name << "is not a list; the default set is used:" << stored;
        return ToolBarLayout(set);
    }
    const QVariantList entries = stored.toList();
    // The empty list selects the constructor that starts with no items; the other one would start
    // with the default set.
    ToolBarLayout layout(set, QStringList{});
    for (const QVariant& entry : entries) {
        // Counts the items kept, not the entries read, so dropped entries use up no room. As the
        // limit and isAllowed() are tested first, a failing append() below can only mean a second
        // copy.
        if (layout.count() >= kMaxItems) {
            qCWarning(lcWidgets) << "The stored" << set.name << "has more than" << kMaxItems
                                 << "items; the rest are dropped";
            break;
        }
        if (entry.typeId() != QMetaType::QString) {
            qCWarning(lcWidgets) << "The stored" << set.name
                                 << "has an entry that is not a name; it is dropped:" << entry;
            continue;
        }
        const QString identifier = entry.toString();
        if (!set.isAllowed(identifier))
            qCWarning(lcWidgets) << "The stored" << set.name << "has an unknown item; it is dropped:" << identifier;
        else if (!layout.append(identifier))
            qCWarning(lcWidgets) << "The stored" << set.name
                                 << "has an item twice; the second is dropped:" << identifier;
    }
    if (layout.items_.isEmpty() && !entries.isEmpty()) {
        qCWarning(lcWidgets) << "No item of the stored" << set.name << "is usable; the default set is used";
        return ToolBarLayout(set);
    }
    return layout;
}

QVariant ToolBarLayout::toStored() const
{
    QVariantList stored;
    for (const QString& identifier : items_)
        stored.append(identifier);
    return stored;
}

bool ToolBarLayout::canAdd(const QString& identifier) const
{
    if (count() >= kMaxItems || !set_->isAllowed(identifier))
        return false;
    return set_->isSpacing(identifier) || !items_.contains(identifier);
}

bool ToolBarLayout::insert(const QString& identifier, int index)
{
    if (!canAdd(identifier))
        return false;
    items_.insert(std::clamp(index, 0, count()), identifier);
    return true;
}

bool ToolBarLayout::removeAt(int index)
{
    if (index < 0 || index >= count())
        return false;
    items_.removeAt(index);
    return true;
}

bool ToolBarLayout::remove(const QString& identifier)
{
    return items_.removeAll(identifier) > 0;
}

bool ToolBarLayout::move(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return false;
    items_.move(from, to);
    return true;
}

// Whether the default set has spacing between the items at indexes a and b.
bool ToolBarLayout::spacingBetween(int a, int b) const
{
    // Looks strictly between the two indexes, in either order, so neighbours answer false.
    const QStringList& defaults = set_->defaultItems;
    for (int i = std::min(a, b) + 1; i < std::max(a, b); ++i)
        if (set_->isSpacing(defaults.at(i)))
            return true;
    return false;
}

bool ToolBarLayout::show(const QString& identifier)
{
    if (!canAdd(identifier))
        return false;
    const QStringList& defaults = set_->defaultItems;
    const int at = int(defaults.indexOf(identifier));
    if (at < 0)
        return append(identifier);
    for (int before = at - 1; before >= 0; --before) {
        const int found = int(items_.indexOf(defaults.at(before)));
        // Spacing is no landmark, since it may appear many times and indexOf() would find just the
        // first copy. Defaults the user took out are passed over too.
        if (set_->isSpacing(defaults.at(before)) || found < 0)
            continue;
        int index = found + 1;
        // With defaults A, space, B and a toolbar of A, space, C, showing B starts at index 1 and
        // steps past the space to 2, giving A, space, B, C. Without the step B would stand
        // directly after A.
        if (spacingBetween(before, at))
            while (index < count() && set_->isSpacing(items_.at(index)))
                ++index;
        return insert(identifier, index);
    }
    // Reached only when no earlier default button is in the toolbar. It mirrors the loop above:
    // with defaults B, space, C and a toolbar of space, C, showing B steps back from index 1 to 0.
    for (int after = at + 1; after < int(defaults.size()); ++after) {
        const int found = int(items_.indexOf(defaults.at(after)));
        if (set_->isSpacing(defaults.at(after)) || found < 0)
            continue;
        int index = found;
        if (spacingBetween(at, after))
            while (index > 0 && set_->isSpacing(items_.at(index - 1)))
                --index;
        return insert(identifier, index);
    }
    // No other default button is left to go by. insert() clamps the index, so a default index of 3
    // in a toolbar of one item becomes 1.
    return insert(identifier, at);
}
