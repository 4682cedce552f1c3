/*
 * Keeps one shared set of openers, created empty on first use.
 */
#include "organizer/sms/SMSComposeMakers.h"

namespace smscompose {

Makers& makers()
{
    static Makers shared;
    return shared;
}

} // namespace smscompose
