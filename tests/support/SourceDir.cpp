/*
 * Returns the source directory that the build compiles in.
 */
#include "TestSupport.h"

namespace zorvi::test {

std::string SourceDir() { return ZORVI_SOURCE_DIR; }

}  // namespace zorvi::test
