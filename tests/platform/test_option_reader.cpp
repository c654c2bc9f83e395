// The option rules both command lines share: spellings as declared, values that may be any
// word, "--" and "-", and the place of the first wrong word.
#include "OptionReader.h"

#include <gtest/gtest.h>

namespace {

// Runs whole argument lists through a reader and compares the result with a table of expected
// outcomes. Options are declared with Add before Read is called, and one reader then serves all
// cases of a test, so no line may leave anything behind for the next. The result sorts the words
// into options given, their values and operands, with the place of the first wrong word and the
// option left without a value. The first test covers long spellings and "--", the second a short
// option that takes a value.
TEST(OptionReader, ReadsTheLineByTheSharedRules)
{
    TOptionReader reader;
    reader.Add({QStringLiteral("--help"), QStringLiteral("-h")});
    reader.Add({QStringLiteral("--level")}, TOptionValue::ovTaken);
    reader.Add({QStringLiteral("--quiet")});
    const struct {
        const char* Name;
        QStringList Args;
        QStringList Given;
        // Tells an option not given from one given with an empty value: "--level=" expects "", not
        // nullptr.
        const char* Level; // nullptr: not given
        QStringList Operands;
        // Index into Args of the first wrong word, or -1. Words taken as values do not count: in
        // "--level -x a --x -x" the first -x belongs to --level, so the answer is 3, where --x
        // stands.
        qsizetype Stray;
        // The option that ends the line without its value, or empty. It still counts as given: "a
        // --level" has the value "", while "--level 1 --level" keeps the earlier "1".
        const char* Unfinished;
    } cases[] = {
        {"options among operands", {"a", "--quiet", "b", "--level", "2", "c"}, {"--quiet", "--level"}, "2", {"a", "b", "c"}, -1, ""},
        {"joined value with '=' and dashes", {"--level=x=-y"}, {"--level"}, "x=-y", {}, -1, ""},
        {"empty joined value", {"--level="}, {"--level"}, "", {}, -1, ""},
        {"the last value wins", {"--level", "1", "--level=2"}, {"--level", "--level"}, "2", {}, -1, ""},
        {"short help by its first spelling", {"-h"}, {"--help"}, nullptr, {}, -1, ""},
        {"a value may be a dashed word", {"--level", "-x"}, {"--level"}, "-x", {}, -1, ""},
        {"a value may be an option", {"--level", "--help"}, {"--level"}, "--help", {}, -1, ""},
        {"a value may be an option with its value", {"--level", "--level=2"}, {"--level"}, "--level=2", {}, -1, ""},
        {"a value may be '--'", {"--level", "--", "-x"}, {"--level"}, "--", {}, 2, ""},
        {"'--' ends the options", {"--", "--help", "-x", "--"}, {}, nullptr, {"--help", "-x", "--"}, -1, ""},
        {"an option with its value after '--'", {"--", "--level=2", "--quiet"}, {}, nullptr, {"--level=2", "--quiet"}, -1, ""},
        {"'-' is an operand", {"-", "--quiet"}, {"--quiet"}, nullptr, {"-"}, -1, ""},
        {"one dash before a long name", {"-quiet"}, {}, nullptr, {}, 0, ""},
        {"two dashes before a short name", {"--h"}, {}, nullptr, {}, 0, ""},
        {"a flag with a value", {"a", "--quiet=1"}, {}, nullptr, {"a"}, 1, ""},
        {"short help with a value", {"-h=1"}, {}, nullptr, {}, 0, ""},
        {"the first wrong word, not a value like it", {"--level", "-x", "a", "--x", "-x"}, {"--level"}, "-x", {"a"}, 3, ""},
        {"words like the parser's stand-ins", {"--#0", "--level", "--#0", "--#1"}, {"--level"}, "--#0", {}, 0, ""},
        {"a joined value like a stand-in", {"--level=--#0", "--", "--#1"}, {"--level"}, "--#0", {"--#1"}, -1, ""},
        {"a value missing at the end", {"a", "--level"}, {"--level"}, "", {"a"}, -1, "--level"},
        {"the option as a value", {"--level", "--level"}, {"--level"}, "--level", {}, -1, ""},
        {"a value missing after a value", {"--level", "1", "--level"}, {"--level", "--level"}, "1", {}, -1, "--level"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TOptionLine line = reader.Read(c.Args);
        // One entry for each time an option occurs, under its first spelling: "--level 1
        // --level=2" lists --level twice though only the last value is kept.
        EXPECT_EQ(line.Given, c.Given);
        EXPECT_EQ(line.Has(QStringLiteral("--level")), c.Level != nullptr);
        if (c.Level) {
            EXPECT_EQ(line.Values.at(QStringLiteral("--level")), QString::fromLatin1(c.Level));
        }
        EXPECT_EQ(line.Operands, c.Operands);
        EXPECT_EQ(line.Stray, c.Stray);
        EXPECT_EQ(line.Unfinished, QString::fromLatin1(c.Unfinished));
    }
}

TEST(OptionReader, AShortOptionTakesItsValueSpacedOrJoined)
{
    TOptionReader reader;
    reader.Add({QStringLiteral("--help"), QStringLiteral("-h")});
    reader.Add({QStringLiteral("--jobs"), QStringLiteral("-j")}, TOptionValue::ovTaken);
    const struct {
        const char* Name;
        QStringList Args;
        const char* Jobs; // nullptr: not given
        QStringList Operands;
        qsizetype Stray;
        const char* Unfinished;
    } cases[] = {
        {"spaced", {"-j", "3", "a"}, "3", {"a"}, -1, ""},
        {"joined", {"a", "-j3"}, "3", {"a"}, -1, ""},
        {"joined with '='", {"-j=3", "a"}, "3", {"a"}, -1, ""},
        {"joined, a dashed value", {"-j-3"}, "-3", {}, -1, ""},
        {"the long spelling", {"--jobs", "3"}, "3", {}, -1, ""},
        {"the last of both spellings wins", {"-j", "3", "--jobs=4"}, "4", {}, -1, ""},
        {"two dashes before the short name", {"--j", "3"}, nullptr, {"3"}, 0, ""},
        {"a flag takes no joined value", {"-h3"}, nullptr, {}, 0, ""},
        {"a value missing at the end", {"a", "-j"}, "", {"a"}, -1, "-j"},
        {"after '--' an operand", {"--", "-j3"}, nullptr, {"-j3"}, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TOptionLine line = reader.Read(c.Args);
        EXPECT_EQ(line.Has(QStringLiteral("--jobs")), c.Jobs != nullptr);
        if (c.Jobs) {
            // The key is the first declared spelling even when the line says -j, so "-j 3
            // --jobs=4" meets in one entry that ends as 4.
            EXPECT_EQ(line.Values.at(QStringLiteral("--jobs")), QString::fromLatin1(c.Jobs));
        }
        // This matters for "-h3": a flag takes no joined value, so the word is stray and help
        // stays ungiven.
        EXPECT_EQ(line.Has(QStringLiteral("--help")), false);
        // Reading goes on past a wrong word: in "--j 3" the unknown --j takes no value, so 3 lands
        // here while Stray is 0.
        EXPECT_EQ(line.Operands, c.Operands);
        EXPECT_EQ(line.Stray, c.Stray);
        // Unlike the key above, this is the spelling as typed: "a -j" expects "-j", not "--jobs".
        EXPECT_EQ(line.Unfinished, QString::fromLatin1(c.Unfinished));
    }
}

} // namespace
