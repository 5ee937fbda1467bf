/*
 * Sends a non-confirmable GET for ca/di to one address every 500 ms until a 2.05 reply with a
 * 16-byte payload matches the latest request's message ID and token, decoding replies with
 * libcoap.
 */
#include "MeshLocalDiscovery.h"

#include "support/CoapEncoding.h"
#include "support/LibcoapDecoding.h"

#include <poll.h>

namespace PellworthLoad
{

using namespace PellworthTest;

std::optional<Bytes> discoverMeshLocalEid(const std::string& address,
                                          std::chrono::milliseconds timeout)
{
    SensorSocket socket(address, 0);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint16_t messageId = 0x4000;
    // The deadline is checked only before a send, so a call can last about 500 ms past its
    // timeout.
    while (std::chrono::steady_clock::now() < deadline)
    {
        // The token's second byte follows the message ID, so a late reply to an earlier request
        // matches neither and is skipped.
        const Bytes token{0xd1, static_cast<uint8_t>(messageId)};
        socket.send(
            coapRequest(kNonConfirmable, kCodeGet, {"ca", "di"}, messageId, token).encode());
        pollfd wait{socket.fd(), POLLIN, 0};
        const auto resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < resend)
        {
            ::poll(&wait, 1, 50);
            while (std::optional<Bytes> datagram = socket.receive())
            {
                const LibcoapDecoded reply = decodeWithLibcoap(*datagram);
                if (reply.parsed && reply.code == kCodeContent && reply.messageId == messageId &&
                    reply.token == token && reply.payload.size() == 16)
                    return reply.payload;
            }
        }
        ++messageId;
    }
    return std::nullopt;
}

} // namespace PellworthLoad
