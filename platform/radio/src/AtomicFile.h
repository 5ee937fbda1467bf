#ifndef ATOMIC_FILE_H_
#define ATOMIC_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Replaces the file at aPath as a whole, mode 0600: a temporary file of a
// fresh name in the same directory is written and synced, renamed over the
// old entry, and the directory synced. A crash at any moment leaves the old or
// the new content. No existing name is written through: the rename replaces a
// symbolic link, a FIFO or a device at aPath itself, never what it leads to,
// and temporaries that a killed writer left are removed first.
// Returns 0 or the errno of the step that failed.
int writeFileAtomically(const std::string& aPath, const std::vector<uint8_t>& aContent);

// What reading a state file gave.
enum class StateFileRead
{
    Read,       // the content holds the whole file
    Missing,    // nothing at the path
    Unusable,   // never one of ours: a symbolic link, not a regular file, or too large
    Unreadable, // the open or a read failed
};

// Reads a regular file of at most aLimit bytes whole. A symbolic link at aPath
// is not followed, and the open does not block on a FIFO or a device. For
// Unusable and Unreadable, aProblem says why ("a symbolic link", "not a regular
// file", "larger than N bytes", or the error's text).
StateFileRead readStateFile(const std::string& aPath, size_t aLimit, std::vector<uint8_t>& aContent,
                            std::string& aProblem);

#endif
