/*
 * Compares a request's Uri-Path options with a slash-separated path by walking both in step,
 * without building a joined copy.
 */
#include "UriPath.hpp"

#include <cstring>

namespace ot::host::coap
{

bool uriPathMatches(const coap_pdu_t* aRequest, const char* aPath)
{
    if (aPath == nullptr)
    {
        return false;
    }
    const size_t pathLength = std::strlen(aPath);
    coap_opt_iterator_t options;
    if (coap_option_iterator_init(aRequest, &options, COAP_OPT_ALL) == nullptr)
    {
        return false;
    }

    // Walk the path alongside the segments instead of joining them.
    size_t at = 0;
    bool first = true;
    while (const coap_opt_t* option = coap_option_next(&options))
    {
        if (options.number != COAP_OPTION_URI_PATH)
        {
            continue;
        }
        // Before each segment after the first, the path must have a '/' here; "ca/di" against
        // segments "ca" and "di" consumes 2 bytes, the slash, then 2 more, ending at 5.
        if (!first)
        {
            if (at >= pathLength || aPath[at] != '/')
            {
                return false;
            }
            ++at;
        }
        first = false;
        const size_t length = coap_opt_length(option);
        // The length is tested first, so pathLength - at cannot underflow and memcmp never reads
        // past the path.
        if (length > pathLength - at ||
            std::memcmp(aPath + at, coap_opt_value(option), length) != 0)
        {
            return false;
        }
        at += length;
    }
    // Leftover path fails: "ca/di" against the single segment "ca" stops at 2 of 5.
    return at == pathLength;
}

} // namespace ot::host::coap
