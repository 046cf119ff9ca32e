#pragma once

#include "config/ini_file.h"

#include <QString>

// What the deployment, not the program, supplies: the default robots-database
// address and password, the ERP and file-server sections, the code page of
// report files and the update keys. Read from deployment.ini beside the
// executable; a missing file means no values. Nothing secret is compiled in.
class TDeployment
{
public:
    explicit TDeployment(const QString &iniPath);

    // deployment.ini in the folder of the running executable.
    static QString DefaultPath();

    QString DefaultDbAddress() const;
    // Decoded from Base64; empty when the deployment gives none.
    QString DefaultDbPassword() const;
    // Code page of report and CSV files on POSIX (default CP936).
    QString AnsiCodepage() const;
    // Any key of any section, for the sections that config.ini may lack
    // (erp_db_server, file_db_server, update).
    QString Value(const QString &section, const QString &key, const QString &def = {}) const;

private:
    TIniFile FIni;
};
