#include "CoapWire.h"

#include <algorithm>

#include <coap3/coap.h>

namespace StackTest
{

namespace
{

// The 4-bit field of an option's delta or length, and its extended bytes.
uint8_t nibble(uint32_t aValue, std::vector<uint8_t>& aExtended)
{
    if (aValue < 13)
    {
        return uint8_t(aValue);
    }
    if (aValue < 269)
    {
        aExtended.push_back(uint8_t(aValue - 13));
        return 13;
    }
    aExtended.push_back(uint8_t((aValue - 269) >> 8));
    aExtended.push_back(uint8_t(aValue - 269));
    return 14;
}

} // namespace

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
    std::vector<uint8_t> out;
    // Reserved up front: GCC 12 at -O3 misreads an insert into a grown vector.
    out.reserve(64 + token.size() + payload.size());
    out.push_back(uint8_t(0x40 | (type << 4) | token.size()));
    out.push_back(code);
    out.push_back(uint8_t(messageId >> 8));
    out.push_back(uint8_t(messageId));
    out.insert(out.end(), token.begin(), token.end());
    auto sorted = options;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    uint16_t previous = 0;
    for (const auto& [number, value] : sorted)
    {
        std::vector<uint8_t> extended;
        const uint8_t delta = nibble(uint32_t(number - previous), extended);
        std::vector<uint8_t> lengthExtended;
        const uint8_t length = nibble(uint32_t(value.size()), lengthExtended);
        out.push_back(uint8_t((delta << 4) | length));
        out.insert(out.end(), extended.begin(), extended.end());
        out.insert(out.end(), lengthExtended.begin(), lengthExtended.end());
        out.insert(out.end(), value.begin(), value.end());
        previous = number;
    }
    if (!payload.empty())
    {
        out.push_back(0xff);
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

CoapDatagram request(uint8_t aType, uint8_t aCode, const std::vector<std::string>& aPath,
                     uint16_t aMessageId, std::vector<uint8_t> aToken)
{
    CoapDatagram datagram;
    datagram.type = aType;
    datagram.code = aCode;
    datagram.messageId = aMessageId;
    datagram.token = std::move(aToken);
    datagram.path(aPath);
    return datagram;
}

Decoded decodeWithLibcoap(const std::vector<uint8_t>& aBytes)
{
    Decoded decoded;
    coap_pdu_t* pdu = coap_pdu_init(COAP_MESSAGE_CON, COAP_EMPTY_CODE, 0, 0);
    if (pdu == nullptr)
    {
        return decoded;
    }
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
        while (const coap_opt_t* option = coap_option_next(&iterator))
        {
            const uint8_t* value = coap_opt_value(option);
            decoded.options.emplace_back(
                iterator.number, std::vector<uint8_t>(value, value + coap_opt_length(option)));
        }
    }
    coap_delete_pdu(pdu);
    return decoded;
}

} // namespace StackTest
