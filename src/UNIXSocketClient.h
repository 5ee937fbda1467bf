#pragma once

#include <string>

namespace Pellworth
{

// Hands one text to the gateway software: connect, one send, close.
class UNIXSocketClient
{
public:
    UNIXSocketClient() {}
    ~UNIXSocketClient() {}

    static bool sendToUNIXSocket(const std::string& text);
};

} // namespace Pellworth
