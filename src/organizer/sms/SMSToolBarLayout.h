#pragma once

#include "widgets/ToolBarLayout.h"

// The ordered items of the compose window's toolbar, as the user arranged
// them: the four buttons ("SMS_Send", "SMS_Adresses", "SMS_FontPanel",
// "SMS_SaveAsDraft"), each at most once, and any number of separators, fixed
// spaces and flexible spaces (see ToolBarLayout).
class SMSToolBarLayout : public ToolBarLayout {
public:
    static QString sendItem() { return QStringLiteral("SMS_Send"); }
    static QString adressesItem() { return QStringLiteral("SMS_Adresses"); }
    static QString fontPanelItem() { return QStringLiteral("SMS_FontPanel"); }
    static QString saveAsDraftItem() { return QStringLiteral("SMS_SaveAsDraft"); }
    static QString separatorItem() { return QStringLiteral("Separator"); }
    static QString spaceItem() { return QStringLiteral("Space"); }
    static QString flexibleSpaceItem() { return QStringLiteral("FlexibleSpace"); }

    // The compose toolbar's items; the buttons are always enabled.
    static const ToolBarItemSet& itemSet();
    // Send, addresses, fonts, a space, save as draft.
    static QStringList defaultItems() { return itemSet().defaultItems; }
    // The three spacing items first, then the four buttons.
    static QStringList allowedItems() { return itemSet().allowedItems; }
    // The four buttons in their default order.
    static QStringList buttonItems() { return itemSet().buttonItems(); }
    static bool isAllowed(const QString& identifier) { return itemSet().isAllowed(identifier); }
    static bool isSpacing(const QString& identifier) { return itemSet().isSpacing(identifier); }
    // The name the user sees: a button's label ("<identifier>_Lbl"), or the
    // spacing item's name.
    static QString label(const QString& identifier) { return itemSet().label(identifier); }

    // The default set.
    SMSToolBarLayout() : ToolBarLayout(itemSet()) { }
    explicit SMSToolBarLayout(const QStringList& items) : ToolBarLayout(itemSet(), items) { }
    // A layout of the compose toolbar's item set.
    SMSToolBarLayout(const ToolBarLayout& layout) : ToolBarLayout(layout) { }

    static SMSToolBarLayout fromStored(const QVariant& stored) { return ToolBarLayout::fromStored(itemSet(), stored); }
};
