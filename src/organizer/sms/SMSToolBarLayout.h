#pragma once

#include <QStringList>
#include <QVariant>

// The ordered items of the compose window's toolbar, as the user arranged
// them: the four buttons ("SMS_Send", "SMS_Adresses", "SMS_FontPanel",
// "SMS_SaveAsDraft"), each at most once, and any number of separators, fixed
// spaces and flexible spaces. Kept in the user defaults as a list of the
// identifiers in order; an empty list is a toolbar with no items.
class SMSToolBarLayout {
public:
    // More items than a toolbar can show are not kept: a stored list is read
    // up to this many, and nothing is added past it.
    static constexpr int kMaxItems = 32;

    static QString sendItem() { return QStringLiteral("SMS_Send"); }
    static QString adressesItem() { return QStringLiteral("SMS_Adresses"); }
    static QString fontPanelItem() { return QStringLiteral("SMS_FontPanel"); }
    static QString saveAsDraftItem() { return QStringLiteral("SMS_SaveAsDraft"); }
    static QString separatorItem() { return QStringLiteral("Separator"); }
    static QString spaceItem() { return QStringLiteral("Space"); }
    static QString flexibleSpaceItem() { return QStringLiteral("FlexibleSpace"); }

    // Send, addresses, fonts, a space, save as draft.
    static QStringList defaultItems();
    // The three spacing items first, then the four buttons.
    static QStringList allowedItems();
    // The four buttons in their default order.
    static QStringList buttonItems();
    static bool isAllowed(const QString& identifier);
    // Separator, space or flexible space: these may appear any number of times.
    static bool isSpacing(const QString& identifier);
    // The name the user sees: a button's label ("<identifier>_Lbl"), or the
    // spacing item's name ("SMSToolBar_<identifier>").
    static QString label(const QString& identifier);

    // The default set.
    SMSToolBarLayout();
    // Keeps the allowed identifiers of items in order, dropping the others
    // (and a second copy of a button).
    explicit SMSToolBarLayout(const QStringList& items);

    // Reads a stored value. Nothing stored, or a value that is not a list,
    // gives the default set; entries that are not strings, unknown
    // identifiers and second copies of a button are dropped with a log line.
    // An empty list stays empty (the user removed every item), but a list
    // none of whose entries is usable gives the default set.
    static SMSToolBarLayout fromStored(const QVariant& stored);
    // The value to store: the identifiers in order.
    QVariant toStored() const;

    const QStringList& items() const { return items_; }
    int count() const { return int(items_.size()); }
    bool contains(const QString& identifier) const { return items_.contains(identifier); }
    bool isDefault() const { return items_ == defaultItems(); }

    // Whether identifier may be added: an allowed item, a button only when it
    // is not there yet, and nothing once kMaxItems are there.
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
    // Adds identifier where the default set has it: after the nearest button
    // that comes before it there (past the spacing that follows that button
    // when the default set has spacing between them), else before the nearest
    // button that comes after it, else at its default index. Answers false
    // when it may not be added.
    bool show(const QString& identifier);
    void reset() { items_ = defaultItems(); }

    friend bool operator==(const SMSToolBarLayout& a, const SMSToolBarLayout& b) { return a.items_ == b.items_; }

private:
    QStringList items_;
};
