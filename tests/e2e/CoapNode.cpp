/*
 * Builds coap-client-notls command lines for the sensor node's side of the end-to-end tests and
 * reads the client's log back into a CoapExchange. It also checks or prints reply payloads, and
 * sendDatagram skips the client to put raw bytes on the service's port.
 */
#include "CoapNode.h"

#include "support/ChildProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace PellworthTest
{

bool CoapExchange::received(const std::string& type, const std::string& code) const
{
    // Matches the client's log of a received PDU; the trailing space keeps a shorter code from
    // matching a longer one, so ("ACK", "2.0") does not match "t:ACK c:2.03 ".
    return log.find("t:" + type + " c:" + code + " ") != std::string::npos;
}

CoapExchange coapClientExchange(const std::vector<std::string>& arguments, const std::string& path,
                                const std::string& localAddress)
{
    // Debug level shows every PDU received; -B bounds the wait for a reply.
    std::vector<std::string> command = {COAP_CLIENT, "-v", "7", "-B", "10"};
    if (!localAddress.empty())
        command.insert(command.end(), {"-a", localAddress});
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The URI goes last, after every option.
    command.push_back("coap://[::1]:5683/" + path);

    const ProgramResult client = runProgram(command);
    CoapExchange exchange;
    exchange.status = client.status;
    // Output and errors are joined, not interleaved; received() only looks for a substring, so
    // their order does not matter.
    exchange.log = client.out + client.err;
    return exchange;
}

CoapExchange postReading(const std::string& payload, const std::string& localAddress)
{
    std::vector<std::string> arguments = {"-m", "post", "-t", "binary"};
    // An empty payload leaves out -e, so the POST goes without a body.
    if (!payload.empty())
        arguments.insert(arguments.end(), {"-e", payload});
    return coapClientExchange(arguments, "ca/te", localAddress);
}

CoapExchange getDiscovery(const std::string& payloadFile, const std::string& localAddress)
{
    return coapClientExchange({"-m", "get", "-o", payloadFile}, "ca/di", localAddress);
}

bool isMeshLocalEid(const std::string& payload)
{
    // Byte 0 must be 0xfd and some byte from index 1 onward nonzero, so fd followed by fifteen
    // zero bytes is refused.
    return payload.size() == 16 && static_cast<unsigned char>(payload[0]) == 0xfd &&
           payload.find_first_not_of('\0', 1) != std::string::npos;
}

std::string hexOf(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const char byte : bytes)
    {
        // High nibble first: the byte 0xfd gives "fd".
        text += kDigits[static_cast<unsigned char>(byte) >> 4];
        text += kDigits[static_cast<unsigned char>(byte) & 0xf];
    }
    return text;
}

void sendDatagram(const std::vector<uint8_t>& bytes)
{
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    struct sockaddr_in6 service = {};
    service.sin6_family = AF_INET6;
    service.sin6_port = htons(5683);
    service.sin6_addr = in6addr_loopback;
    const ssize_t sent =
        ::sendto(fd, bytes.data(), bytes.size(), 0,
                 reinterpret_cast<const struct sockaddr*>(&service), sizeof(service));
    // Saved before close, which may change errno; a short send also counts as a failure.
    const int error = errno;
    ::close(fd);
    if (sent != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("sendto: " + std::string(std::strerror(error)));
}

} // namespace PellworthTest
