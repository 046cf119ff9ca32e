/*
 * Converts a role check list to comma text and back, matching by position one way and by name the
 * other.
 */
#include "statecodes/notified_text.h"

#include "config/lustre_list.h"

QString GetNotified(const QStringList &roles, const QVector<bool> &checked)
{
    QStringList names;
    // Only indexes that both lists have are read; extra roles or extra flags are ignored.
    for (qsizetype i = 0; i < roles.size() && i < checked.size(); ++i)
        if (checked.at(i))
            names << roles.at(i);
    return names.isEmpty() ? QString() : ToCommaText(names);
}

QVector<bool> SetNotified(const QStringList &roles, const QString &commaText)
{
    const QStringList names = FromCommaText(commaText);
    QVector<bool> checked(roles.size(), false);
    for (qsizetype i = 0; i < roles.size(); ++i)
        checked[i] = names.contains(roles.at(i), Qt::CaseInsensitive);
    return checked;
}
