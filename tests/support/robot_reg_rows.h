#pragma once

#include "support/test_db.h"

#include <QList>
#include <QStringList>

// Class, sides and lustre codes of each robot_reg row of a robot name, as text.
inline QList<QStringList> RobotRegRows(const QString &name)
{
    QList<QStringList> rows;
    for (const QVariantList &row : TestDb::Query("robots",
                                                 "SELECT robot_class, enabled_sides, checkable_shine_colors "
                                                 "FROM robot_reg WHERE robot_name=:n ORDER BY robot_class",
                                                 {{"n", name}}))
        rows << QStringList{row[0].toString(), row[1].toString(), row[2].toString()};
    return rows;
}
