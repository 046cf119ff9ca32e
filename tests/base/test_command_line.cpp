#include "base/command_line.h"

#include <gtest/gtest.h>

TEST(CommandLine, AdminOptionWithOneOrTwoMinusSigns)
{
    const struct
    {
        QStringList args;
        bool admin;
    } cases[] = {
        {{"zadizariru"}, false},
        {{"zadizariru", "-admin"}, true},
        {{"zadizariru", "--admin"}, true},
        {{"zadizariru", "--admin=yes"}, true},
        {{"zadizariru", "-ADMIN"}, false},
        {{"zadizariru", "admin"}, false},
        {{"zadizariru", "-admin=yes"}, false},
        {{"zadizariru", "--administrator"}, false},
        {{"-admin"}, false}, // the program's own path is not an option
        {{"zadizariru", "x", "--admin"}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HasAdminOption(c.args), c.admin) << c.args.join(' ').toStdString();
}
