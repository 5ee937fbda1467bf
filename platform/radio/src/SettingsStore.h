#ifndef SETTINGS_STORE_H_
#define SETTINGS_STORE_H_

#include <cstdint>

#include <openthread/error.h>

// The stack's settings, kept in memory and in the node's settings file. Used
// from the worker (through the stack) and from the recovery thread, so every
// operation takes the store's own lock.

// (Re)reads the node's file; a missing file is an empty store, a file that is
// not ours is refused with one line on standard error and also gives an empty store.
void settingsStoreLoad();

// Replaces the key's value and writes the file before it returns.
otError settingsStoreSet(uint16_t aKey, const uint8_t* aValue, uint16_t aLength);

#endif
