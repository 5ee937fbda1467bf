/*
 * Fills buffers from getrandom, which may return fewer bytes than asked, so the loop repeats until
 * the buffer is full, retrying after signal interruptions and failing on any other error.
 */
#include "TrueRandom.h"

#include <openthread/platform/random.h>

#include <cerrno>
#include <sys/random.h>

bool fillTrueRandom(uint8_t* aOutput, size_t aLength)
{
    size_t done = 0;
    while (done < aLength)
    {
        ssize_t got = getrandom(aOutput + done, aLength - done, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

extern "C" otError otPlatRandomGetTrue(uint8_t* aOutput, uint16_t aOutputLength)
{
    // A zero length never calls getrandom and succeeds.
    if (aOutput == nullptr && aOutputLength != 0)
        return OT_ERROR_INVALID_ARGS;
    return fillTrueRandom(aOutput, aOutputLength) ? OT_ERROR_NONE : OT_ERROR_FAILED;
}
