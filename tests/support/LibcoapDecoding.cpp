/*
 * Decodes a raw datagram with libcoap as a CoAP message over UDP. It copies the type, code,
 * message id, token, payload and options (option number with raw value, in message order) into a
 * LibcoapDecoded. When parsing fails, the defaults stay and parsed is false.
 */
#include "LibcoapDecoding.h"

#include <coap3/coap.h>

namespace PellworthTest
{

LibcoapDecoded decodeWithLibcoap(const std::vector<uint8_t>& bytes)
{
    LibcoapDecoded decoded;
    // An empty PDU for coap_pdu_parse to fill; its type and code are overwritten by the parse.
    coap_pdu_t* pdu = coap_pdu_init(COAP_MESSAGE_CON, COAP_EMPTY_CODE, 0, 0);
    if (pdu == nullptr)
        return decoded;
    // coap_pdu_parse returns nonzero on success.
    if (coap_pdu_parse(COAP_PROTO_UDP, bytes.data(), bytes.size(), pdu) != 0)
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
            decoded.payload.assign(data, data + length);
        coap_opt_iterator_t iterator;
        coap_option_iterator_init(pdu, &iterator, COAP_OPT_ALL);
        while (const coap_opt_t* option = coap_option_next(&iterator))
        {
            const uint8_t* value = coap_opt_value(option);
            decoded.options.emplace_back(
                iterator.number, std::vector<uint8_t>(value, value + coap_opt_length(option)));
        }
    }
    // Freed on both paths; everything kept has already been copied out.
    coap_delete_pdu(pdu);
    return decoded;
}

} // namespace PellworthTest
