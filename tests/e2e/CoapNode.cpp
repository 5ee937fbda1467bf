#include "CoapNode.h"

#include "support/ServiceProcess.h"

#include <cstdlib>
#include <stdexcept>

namespace PellworthTest
{

bool CoapExchange::received(const std::string& type, const std::string& code) const
{
    return log.find("t:" + type + " c:" + code + " ") != std::string::npos;
}

CoapExchange coapRequest(const std::vector<std::string>& arguments, const std::string& path,
                         const std::string& localAddress)
{
    // Debug level shows every PDU received; -B bounds the wait for a reply.
    ServiceProcess::Options options;
    options.arguments = {COAP_CLIENT, "-v", "7", "-B", "10"};
    if (!localAddress.empty())
        options.arguments.insert(options.arguments.end(), {"-a", localAddress});
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.arguments.push_back("coap://[::1]:5683/" + path);

    ServiceProcess client(options);
    CoapExchange exchange;
    exchange.status = client.waitForExit(seconds(30));
    client.waitForEndOfOutput(seconds(5));
    exchange.log = client.output() + client.errors();
    return exchange;
}

CoapExchange postReading(const std::string& payload, const std::string& localAddress)
{
    std::vector<std::string> arguments = {"-m", "post", "-t", "binary"};
    if (!payload.empty())
        arguments.insert(arguments.end(), {"-e", payload});
    return coapRequest(arguments, "ca/te", localAddress);
}

CoapExchange getDiscovery(const std::string& payloadFile, const std::string& localAddress)
{
    return coapRequest({"-m", "get", "-o", payloadFile}, "ca/di", localAddress);
}

void addLoopbackAddress(const std::string& address)
{
    const std::string command = "ip -6 address replace " + address + "/128 dev lo nodad";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

} // namespace PellworthTest
