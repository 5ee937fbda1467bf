#ifndef STATE_PATHS_H_
#define STATE_PATHS_H_

#include <cstddef>
#include <string>

// The largest state file read or written. The stack keeps two records of
// under 40 bytes; anything larger is not one of ours.
const size_t kStateFileLimit = 64 * 1024;

// Paths of the per-node files, named by NODE_ID, in "/usr/local/etc/" or in
// the directory that PELLWORTH_STATE_DIR names.
std::string settingsFilePath();
std::string eui64FilePath();

#endif
