/*
 * Table-driven checks of two argument-list parsers: the admin flag, which counts only in exact
 * lower case with one or two minus signs, and the signing-key option, whose file comes as the next
 * argument or after an equals sign and whose empty or absent file sets a flag.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>

TEST(CommandLine, AdminOptionWithOneOrTwoMinusSigns)
{
    const struct
    {
        // The first entry is the program's path and is not read as an option, as the cases that
        // start with an option show.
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

TEST(CommandLine, NewSigningKeyOptionNamesItsFile)
{
    const struct
    {
        QStringList args;
        const char *file;
        bool missing;
    } cases[] = {
        {{"zadizariru"}, "", false},
        {{"zadizariru", "--new-signing-key", "/k/pub.key"}, "/k/pub.key", false},
        {{"zadizariru", "--new-signing-key=/k/a b.key"}, "/k/a b.key", false},
        {{"zadizariru", "--new-signing-key"}, "", true},
        {{"zadizariru", "--new-signing-key="}, "", true},
        {{"zadizariru", "-new-signing-key", "x"}, "", false},
        {{"--new-signing-key", "x"}, "", false},
    };
    for (const auto &c : cases) {
        // Starts false each round, so a case that names no key option must leave it false.
        bool missing = false;
        EXPECT_EQ(NewSigningKeyOption(c.args, &missing), QString::fromUtf8(c.file)) << c.args.join(' ').toStdString();
        EXPECT_EQ(missing, c.missing) << c.args.join(' ').toStdString();
    }
}
