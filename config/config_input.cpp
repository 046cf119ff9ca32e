/*
 * Helpers for the settings input: robot class codes and names, splitting a robot name into prefix
 * and number, port and number checks, and creating the relay folders. CheckConfigInput tests the
 * fields in a fixed order and returns the first rejection together with the field it concerns. The
 * folders are created only once every check has passed.
 */
#include "config/config_input.h"

#include "base/message_seam.h"
#include "config/system_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

QString CoveringRobotClassName()
{
    return QStringLiteral("包覆巡检机器人");
}

QString WindingRobotClassName()
{
    return QStringLiteral("络筒巡检机器人");
}

// When both flags are set, bx wins.
QString RobotClassCode(bool bx, bool lx)
{
    if (bx)
        return QStringLiteral("BX");
    if (lx)
        return QStringLiteral("LX");
    return QStringLiteral("??");
}

QString RobotClassName(bool bx, bool lx)
{
    if (bx)
        return CoveringRobotClassName();
    if (lx)
        return WindingRobotClassName();
    return QString();
}

QString RobotNamePrefix(bool bx, bool lx, bool inTest)
{
    return RobotClassCode(bx, lx) + (inTest ? QStringLiteral("T") : QString());
}

QString RobotNumberHint(bool inTest)
{
    return inTest ? QStringLiteral("最多3个ASCII字符") : QStringLiteral("最多4个ASCII字符");
}

TRobotNameParts SplitRobotName(const QString &name)
{
    TRobotNameParts p;
    // "BXT12" gives InTest, prefix "BXT" and number "12"; "LX0007" gives prefix "LX" and number
    // "0007". IsBX and IsLX look only at the first two characters.
    p.InTest = name.size() >= 3 && name.at(2) == QLatin1Char('T');
    const int prefixLength = p.InTest ? 3 : 2;
    p.Prefix = name.left(prefixLength);
    p.Number = name.mid(prefixLength);
    p.IsBX = name.left(2) == QLatin1String("BX");
    p.IsLX = name.left(2) == QLatin1String("LX");
    return p;
}

std::optional<int> ParsePort(const QString &text)
{
    // Decimal digits only: signs, "0x" or "$" prefixes are not port numbers.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,9}$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    const int port = trimmed.toInt();
    // Accepted ports run from 1 to 65534.
    if (port < 1 || port > 65534)
        return std::nullopt;
    return port;
}

int FirstIllegalNameByte(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        // Only bytes 0x21–0x7F pass. The position is 1-based, so 0 means none failed; for "a b"
        // the result is 2.
        if (b < 0x21 || b > 0x7F)
            return static_cast<int>(i + 1);
    }
    return 0;
}

bool IsAsciiName(const QString &text)
{
    const int position = FirstIllegalNameByte(text);
    if (position == 0)
        return true;
    // The message shows the failing byte position and the text.
    ShowMessage(QStringLiteral("%1:%2").arg(position).arg(text));
    return false;
}

void CreateRelayFolders(const QString &root)
{
    QDir().mkpath(root);
    for (const char *name : {"待发送报告", "已发送报告", "待执行命令", "已执行命令"})
        QDir().mkpath(JoinPath(root, QString::fromUtf8(name)));
}

std::optional<TInputRejection> CheckConfigInput(const TConfigInput &input)
{
    if (!ParsePort(input.Port))
        return TInputRejection{QStringLiteral("端口号非法"), QStringLiteral("edPort")};

    const QString number = input.Number.trimmed();
    const QString nameField = QStringLiteral("leMyName");
    if (number.isEmpty())
        return TInputRejection{QStringLiteral("我的编号不能为空"), nameField};
    if (!IsAsciiName(number))
        return TInputRejection{QStringLiteral("我的编号包含了非法字符，只允许ASCII字符"), nameField};
    // Once IsAsciiName has passed, size() equals the number of characters.
    if (input.InTest && number.size() > 3)
        return TInputRejection{QStringLiteral("我的编号太长，测试用机最多允许3个ASCII字符"), nameField};
    if (!input.InTest && number.size() > 4)
        return TInputRejection{QStringLiteral("我的编号太长，最多允许4个ASCII字符"), nameField};

    const QString upload = input.UploadBaseDir.trimmed();
    // The upload folder must already exist, while the root only has to be non-empty because its
    // folders are created here.
    if (upload.isEmpty() || !QFileInfo(upload).isDir())
        return TInputRejection{QStringLiteral("上传文件根目录不存在"), QStringLiteral("edUploadBaseDir")};

    const QString root = input.RootDir.trimmed();
    if (root.isEmpty())
        return TInputRejection{QStringLiteral("创建报告及命令中转目录失败"), QStringLiteral("edReportAndCmdRootDir")};
    CreateRelayFolders(root);
    return std::nullopt;
}
