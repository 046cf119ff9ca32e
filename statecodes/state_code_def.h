#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// The two state sources the editor shows; the text is the `state_name` of
// their rows in report_state_code_def.
inline QString RobotStatesName()
{
    return QStringLiteral("包覆巡检机器人.自身状态");
}
inline QString ProducingStatesName()
{
    return QStringLiteral("包覆巡检机器人.生产状态");
}

// One definition of report_state_code_def within a source, as saved.
struct TStateCodeDef
{
    QString StateGroup;
    qint64 StateCode = 0;
    QString StateTitle;
    QString StateDescFmt;
    qint32 FaultClassId = 0;
    QString FaultClassName;
    QString Handler;
    QString Notified;
};

// A fault class of sys_code (code_class "FaultClassEnum").
struct TFaultClass
{
    qint32 Code = 0;
    QString Text;
};

// The pick lists of the editor, in the server's order.
struct TStateCodeLookups
{
    QVector<TFaultClass> FaultClasses;  // by code
    QStringList Roles;                  // handler and notified roles, by role_id
};
