/*
 * Holds the text forms of the lustre list and loads the list from the ERP database, with a file
 * cache as the fallback. Items are stored as lines in the database and in the cache, and as comma
 * text in one string elsewhere. ToCommaText and FromCommaText turn a list into such a string and
 * back. ShineColourCodesText reduces items to their codes in single quotes. LoadShineColours
 * queries inside a transaction, refreshes the cache when a row comes back and falls back to the
 * cache on any EDatabaseError, while a guard closes the connection on every path.
 */
#include "config/lustre_list.h"

#include "config/statement_log.h"
#include "config/system_folder.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/db_helpers.h"
#include "db/query.h"
#include "db/transaction.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Characters up to space and commas would split the item when FromCommaText reads it back, and a
// double quote would open a quoted item, so all of these force quotes.
bool NeedsQuotes(const QString &item)
{
    for (const QChar c : item)
        if (c.unicode() <= 0x20 || c == QLatin1Char(',') || c == QLatin1Char('"') || c.unicode() == 0x7F)
            return true;
    return false;
}

// Each quote inside is doubled: text a'b with quote ' gives 'a''b'.
QString Quoted(const QString &text, QChar quote)
{
    QString inner = text;
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}

// Every control character, not only space and tab, separates items in FromCommaText.
bool IsSeparatorBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

void WriteCache(const QString &path, const QStringList &items)
{
    // Only a cache: a file that cannot be written leaves the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray data;
    for (const QString &item : items)
        data += item.toUtf8() + "\r\n";
    // After a short write commit is skipped, so the partial temporary file is discarded and the
    // previous cache stays.
    if (file.write(data) == data.size())
        file.commit();
}

// A missing file, or one that cannot be opened, gives nothing, which LoadShineColours passes on.
// An existing empty file gives an empty list.
std::optional<QStringList> ReadCache(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    // One leading UTF-8 byte-order mark is dropped, so the first item does not carry it.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    return SplitShineColourLines(QString::fromUtf8(data));
}

} // namespace

QStringList DesignedShineColours()
{
    return {QStringLiteral("1|全消光"), QStringLiteral("2|半消光"), QStringLiteral("3|有光"),
            QStringLiteral("4|黑色"),   QStringLiteral("5|咖啡色"), QStringLiteral("6|灰色"),
            QStringLiteral("7|复合纱"), QStringLiteral("8|色纱")};
}

QString ToCommaText(const QStringList &items)
{
    // A lone empty item is written as two double quotes so that it reads back as one empty item
    // rather than none. An empty list gives empty text, which reads back as no items.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString &item : items)
        parts << (NeedsQuotes(item) ? Quoted(item, QLatin1Char('"')) : item);
    return parts.join(QLatin1Char(','));
}

QStringList FromCommaText(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool notFirst = false;
    // Trace for "a, b,": a is read, the comma and the blank are skipped, b is read, and the final
    // comma with nothing after it adds one empty item. An unquoted item ends at the first blank or
    // comma.
    while (i < n) {
        if (notFirst && text.at(i) == QLatin1Char(','))
            ++i;
        while (i < n && IsSeparatorBlank(text.at(i)))
            ++i;
        if (i < n) {
            if (text.at(i) == QLatin1Char('"')) {
                QString item;
                qsizetype j = i + 1;
                while (j < n) {
                    if (text.at(j) == QLatin1Char('"')) {
                        if (j + 1 < n && text.at(j + 1) == QLatin1Char('"')) {
                            item += QLatin1Char('"');
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    item += text.at(j++);
                }
                items << item;
                // i moves past the closing quote. An unclosed quote takes the rest of the text as
                // its item and ends the loop.
                i = j + 1;
            } else {
                qsizetype j = i;
                while (j < n && !IsSeparatorBlank(text.at(j)) && text.at(j) != QLatin1Char(','))
                    ++j;
                items << text.mid(i, j - i);
                i = j;
            }
        } else if (notFirst) {
            items << QString(); // a trailing comma
        }
        while (i < n && IsSeparatorBlank(text.at(i)))
            ++i;
        notFirst = true;
    }
    return items;
}

QString ShineColourCode(const QString &item)
{
    // Without a "|" the whole item is its code: "7" gives "7", and "1|x" gives "1".
    const qsizetype bar = item.indexOf(QLatin1Char('|'));
    return bar < 0 ? item : item.left(bar);
}

QString ShineColourCodesText(const QStringList &items)
{
    QStringList codes;
    for (const QString &item : items)
        codes << Quoted(ShineColourCode(item), QLatin1Char('\''));
    // The codes are already in single quotes, which do not make ToCommaText add double quotes
    // unless a code holds a blank or a comma: {"1|a","2|b"} gives '1','2'.
    return ToCommaText(codes);
}

QStringList SplitShineColourLines(const QString &text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList items;
    for (const QString &line : text.split(lineEnd)) {
        const QString item = line.trimmed();
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

QString ShineColourCachePath()
{
    return JoinPath(SystemFolder(), QStringLiteral("material_tx.txt"));
}

std::unique_ptr<TMySQL56Connection> NewErpConnection(const TDbServer &server)
{
    return NewServerConnection(server, QStringLiteral("utf8"));
}

std::optional<QStringList> LoadShineColours(TMySQL56Connection &erpDb, const QString &cachePath,
                                            TStatementLog *log)
{
    // The guard's destructor closes the connection on every way out, including an exception other
    // than EDatabaseError, which is not caught here and propagates.
    struct CloseAtEnd
    {
        TMySQL56Connection &Db;
        ~CloseAtEnd() { CloseConnection(Db); }
    } closeAtEnd{erpDb};
    std::optional<QStringList> items;
    try {
        // Without an address the driver would try a local server; the
        // deployment has simply named no ERP server.
        if (erpDb.Settings().HostName.trimmed().isEmpty())
            throw EDatabaseError(QStringLiteral("no ERP database server configured"), 0);
        StartTransactionReconnecting(erpDb);
        auto q = NewQuery(erpDb);
        q->SetSQL(QStringLiteral("SELECT `value` FROM ct_config WHERE `code`='material_tx'"));
        if (log)
            log->Add(q->SQL());
        q->Open();
        // With no row, items stays unset, so the result is nothing and the cache file is left as
        // it was. A row replaces the cache with its lines.
        if (!q->Eof()) {
            items = SplitShineColourLines(q->Field(0).toString());
            WriteCache(cachePath, *items);
        }
        q->Close();
        q.reset();
        CommitTransaction(erpDb);
    } catch (const EDatabaseError &) {
        // Any database error, including the missing address above, switches to the cache, and
        // CommitTransaction is skipped.
        items = ReadCache(cachePath);
    }
    return items;
}
