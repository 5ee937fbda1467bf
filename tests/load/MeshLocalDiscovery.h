#pragma once

#include "support/SensorSocket.h"

#include <chrono>
#include <optional>
#include <string>

namespace PellworthLoad
{

using PellworthTest::Bytes;

// Asks "ca/di" from address until a 2.05 reply with a 16-byte payload comes.
std::optional<Bytes> discoverMeshLocalEid(const std::string& address,
                                          std::chrono::milliseconds timeout);

} // namespace PellworthLoad
