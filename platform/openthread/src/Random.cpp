/*
 * Wraps an mbed TLS CTR-DRBG that draws entropy from otPlatRandomGetTrue. Seeding happens on
 * demand: fill seeds first whenever the last seed failed or release cleared it. init drops any old
 * state and seeds afresh.
 */
#include "Random.hpp"

#include <openthread/platform/random.h>

namespace ot::host
{

namespace
{

const unsigned char kPersonalisation[] = "ot-host random";

// This is the DRBG's entropy callback. The platform call takes 16-bit lengths, so a request for
// 70000 bytes is split into 65535 and then 4465. Any platform failure is reported as the DRBG's
// entropy-source error.
int trueRandom(void*, unsigned char* aOutput, size_t aLength)
{
    while (aLength > 0)
    {
        const uint16_t chunk = aLength > UINT16_MAX ? UINT16_MAX : uint16_t(aLength);
        if (otPlatRandomGetTrue(aOutput, chunk) != OT_ERROR_NONE)
        {
            return MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
        }
        aOutput += chunk;
        aLength -= chunk;
    }
    return 0;
}

} // namespace

Random::Random()
{
    mbedtls_ctr_drbg_init(&mDrbg);
}

Random::~Random()
{
    mbedtls_ctr_drbg_free(&mDrbg);
}

void Random::init()
{
    release();
    seed();
}

void Random::release()
{
    mbedtls_ctr_drbg_free(&mDrbg);
    // Re-initialising after the free leaves the context ready for another seed.
    mbedtls_ctr_drbg_init(&mDrbg);
    mSeeded = false;
}

otError Random::seed()
{
    if (mSeeded)
    {
        return OT_ERROR_NONE;
    }
    if (mbedtls_ctr_drbg_seed(&mDrbg, trueRandom, nullptr, kPersonalisation,
                              sizeof(kPersonalisation) - 1) != 0)
    {
        // A failed seed leaves the context to be freed before the next try.
        release();
        return OT_ERROR_FAILED;
    }
    mSeeded = true;
    return OT_ERROR_NONE;
}

otError Random::fill(uint8_t* aOutput, size_t aLength)
{
    if (seed() != OT_ERROR_NONE)
    {
        return OT_ERROR_FAILED;
    }
    return mbedtls_ctr_drbg_random(&mDrbg, aOutput, aLength) == 0 ? OT_ERROR_NONE : OT_ERROR_FAILED;
}

uint16_t Random::nextU16()
{
    uint8_t bytes[2] = {0, 0};
    // fill's result is not checked; if it fails, the bytes keep their zero start and the result is
    // 0.
    fill(bytes, sizeof(bytes));
    // Bytes 0x12 and 0x34 give 0x1234.
    return uint16_t((bytes[0] << 8) | bytes[1]);
}

} // namespace ot::host
