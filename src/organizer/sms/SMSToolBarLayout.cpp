/*
 * Holds the compose toolbar's one item set, which the layout class's static helpers read and its
 * default layout starts from.
 */
#include "organizer/sms/SMSToolBarLayout.h"

#include "platform/Localization.h"

const ToolBarItemSet& SMSToolBarLayout::itemSet()
{
    // Built on the first call and handed out by reference afterwards; labels are looked up when
    // asked for.
    static const ToolBarItemSet set{
        QStringLiteral("SMS toolbar"),
        {sendItem(), adressesItem(), fontPanelItem(), spaceItem(), saveAsDraftItem()},
        {separatorItem(), spaceItem(), flexibleSpaceItem(), sendItem(), saveAsDraftItem(), fontPanelItem(),
         adressesItem()},
        separatorItem(),
        spaceItem(),
        flexibleSpaceItem(),
        [](const QString& identifier) { return platform::localizedString(identifier + QStringLiteral("_Lbl")); },
        true,
    };
    return set;
}
