/*
 * Builds CoAP datagrams field by field for tests and reads bytes back through libcoap, so that
 * both sides of the stack can be checked against an independent parser. CoapDatagram gathers
 * header fields, options and payload. path and option only append options, and encode sorts them
 * by number and then hands everything to the shared encoder. decodeWithLibcoap fills a Decoded
 * whose parsed flag stays false, and whose other fields keep their defaults, when allocation or
 * parsing fails.
 */
#include "CoapWire.h"

#include "support/CoapEncoding.h"

#include <algorithm>

#include <coap3/coap.h>

namespace StackTest
{

CoapDatagram& CoapDatagram::path(const std::vector<std::string>& aSegments)
{
    for (const std::string& segment : aSegments)
    {
        option(kUriPath, segment);
    }
    return *this;
}

CoapDatagram& CoapDatagram::option(uint16_t aNumber, const std::string& aValue)
{
    options.emplace_back(aNumber, aValue);
    return *this;
}

std::vector<uint8_t> CoapDatagram::encode() const
{
    auto sorted = options;
    // The sort is stable so that options of one number keep their call order; {"ca", "te"} must
    // not come out as te/ca. The sort works on a copy, so encode stays const.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return PellworthTest::encodeCoap(type, code, messageId, token, sorted, payload);
}

CoapDatagram request(uint8_t aType, uint8_t aCode, const std::vector<std::string>& aPath,
                     uint16_t aMessageId, std::vector<uint8_t> aToken)
{
    CoapDatagram datagram;
    datagram.type = aType;
    datagram.code = aCode;
    datagram.messageId = aMessageId;
    datagram.token = std::move(aToken);
    // Each segment becomes one Uri-Path option, and an empty vector adds none.
    datagram.path(aPath);
    return datagram;
}

Decoded decodeWithLibcoap(const std::vector<uint8_t>& aBytes)
{
    Decoded decoded;
    // The type and code given here are replaced by whatever coap_pdu_parse reads from the bytes.
    coap_pdu_t* pdu = coap_pdu_init(COAP_MESSAGE_CON, COAP_EMPTY_CODE, 0, 0);
    if (pdu == nullptr)
    {
        return decoded;
    }
    // libcoap returns nonzero on success.
    if (coap_pdu_parse(COAP_PROTO_UDP, aBytes.data(), aBytes.size(), pdu) != 0)
    {
        decoded.parsed = true;
        decoded.type = coap_pdu_get_type(pdu);
        decoded.code = coap_pdu_get_code(pdu);
        decoded.messageId = coap_pdu_get_mid(pdu);
        const coap_bin_const_t token = coap_pdu_get_token(pdu);
        decoded.token.assign(token.s, token.s + token.length);
        size_t length = 0;
        const uint8_t* data = nullptr;
        if (coap_get_data(pdu, &length, &data) != 0)
        {
            decoded.payload.assign(data, data + length);
        }
        coap_opt_iterator_t iterator;
        coap_option_iterator_init(pdu, &iterator, COAP_OPT_ALL);
        // iterator.number holds the absolute option number, with the deltas already summed, in
        // wire order.
        while (const coap_opt_t* option = coap_option_next(&iterator))
        {
            const uint8_t* value = coap_opt_value(option);
            decoded.options.emplace_back(
                iterator.number, std::vector<uint8_t>(value, value + coap_opt_length(option)));
        }
    }
    // Reached on both paths; everything was copied out before this point, so nothing in decoded
    // points into the freed pdu.
    coap_delete_pdu(pdu);
    return decoded;
}

} // namespace StackTest
