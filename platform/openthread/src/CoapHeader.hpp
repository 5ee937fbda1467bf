#ifndef OT_HOST_COAP_HEADER_HPP_
#define OT_HOST_COAP_HEADER_HPP_

#include <cstdint>

#include <openthread/coap.h>

#include "Message.hpp"

namespace ot::host::coap
{

// The fixed CoAP header (RFC 7252) and token at the front of a message.
constexpr uint8_t kVersion1 = 0x40;
constexpr uint8_t kVersionMask = 0xc0;
constexpr uint8_t kTypeMask = 0x30;
constexpr uint8_t kTokenLengthMask = 0x0f;
constexpr uint16_t kHeaderLength = 4;
constexpr uint8_t kPayloadMarker = 0xff;

// Empties the message and writes version 1, aType and aCode, message id 0.
void init(Message& aMessage, otCoapType aType, otCoapCode aCode);

// These read a message that holds at least a header; else they give 0.
otCoapType type(const Message& aMessage);
otCoapCode code(const Message& aMessage);
uint16_t messageId(const Message& aMessage);
uint8_t tokenLength(const Message& aMessage);
const uint8_t* token(const Message& aMessage);

void setMessageId(Message& aMessage, uint16_t aMessageId);
// Only while the message holds nothing behind the header and its token.
otError setToken(Message& aMessage, const uint8_t* aToken, uint8_t aTokenLength);
otError appendPayloadMarker(Message& aMessage);

} // namespace ot::host::coap

#endif
