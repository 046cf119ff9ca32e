/*
 * Tells, from the ZDZ_PACKAGED macro fixed at compile time, whether this is a package-manager
 * build.
 */
#include "base/packaged_build.h"

bool PackagedBuild()
{
#ifdef ZDZ_PACKAGED
    return true;
#else
    return false;
#endif
}
