/*
 * Test fixture that gives each main-window test its own LOCALAPPDATA, redirects XDG_CONFIG_HOME
 * into it, records messages and closes configuration dialogs. WriteConfig produces the settings
 * file the window reads. LogDir, LogPath and WriteOldLog locate the run logs and plant earlier
 * ones.
 */
#pragma once

// A main window in a temporary LOCALAPPDATA, with its settings file written
// for the test database (or a port where nothing answers).
#include "config/base64.h"
#include "config/ini_file.h"
#include "config/system_folder.h"
#include "gui/main_window.h"
#include "support/config_dialog_closer.h"
#include "support/message_recorder.h"
#include "support/temp_env.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

struct MainWindowFixture : ::testing::Test
{
    TempLocalAppData AppData;
    // Xdg is declared after AppData, so member order guarantees the temporary folder exists before
    // its path is taken.
    ScopedEnv Xdg{"XDG_CONFIG_HOME", QFile::encodeName(AppData.FilePath("xdg"))};
    MessageRecorder Messages;
    ConfigDialogCloser DialogCloser;

    void WriteConfig(int dbPort, const QString &robotName = QStringLiteral("BXT000"))
    {
        TIniFile ini(ConfigFilePath());
        ini.WriteString("client", "my_type", "包覆巡检机器人");
        ini.WriteString("client", "my_name", robotName);
        ini.WriteString("transfer", "root_dir", AppData.FilePath("relay"));
        ini.WriteString("db_server", "addr", TestDb::Host());
        // dbPort is either the test server's port or one where nothing answers, so the same
        // fixture covers both a reachable and an unreachable database.
        ini.WriteInteger("db_server", "port", dbPort);
        ini.WriteString("db_server", "user", TestDb::User());
        // The password is written Base64-encoded, the form in which the settings file stores it.
        ini.WriteString("db_server", "password", EncodeBase64(TestDb::Password()));
        ini.UpdateFile();
    }

    static QString LogDir() { return JoinPath(SystemFolder(), "zadizariru运行日志"); }

    static QString LogPath(const QString &name) { return QDir(LogDir()).filePath(name); }

    // A log file of an earlier run.
    static void WriteOldLog(const QString &name, const QByteArray &bytes)
    {
        WriteFileBytes(LogPath(name), bytes);
    }
};
