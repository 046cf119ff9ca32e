/*
 * Turns parsed CSV lines into definitions ready for the store. Each line's fault class number is
 * mapped to an entry of the lookups, and handler and notified roles are filled with fixed choices.
 */
#include "statecodes/state_code_import.h"

#include "base/errors.h"
#include "statecodes/state_code_csv.h"

namespace {

int IndexOf(qint32 number, const QVector<TFaultClass> &classes)
{
    for (qsizetype i = 0; i < classes.size(); ++i)
        if (classes.at(i).Code == number)
            return int(i);
    return -1;
}

} // namespace

QString ImportedNotified()
{
    return QStringLiteral("生产部经理,设备部经理,系统维护员,开发人员");
}

int ImportedFaultClassIndex(qint32 number, const QVector<TFaultClass> &classes)
{
    // Example: a line with class 6 uses the entry of code 4; a line with 9 and no entry 9 uses
    // entry 0.
    if (number == 6)
        number = 4;
    const int index = IndexOf(number, classes);
    return index >= 0 ? index : IndexOf(0, classes);
}

QVector<TStateCodeDef> StateCodeImportRows(const QStringList &lines, const TStateCodeLookups &lookups)
{
    QVector<TStateCodeDef> rows;
    for (const QString &line : lines) {
        const std::optional<TCsvStateCode> parsed = ParseCsvStateCodeLine(line);
        if (!parsed)
            continue;
        const int faultClass = ImportedFaultClassIndex(parsed->FaultClass, lookups.FaultClasses);
        if (faultClass < 0)
            throw EAppError(QStringLiteral("故障类别%1和0都没有定义，无法导入").arg(parsed->FaultClass == 6 ? 4 : parsed->FaultClass));
        // The checks run per usable line, so a file without usable lines returns empty even when
        // there are no roles.
        if (lookups.Roles.isEmpty())
            throw EAppError(QStringLiteral("没有定义处理人角色，无法导入"));
        TStateCodeDef def;
        def.StateCode = parsed->Code;
        def.StateDescFmt = parsed->DescFmt;
        def.FaultClassId = lookups.FaultClasses.at(faultClass).Code;
        def.FaultClassName = lookups.FaultClasses.at(faultClass).Text;
        def.Handler = lookups.Roles.first();
        def.Notified = ImportedNotified();
        rows << def;
    }
    return rows;
}
