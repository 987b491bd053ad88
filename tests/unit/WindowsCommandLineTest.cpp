#include "ui/WindowsCommandLine.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Splits the arguments part of a command line (everything after the program
// name) by Microsoft's documented rules. Runs of backslashes are literal unless
// they precede a double quote: then 2n backslashes give n and the quote toggles
// quoted mode, 2n+1 give n and a literal quote. Space and tab outside quoted
// mode separate arguments. The two parsers differ on "" inside quoted mode: the
// C runtime (2008 and later) reads a literal quote and stays quoted;
// CommandLineToArgvW reads a literal quote and leaves quoted mode.
enum class Parser { CRuntime, CommandLineToArgvW };

QStringList parseArguments(const QString& line, Parser parser) {
    QStringList arguments;
    const qsizetype n = line.size();
    qsizetype i = 0;
    for (;;) {
        while (i < n && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i == n)
            return arguments;
        QString argument;
        bool quoted = false;
        while (i < n) {
            const QChar c = line[i];
            if (!quoted && (c == u' ' || c == u'\t'))
                break;
            if (c == u'\\') {
                qsizetype backslashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < n && line[i] == u'"') {
                    argument += QString(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1) {
                        argument += u'"';
                        ++i;
                    }
                } else {
                    argument += QString(backslashes, u'\\');
                }
                continue;
            }
            if (c == u'"') {
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                    quoted = parser == Parser::CRuntime;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            argument += c;
            ++i;
        }
        arguments << argument;
    }
}

QString commandLine(const QStringList& arguments) {
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << quoteWindowsArgument(argument);
    return quoted.join(u' ');
}

void expectRoundTrip(const QStringList& arguments) {
    const QString line = commandLine(arguments);
    for (Parser parser : {Parser::CRuntime, Parser::CommandLineToArgvW}) {
        EXPECT_EQ(parseArguments(line, parser), arguments)
            << "command line: " << line.toStdString() << (parser == Parser::CRuntime ? " (C runtime)" : " (shell32)");
    }
}

struct QuoteCase {
    const char* argument;
    const char* quoted;
};

const QuoteCase kHardCases[] = {
    {"", R"("")"},
    {"plain", "plain"},
    {"http://10.0.0.5", "http://10.0.0.5"},
    {" ", R"(" ")"},
    {"ndi://Camera 1/", R"("ndi://Camera 1/")"},
    {"a\tb", "\"a\tb\""},
    {"a\nb", "\"a\nb\""},
    {"a\vb", "\"a\vb\""},
    {R"(")", R"("\"")"},
    {R"(a"b)", R"("a\"b")"},
    {R"("")", R"("\"\"")"},
    {R"(\)", R"(\)"},
    {R"(a\b)", R"(a\b)"},
    {R"(a\\)", R"(a\\)"},
    {R"(a b\)", R"("a b\\")"},
    {R"(a b\\)", R"("a b\\\\")"},
    {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
    {R"(\")", R"("\\\"")"},
    {R"(a\"b)", R"("a\\\"b")"},
    {R"(a\\"b)", R"("a\\\\\"b")"},
    {R"(a\b c)", R"("a\b c")"},
    {R"(ndi://Cam "1" \ ; $(touch /tmp/pwned)/)", R"("ndi://Cam \"1\" \ ; $(touch /tmp/pwned)/")"},
};

TEST(QuoteWindowsArgument, HardCasesQuoteAsExpectedAndParseBack) {
    for (const QuoteCase& c : kHardCases) {
        const QString argument = QString::fromUtf8(c.argument);
        EXPECT_EQ(quoteWindowsArgument(argument).toStdString(), c.quoted) << "argument: [" << c.argument << "]";
        expectRoundTrip({argument});
    }
}

TEST(QuoteWindowsArgument, ArgumentsStaySeparateOnOneCommandLine) {
    QStringList all;
    for (const QuoteCase& c : kHardCases)
        all << QString::fromUtf8(c.argument);
    expectRoundTrip(all);
    expectRoundTrip({"-ssh", "10.0.0.5"});
    expectRoundTrip({"", "", "x"});
}

// Every text of up to six characters over the characters the rules treat
// specially, alone and between two neighbours.
TEST(QuoteWindowsArgument, EveryShortTextOfSpecialCharactersParsesBack) {
    const QString alphabet = QStringLiteral("a \t\"\\");
    QStringList texts{QString()};
    QStringList generation{QString()};
    for (int length = 1; length <= 6; ++length) {
        QStringList next;
        for (const QString& prefix : generation)
            for (QChar c : alphabet)
                next << prefix + c;
        texts += next;
        generation = next;
    }
    for (const QString& text : texts) {
        const QString line = quoteWindowsArgument(text);
        for (Parser parser : {Parser::CRuntime, Parser::CommandLineToArgvW}) {
            ASSERT_EQ(parseArguments(line, parser), QStringList{text}) << line.toStdString();
            ASSERT_EQ(parseArguments("x " + line + " \\\"y", parser), (QStringList{"x", text, "\"y"}))
                << line.toStdString();
        }
    }
}

}  // namespace
