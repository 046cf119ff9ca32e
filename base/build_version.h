#pragma once

#include <QString>

// The stamp of this build ("yyyy-mm-dd hh:nn:ss", UTC): shown in the window
// caption and compared, as plain text, with published builds by the
// self-update. Set when the project is configured (see base/CMakeLists.txt).
QString BuildVersion();
