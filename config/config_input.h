#pragma once

#include <QString>
#include <optional>

// The text rules of the settings dialog, free of any window.

// Class names written to client/my_type.
QString CoveringRobotClassName(); // "包覆巡检机器人", class code BX
QString WindingRobotClassName();  // "络筒巡检机器人", class code LX

// "BX", "LX", or "??" when neither class is chosen.
QString RobotClassCode(bool bx, bool lx);
// The class name for the chosen class; empty when neither is chosen.
QString RobotClassName(bool bx, bool lx);
// The class code, followed by "T" for a test machine.
QString RobotNamePrefix(bool bx, bool lx, bool inTest);
// The hint under the number field.
QString RobotNumberHint(bool inTest);

// A full robot name split the way the dialog shows it.
struct TRobotNameParts
{
    bool InTest = false; // the third character is "T"
    QString Prefix;      // the first 3 characters for a test machine, else 2
    QString Number;      // the rest
    bool IsBX = false;   // the first two characters are "BX"
    bool IsLX = false;   // the first two characters are "LX"
};
TRobotNameParts SplitRobotName(const QString &name);

// The port field's value when its trimmed text is a decimal integer from 1 to
// 65534; nothing otherwise.
std::optional<int> ParsePort(const QString &text);

// Position (from 1) of the first UTF-8 byte of text outside 0x21..0x7F; 0 when
// every byte lies inside.
int FirstIllegalNameByte(const QString &text);

// False at the first byte outside 0x21..0x7F, after a plain message with its
// position, ":" and the whole text ("3:12 3").
bool IsAsciiName(const QString &text);

// The dialog's fields as CheckInput sees them.
struct TConfigInput
{
    QString Port;
    QString Number;
    bool InTest = false;
    QString UploadBaseDir;
    QString RootDir;
};

// A rejected input: the message and the objectName of the field to focus.
struct TInputRejection
{
    QString Message;
    QString Field;
};

// The checks of a save, in their order; the first failing one is returned.
// When all pass, the relay root and its four sub-folders are created (a folder
// that cannot be created is reported later by the settings load and the
// relay watcher, not here).
std::optional<TInputRejection> CheckConfigInput(const TConfigInput &input);

// The relay root and its sub-folders "待发送报告", "已发送报告", "待执行命令",
// "已执行命令", in that order, each with missing parents.
void CreateRelayFolders(const QString &root);
