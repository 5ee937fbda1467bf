#ifndef OT_HOST_URI_PATH_HPP_
#define OT_HOST_URI_PATH_HPP_

#include <coap3/coap.h>

namespace ot::host::coap
{

// Whether the request's Uri-Path options, joined with "/" in message order,
// are byte for byte aPath. Other options are ignored.
bool uriPathMatches(const coap_pdu_t* aRequest, const char* aPath);

} // namespace ot::host::coap

#endif
