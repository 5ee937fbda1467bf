/*
 * Turns the request into one datagram: path segments become Uri-Path options and queries become
 * Uri-Query options, and both lists go with header fields, token and payload to the shared
 * encoder.
 */
#include "CoapRequest.h"

#include "support/CoapEncoding.h"

namespace PellworthTest
{

namespace
{

constexpr uint16_t kUriPath = 11;
constexpr uint16_t kUriQuery = 15;

} // namespace

std::vector<uint8_t> CoapRequest::encode() const
{
    // Path options are listed first, then query options, each in vector order.
    std::vector<std::pair<uint16_t, std::string>> options;
    for (const std::string& segment : uriPath)
        options.emplace_back(kUriPath, segment);
    for (const std::string& query : uriQuery)
        options.emplace_back(kUriQuery, query);
    return encodeCoap(type, code, messageId, token, options, payload);
}

} // namespace PellworthTest
