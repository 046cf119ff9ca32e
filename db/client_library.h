#pragma once

#include <QString>

// Makes sure the MySQL client is present and loaded before any connection is
// used; raises EAppError with a clear reason when it cannot be. Runs once per
// process (later calls do nothing).
void PrepareClientLibrary();

// Where the client library lives. On Windows the library carried as a
// resource is installed there on first use; elsewhere the system's MariaDB
// Connector/C is used through the QMYSQL driver and this names that driver.
QString ClientLibraryPath();
