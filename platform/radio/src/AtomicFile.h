#ifndef ATOMIC_FILE_H_
#define ATOMIC_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

// Replaces the file at aPath as a whole, mode 0600: a temporary file in the
// same directory is written and synced, renamed over the old one, and the
// directory synced. A crash at any moment leaves the old or the new content.
// Returns 0 or the errno of the step that failed.
int writeFileAtomically(const std::string& aPath, const std::vector<uint8_t>& aContent);

// Reads the whole file. Returns 0, ENOENT when there is none, or another errno.
int readWholeFile(const std::string& aPath, std::vector<uint8_t>& aContent);

#endif
