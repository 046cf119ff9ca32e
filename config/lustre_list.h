#pragma once

#include "config/editor_config.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class TMySQL56Connection;
class TStatementLog;

// The nylon lustres a robot can inspect: items such as "1|全消光", whose code is
// the text before the first "|".

// The items of the designed list, used until the ERP database or the cache
// gives others.
QStringList DesignedShineColours();

// Comma text: items joined with ","; an item that is empty and alone, or that
// holds a blank, a comma, a double quote or a control character, is enclosed in
// double quotes with inner double quotes doubled.
QString ToCommaText(const QStringList &items);
// The reverse: commas and blanks outside quotes separate items, "" inside
// quotes is one double quote.
QStringList FromCommaText(const QString &text);

// The text before the first "|" (the whole text when there is none).
QString ShineColourCode(const QString &item);
// Each item's code in single quotes (inner single quotes doubled), as comma
// text: '1','2','3'.
QString ShineColourCodesText(const QStringList &items);

// One item per line of text (CR LF, LF or CR line ends); blanks around an item
// are dropped, blank lines give no item.
QStringList SplitShineColourLines(const QString &text);

// "material_tx.txt" in the system folder.
QString ShineColourCachePath();

// A new connection to the ERP server: character set "utf8" (the connection
// runs SET NAMES utf8), an ordinary transaction of its own.
std::unique_ptr<TMySQL56Connection> NewErpConnection(const TDbServer &server);

// The lustre list of the ERP table ct_config (code "material_tx"), one item
// per line of its value; the items are also saved to the cache file, one a
// line. When the table has no such row the result is empty and the cache is
// kept. When the database cannot be reached (any database error, or no ERP
// address configured) the cache file's items are the result, or nothing when
// there is no cache. The connection is closed afterwards in every case.
std::optional<QStringList> LoadShineColours(TMySQL56Connection &erpDb, const QString &cachePath,
                                            TStatementLog *log);
