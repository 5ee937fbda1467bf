#include "Eui64.h"

#include "AtomicFile.h"
#include "PlatformLog.h"
#include "StatePaths.h"
#include "TrueRandom.h"

#include <mbedtls/ctr_drbg.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace
{

int kernelEntropy(void* aContext, unsigned char* aOutput, size_t aLength)
{
    (void)aContext;
    return fillTrueRandom(aOutput, aLength) ? 0 : MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
}

bool drawEui64(uint8_t aEui64[kEui64Length])
{
    static const unsigned char kPersonalisation[] = "pellworth host radio EUI-64";
    mbedtls_ctr_drbg_context drbg;
    mbedtls_ctr_drbg_init(&drbg);
    bool drawn = mbedtls_ctr_drbg_seed(&drbg, kernelEntropy, nullptr, kPersonalisation,
                                       sizeof(kPersonalisation) - 1) == 0 &&
                 mbedtls_ctr_drbg_random(&drbg, aEui64, kEui64Length) == 0;
    mbedtls_ctr_drbg_free(&drbg);
    if (drawn)
    {
        // A drawn identity is locally administered and unicast.
        aEui64[0] = static_cast<uint8_t>((aEui64[0] | 0x02) & ~0x01);
    }
    return drawn;
}

} // namespace

bool loadOrCreateEui64(uint8_t aEui64[kEui64Length])
{
    const std::string path = eui64FilePath();
    std::vector<uint8_t> file;
    std::string problem;
    const StateFileRead read = readStateFile(path, kStateFileLimit, file, problem);
    if (read == StateFileRead::Read && file.size() == kEui64Length)
    {
        std::memcpy(aEui64, file.data(), kEui64Length);
        return true;
    }
    if (read == StateFileRead::Read)
        platformLog("EUI-64 file %s is not ours; drawing a new EUI-64", path.c_str());
    else if (read == StateFileRead::Unusable)
        platformLog("EUI-64 file %s is %s; drawing a new EUI-64", path.c_str(), problem.c_str());
    else if (read == StateFileRead::Unreadable)
        platformLog("cannot read EUI-64 %s: %s; using a new EUI-64 for this run", path.c_str(),
                    problem.c_str());

    if (!drawEui64(aEui64))
    {
        platformLog("cannot draw an EUI-64");
        return false;
    }
    // A file that failed to read may hold the identity yet and is left alone.
    // What can never be read as ours (a link, a FIFO, a device, a file too
    // large) is replaced: the rename replaces the entry, not what it leads to.
    if (read == StateFileRead::Unreadable)
        return true;
    if (int writeError =
            writeFileAtomically(path, std::vector<uint8_t>(aEui64, aEui64 + kEui64Length)))
        platformLog("cannot store EUI-64 %s: %s", path.c_str(), std::strerror(writeError));
    return true;
}
