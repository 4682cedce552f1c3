/*
 * Holds the one shared set of page makers, created on first use.
 */
#include "organizer/container/OrganizerPageMakers.h"

namespace organizerpages {

Makers& makers()
{
    static Makers shared;
    return shared;
}

} // namespace organizerpages
