/*
 * Gives a second reading of a reply datagram through libcoap rather than the test's own decoder.
 * It copies header fields, token, payload and an option count into a plain struct, and frees the
 * PDU whether or not parsing succeeds.
 */
#include "LibcoapReply.h"

#include <coap3/coap.h>

namespace PellworthTest
{

std::optional<LibcoapReply> parseWithLibcoap(const std::vector<uint8_t>& datagram)
{
    coap_pdu_t* pdu = coap_pdu_init(COAP_MESSAGE_CON, COAP_EMPTY_CODE, 0, datagram.size());
    if (pdu == nullptr)
        return std::nullopt;
    std::optional<LibcoapReply> result;
    // A zero return means libcoap refused the bytes, so result stays empty.
    if (coap_pdu_parse(COAP_PROTO_UDP, datagram.data(), datagram.size(), pdu) != 0)
    {
        LibcoapReply reply;
        reply.type = coap_pdu_get_type(pdu);
        reply.code = coap_pdu_get_code(pdu);
        reply.messageId = static_cast<uint16_t>(coap_pdu_get_mid(pdu));
        const coap_bin_const_t token = coap_pdu_get_token(pdu);
        reply.token.assign(token.s, token.s + token.length);
        size_t length = 0;
        const uint8_t* data = nullptr;
        // When there is no payload, the call returns zero and payload stays empty.
        if (coap_get_data(pdu, &length, &data) != 0)
            reply.payload.assign(data, data + length);
        coap_opt_iterator_t options;
        coap_option_iterator_init(pdu, &options, COAP_OPT_ALL);
        while (coap_option_next(&options) != nullptr)
            ++reply.optionCount;
        result = reply;
    }
    coap_delete_pdu(pdu);
    return result;
}

} // namespace PellworthTest
