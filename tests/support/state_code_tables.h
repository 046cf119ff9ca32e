#pragma once

#include "support/test_db.h"

#include <QList>
#include <QStringList>
#include <QVariant>

// The lookup tables the state-code editor reads, seeded while the object
// lives: six fault classes (codes 0 to 5, inserted out of order, plus a row
// of another code class that must not show) and five responder roles. The
// definitions of the given state names are removed before and after.
class StateCodeTables
{
public:
    explicit StateCodeTables(const QStringList &stateNames) : FStateNames(stateNames)
    {
        Clear();
        for (const int code : {5, 0, 4, 1, 3, 2})
            TestDb::Exec("robots", "INSERT INTO sys_code(code, code_text, code_class) VALUES(:c, :t, 'FaultClassEnum')",
                         {{"c", code}, {"t", FaultClassTexts().at(code)}});
        TestDb::Exec("robots", "INSERT INTO sys_code(code, code_text, code_class) VALUES(-1, '别的', 'ZdzOtherEnum')");
        for (const int id : {3, 1, 5, 2, 4})
            TestDb::Exec("robots", "INSERT INTO robot_fault_responder_role(role_id, role_name) VALUES(:i, :n)",
                         {{"i", id}, {"n", Roles().at(id - 1)}});
    }
    ~StateCodeTables() { Clear(); }
    StateCodeTables(const StateCodeTables &) = delete;
    StateCodeTables &operator=(const StateCodeTables &) = delete;

    // In the order the editor lists them (fault class i has code i, role i
    // has role_id i + 1).
    static QStringList FaultClassTexts() { return {"未分类", "设备故障", "工艺异常", "质量异常", "提示信息", "严重故障"}; }
    static QStringList Roles() { return {"生产部经理", "设备部经理", "系统维护员", "开发人员", "值班 员"}; }

    // A definition written directly, as another program would.
    static void Add(const QString &stateName, const QString &group, qint64 code, const QString &title = {},
                    int faultClass = 1, const QString &notified = {})
    {
        TestDb::Exec("robots",
                     "INSERT INTO report_state_code_def(state_name, state_group, state_code, state_title, "
                     "state_desc_fmt, fault_class_id, fault_class_name, handler, notified) "
                     "VALUES(:n, :g, :c, :t, :d, :f, :fn, '生产部经理', :no)",
                     {{"n", stateName}, {"g", group}, {"c", code}, {"t", title}, {"d", title + " %d"},
                      {"f", faultClass}, {"fn", FaultClassTexts().value(faultClass)}, {"no", notified}});
    }

    // The definitions of a source ordered by group and code: group, code and
    // the other columns as text.
    static QList<QStringList> Rows(const QString &stateName)
    {
        QList<QStringList> rows;
        for (const QVariantList &row :
             TestDb::Query("robots",
                           "SELECT state_group, state_code, state_title, state_desc_fmt, fault_class_id, "
                           "fault_class_name, handler, notified FROM report_state_code_def "
                           "WHERE state_name=:n ORDER BY state_group, state_code",
                           {{"n", stateName}})) {
            QStringList texts;
            for (const QVariant &value : row)
                texts << value.toString();
            rows << texts;
        }
        return rows;
    }

private:
    void Clear()
    {
        TestDb::Exec("robots", "DELETE FROM sys_code WHERE code_class IN ('FaultClassEnum', 'ZdzOtherEnum')");
        TestDb::Exec("robots", "DELETE FROM robot_fault_responder_role");
        for (const QString &name : FStateNames)
            TestDb::Exec("robots", "DELETE FROM report_state_code_def WHERE state_name=:n", {{"n", name}});
    }

    QStringList FStateNames;
};
