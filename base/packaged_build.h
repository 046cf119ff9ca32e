#pragma once

// True in a build made for a distribution package (configured with
// -DZDZ_PACKAGED=ON): the package manager installs and upgrades it, so the
// client never replaces itself.
bool PackagedBuild();
