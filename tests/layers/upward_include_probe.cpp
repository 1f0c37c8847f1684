// Compiled with the store's include root (tests/CMakeLists.txt). The store
// sits below the subsystems, so the build must not find this header.
#include "money/divuv_series.hpp"
