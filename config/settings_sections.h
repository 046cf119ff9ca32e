/*
 * Names the config.ini sections as shared QString constants, so every reader uses the same
 * spelling; inline gives each one a single object across translation units.
 */
#pragma once

#include <QString>

// Section names of config.ini.
namespace SettingsSection {
inline const QString Client = QStringLiteral("client");
inline const QString Upload = QStringLiteral("upload");
inline const QString Options = QStringLiteral("options");
inline const QString Transfer = QStringLiteral("transfer");
inline const QString DbServer = QStringLiteral("db_server");
inline const QString ErpServer = QStringLiteral("erp_db_server");
inline const QString FileServer = QStringLiteral("file_db_server");
} // namespace SettingsSection
