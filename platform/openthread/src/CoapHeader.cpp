/*
 * Reads and writes the four-byte CoAP header and the token behind it in place, through the
 * message's head(). type, code, messageId and tokenLength first check that a whole header is there
 * and give a zero value otherwise. The setters rewrite bytes of a header that init has already
 * written, so init comes first.
 */
#include "CoapHeader.hpp"

namespace ot::host::coap
{

namespace
{

bool hasHeader(const Message& aMessage)
{
    return aMessage.length() >= kHeaderLength;
}

} // namespace

// Truncating and resetting the offset lets a reused message start over. The last two header bytes,
// the message id, start at zero.
void init(Message& aMessage, otCoapType aType, otCoapCode aCode)
{
    aMessage.truncate(0);
    aMessage.setOffset(0);
    const uint8_t header[kHeaderLength] = {uint8_t(kVersion1 | (aType & kTypeMask)), uint8_t(aCode),
                                           0, 0};
    // The first buffer always has room for a header.
    aMessage.append(header, sizeof(header));
}

otCoapType type(const Message& aMessage)
{
    return hasHeader(aMessage) ? otCoapType(aMessage.head()[0] & kTypeMask)
                               : OT_COAP_TYPE_CONFIRMABLE;
}

otCoapCode code(const Message& aMessage)
{
    return hasHeader(aMessage) ? otCoapCode(aMessage.head()[1]) : OT_COAP_CODE_EMPTY;
}

uint16_t messageId(const Message& aMessage)
{
    if (!hasHeader(aMessage))
    {
        return 0;
    }
    // The id is big-endian: bytes 0x12 0x34 give 0x1234.
    return uint16_t((aMessage.head()[2] << 8) | aMessage.head()[3]);
}

uint8_t tokenLength(const Message& aMessage)
{
    // Example: a first byte of 0x52 gives token length 2, and through kTypeMask type 0x10
    // (non-confirmable).
    return hasHeader(aMessage) ? uint8_t(aMessage.head()[0] & kTokenLengthMask) : 0;
}

const uint8_t* token(const Message& aMessage)
{
    return aMessage.head() + kHeaderLength;
}

void setMessageId(Message& aMessage, uint16_t aMessageId)
{
    const uint8_t id[2] = {uint8_t(aMessageId >> 8), uint8_t(aMessageId)};
    aMessage.write(2, id, sizeof(id));
}

otError setToken(Message& aMessage, const uint8_t* aToken, uint8_t aTokenLength)
{
    // A length of 0 with a null token is accepted and clears the token.
    if (aTokenLength > OT_COAP_MAX_TOKEN_LENGTH || (aTokenLength > 0 && aToken == nullptr))
    {
        return OT_ERROR_INVALID_ARGS;
    }
    // Only a message holding exactly its header and current token may change, so no options or
    // payload behind the token are overwritten or left stale.
    if (!hasHeader(aMessage) || aMessage.length() != kHeaderLength + tokenLength(aMessage))
    {
        return OT_ERROR_INVALID_STATE;
    }
    aMessage.truncate(kHeaderLength);
    // Header and token fit the first buffer.
    aMessage.append(aToken, aTokenLength);
    // Only bits 3-0 of the first byte take the new length. Version and type stay.
    aMessage.head()[0] = uint8_t((aMessage.head()[0] & ~kTokenLengthMask) | aTokenLength);
    return OT_ERROR_NONE;
}

otError appendPayloadMarker(Message& aMessage)
{
    if (!hasHeader(aMessage))
    {
        return OT_ERROR_INVALID_STATE;
    }
    return aMessage.append(&kPayloadMarker, 1);
}

} // namespace ot::host::coap
