// The radio platform's re-execution after a fatal radio error: the new image
// carries none of the descriptors that the old one opened.
#include "E2eExpectations.h"
#include "ProcessDescriptors.h"
#include "ReExecutionHold.h"
#include "ServiceDirectory.h"
#include "StalledGateway.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <unistd.h>

namespace PellworthTest
{
namespace
{

const char* const kFaultAfterOneFrame = "PELLWORTH_RADIO_FAULT_AFTER=1";

// With the standard descriptors only, and started in the given directory
// (empty: ours) by the given argument vector.
std::unique_ptr<ServiceProcess> startService(const std::vector<std::string>& arguments,
                                             const std::string& directory = "")
{
    ServiceProcess::Options options;
    options.arguments = arguments;
    options.environment = {kFaultAfterOneFrame};
    options.beforeExec = [directory]
    {
        closeDescriptorsAboveStandard();
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            ::_exit(126);
    };
    return std::make_unique<ServiceProcess>(options);
}

// Waits for the second start in one output: the new image's.
bool waitForNewImage(ServiceProcess& service, size_t firstStarted)
{
    const size_t banner = service.waitForOutput(kBanner + "\n", seconds(20), firstStarted);
    return banner != std::string::npos &&
           service.waitForOutput(" Initialisation complete.\n", seconds(20), banner) !=
               std::string::npos;
}

void stop(ServiceProcess& service)
{
    waitUntilAwaitingSignal(service.pid());
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitForExit(seconds(40)), 0) << service.output() << service.errors();
}

// The fault comes while a reading's connect to the gateway blocks: the
// re-execution is held at its exec call until then.
TEST(ReExecution, AGatewayConnectionOpenAtTheFaultDoesNotReachTheNewImage)
{
    StalledGateway gateway;
    ServiceDirectory directory;
    auto service = startService({directory.program(), "51"});
    const size_t started = service->waitForOutput(" Initialisation complete.\n");
    ASSERT_NE(started, std::string::npos) << service->output() << service->errors();
    const std::vector<Descriptor> idle = descriptorsAboveStandard(service->pid());

    ReExecutionHold reExecution(service->pid());
    // The one frame the radio delivers before its fault.
    sendDiscoveryDatagram();
    ASSERT_TRUE(reExecution.waitForExecCall()) << service->output() << service->errors();
    sendReadingDatagram();
    ASSERT_TRUE(waitForBlockedConnect(service->pid())) << service->output();

    size_t gatewayConnections = 0;
    for (const Descriptor& descriptor : descriptorsAboveStandard(service->pid()))
    {
        gatewayConnections += isUnixSocket(service->pid(), descriptor) ? 1 : 0;
        EXPECT_TRUE(descriptor.closeOnExec) << descriptor.number << " " << descriptor.target;
    }
    EXPECT_EQ(gatewayConnections, 1u);

    reExecution.release();
    ASSERT_TRUE(waitForNewImage(*service, started)) << service->output() << service->errors();
    const std::vector<Descriptor> renewed = descriptorsAboveStandard(service->pid());
    for (const Descriptor& descriptor : renewed)
        EXPECT_FALSE(isUnixSocket(service->pid(), descriptor))
            << descriptor.number << " " << descriptor.target;
    // Only what a start of its own opens.
    EXPECT_EQ(descriptorKinds(renewed), descriptorKinds(idle));
    stop(*service);
}

} // namespace
} // namespace PellworthTest
