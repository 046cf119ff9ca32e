/*
 * Builds one text line per statement and rewrites db.log from the whole in-memory list after each
 * Add. QSaveFile replaces the file on disk only after a complete write.
 */
#include "config/statement_log.h"

#include <QRegularExpression>
#include <QSaveFile>

TStatementLog::TStatementLog(const QString &filePath) : FFilePath(filePath) {}

bool TStatementLog::IsSecretName(const QString &name)
{
    // This is a case-insensitive substring match, so "DbPassword", "apiKey" and even "monkey" all
    // count as secret.
    static const QRegularExpression secret(QStringLiteral("pass|pwd|secret|token|key"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(name).hasMatch();
}

QString TStatementLog::LineOf(const QString &sql, const TParams &params)
{
    QString line = sql;
    // "\r\n" is replaced first, so a Windows line break becomes one blank rather than two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (params.isEmpty())
        return line;
    QStringList shown;
    for (const auto &[name, value] : params) {
        QString text;
        if (IsSecretName(name))
            text = QStringLiteral("***");
        else if (value.isNull())
            text = QStringLiteral("NULL");
        else if (value.typeId() == QMetaType::QString)
            text = QLatin1Char('"') + value.toString().replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        else if (value.typeId() == QMetaType::QByteArray)
            text = QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
        else
            text = value.toString();
        // Values are flattened as well, so each statement stays on exactly one line of the file.
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        shown << QLatin1Char(':') + name + QLatin1Char('=') + text;
    }
    return line + QLatin1String("    [") + shown.join(QLatin1String(", ")) + QLatin1Char(']');
}

void TStatementLog::Add(const QString &sql, const TParams &params)
{
    FLines << LineOf(sql, params);
    WriteFile();
}

void TStatementLog::WriteFile() const
{
    QSaveFile file(FFilePath);
    // A file that cannot be opened is skipped silently, and the list stays in memory for the next
    // Add.
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray data;
    for (const QString &line : FLines)
        data += line.toUtf8() + "\r\n";
    if (file.write(data) != data.size())
        return; // QSaveFile discards the partial file
    file.commit();
}
