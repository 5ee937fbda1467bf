#ifndef STATE_PATHS_H_
#define STATE_PATHS_H_

#include <string>

// Paths of the per-node files, named by NODE_ID, in "/usr/local/etc/" or in
// the directory that PELLWORTH_STATE_DIR names.
std::string settingsFilePath();
std::string eui64FilePath();

#endif
