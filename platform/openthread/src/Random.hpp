#ifndef OT_HOST_RANDOM_HPP_
#define OT_HOST_RANDOM_HPP_

#include <cstddef>
#include <cstdint>

#include <mbedtls/ctr_drbg.h>

#include <openthread/error.h>

namespace ot::host
{

// The stack's random numbers: mbed TLS's CTR-DRBG, seeded from the platform's
// true random source.
class Random
{
public:
    Random();
    ~Random();
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;

    // Seeds afresh; a failed seed is tried again at the next fill.
    void init();
    void release();

    otError fill(uint8_t* aOutput, size_t aLength);
    uint16_t nextU16();

private:
    otError seed();

    mbedtls_ctr_drbg_context mDrbg;
    bool mSeeded = false;
};

} // namespace ot::host

#endif
