#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// What a customisable toolbar offers: its default items in order, the items
// the user may add (the palette's order), the three spacing items (each may
// appear any number of times, every other item at most once) and the name
// the user sees of each item that is not spacing.
struct ToolBarItemSet {
    // Names the toolbar in log lines ("SMS toolbar").
    QString name;
    QStringList defaultItems;
    QStringList allowedItems;
    QString separatorItem;
    QString spaceItem;
    QString flexibleSpaceItem;
    std::function<QString(const QString& identifier)> itemLabel;
    // The items are enabled whenever they are shown (their views follow the
    // window's state themselves); else they keep the state they were given.
    bool itemsAlwaysEnabled = false;
    // Width of a fixed space, in pixels.
    int spaceWidth = 24;

    bool isAllowed(const QString& identifier) const { return allowedItems.contains(identifier); }
    bool isSpacing(const QString& identifier) const
    {
        return identifier == separatorItem || identifier == spaceItem || identifier == flexibleSpaceItem;
    }
    // The name the user sees: the item's label, or the spacing item's name
    // ("Separator", "Space", "Flexible Space").
    QString label(const QString& identifier) const;
    // The allowed items that are not spacing: those of the default set in its
    // order, then the others.
    QStringList buttonItems() const;
};

// The ordered items of a toolbar as the user arranged them, out of an item
// set (which outlives every layout made of it). Kept in the user defaults as
// a list of the identifiers in order; an empty list is a toolbar with no
// items.
class ToolBarLayout {
public:
    // More items than a toolbar can show are not kept: a stored list is read
    // up to this many, and nothing is added past it.
    static constexpr int kMaxItems = 32;

    // The default set.
    explicit ToolBarLayout(const ToolBarItemSet& set);
    // Keeps the allowed identifiers of items in order, dropping the others
    // (and a second copy of an item that is not spacing).
    ToolBarLayout(const ToolBarItemSet& set, const QStringList& items);

    // Reads a stored value. Nothing stored, or a value that is not a list,
    // gives the default set; entries that are not strings, unknown
    // identifiers and second copies of an item are dropped with a log line.
    // An empty list stays empty (the user removed every item), but a list
    // none of whose entries is usable gives the default set.
    static ToolBarLayout fromStored(const ToolBarItemSet& set, const QVariant& stored);
    // The value to store: the identifiers in order.
    QVariant toStored() const;

    const ToolBarItemSet& itemSet() const { return *set_; }
    const QStringList& items() const { return items_; }
    int count() const { return int(items_.size()); }
    bool contains(const QString& identifier) const { return items_.contains(identifier); }
    bool isDefault() const { return items_ == set_->defaultItems; }

    // Whether identifier may be added: an allowed item, one that is not
    // spacing only when it is not there yet, and nothing once kMaxItems are
    // there.
    bool canAdd(const QString& identifier) const;
    // Inserts identifier before index (clamped to the ends). Answers false,
    // changing nothing, when it may not be added.
    bool insert(const QString& identifier, int index);
    bool append(const QString& identifier) { return insert(identifier, count()); }
    bool removeAt(int index);
    // Removes every copy of identifier; answers whether there was one.
    bool remove(const QString& identifier);
    // Moves the item at from so that it ends up at index to. Answers false
    // when either index is out of range or nothing moves.
    bool move(int from, int to);
    // Adds identifier where the default set has it: after the nearest item
    // that comes before it there (past the spacing that follows that item
    // when the default set has spacing between them), else before the nearest
    // item that comes after it, else at its default index. Answers false
    // when it may not be added.
    bool show(const QString& identifier);
    void reset() { items_ = set_->defaultItems; }

    friend bool operator==(const ToolBarLayout& a, const ToolBarLayout& b)
    {
        return a.set_ == b.set_ && a.items_ == b.items_;
    }

private:
    bool spacingBetween(int a, int b) const;

    const ToolBarItemSet* set_;
    QStringList items_;
};
