/*
 * Checks the text handling around an Apertium pipeline without starting a process. Mode lines are
 * parsed into one argument list per stage, or refused; text is encoded into a NUL-terminated
 * block, and a stage's output is decoded back into plain text.
 */
#include "translation/ApertiumFormat.h"

#include <gtest/gtest.h>

using ApertiumFormat::Stage;

TEST(ApertiumFormatTest, ModeStagesFlushOnNulAndGenerateWithoutMarks)
{
    const QString mode = QStringLiteral(
        "lt-proc -w '/usr/share/apertium/apertium-fra-cat/fra-cat.automorf.bin' | cg-proc -w '/x/fra-cat.rlx.bin' | "
        "apertium-tagger -g $2 '/x/fra-cat.prob' | apertium-pretransfer| lt-proc $1 -b '/x/fra-cat.autogen.bin' | "
        "lt-proc -p \"/x/with space/fra-cat.autopgen.bin\"\n");
    const auto stages = ApertiumFormat::parseMode(mode);
    ASSERT_TRUE(stages.has_value());
    // Each stage gains -z right after its program name. $1 becomes -n and $2 disappears, while
    // quotes of either kind are removed and keep a path with a space as one argument.
    const std::vector<Stage> expected{
        {"lt-proc", "-z", "-w", "/usr/share/apertium/apertium-fra-cat/fra-cat.automorf.bin"},
        {"cg-proc", "-z", "-w", "/x/fra-cat.rlx.bin"},
        {"apertium-tagger", "-z", "-g", "/x/fra-cat.prob"},
        {"apertium-pretransfer", "-z"},
        {"lt-proc", "-z", "-n", "-b", "/x/fra-cat.autogen.bin"},
        {"lt-proc", "-z", "-p", "/x/with space/fra-cat.autopgen.bin"},
    };
    EXPECT_EQ(*stages, expected);
}

TEST(ApertiumFormatTest, ModesThatNeedAShellAreRefused)
{
    // Besides shell operators, an empty mode, an unclosed quote and an empty stage between two
    // pipes are refused, and a variable is refused even inside double quotes.
    for (const char* text : {"", "lt-proc a.bin > /tmp/out", "lt-proc $(cat x)", "lt-proc 'unclosed",
                             "lt-proc a.bin && rm -rf x", "lt-proc a.bin | | lt-proc b.bin", "lt-proc $HOME/a.bin",
                             "lt-proc \"$HOME/a.bin\"", "lt-proc `x`"}) {
        EXPECT_FALSE(ApertiumFormat::parseMode(QString::fromUtf8(text)).has_value()) << text;
    }
}

TEST(ApertiumFormatTest, BlocksEscapeTheStreamSyntaxAndEndWithMarkerAndNul)
{
    const QByteArray block = ApertiumFormat::encodeBlock(QStringLiteral("a [b] ^c$ /d\\ @e <f> {g} é\n2"));
    // A line break travels as [\n], and the block ends with the marker [][\n]. The NUL is added
    // separately because a QByteArray built from a literal stops at the first one.
    EXPECT_EQ(block, QByteArray("a \\[b\\] \\^c\\$ \\/d\\\\ \\@e \\<f\\> \\{g\\} \xc3\xa9[\n]2[][\n]") + '\0');
    // With the terminator chopped off no NUL may remain, or one inside the text would end the
    // block early.
    EXPECT_FALSE(ApertiumFormat::encodeBlock(QStringLiteral("x\u0000y")).chopped(1).contains('\0'));
    // Windows line ends come back as they went in, not as two line breaks.
    EXPECT_EQ(ApertiumFormat::encodeBlock(QStringLiteral("a\r\nb")), QByteArray("a[\r][\n]b[][\n]") + '\0');
    EXPECT_EQ(ApertiumFormat::decodeBlock("a[\r][\n]b[][\n]"), QStringLiteral("a\r\nb"));
}

TEST(ApertiumFormatTest, DecodingDropsBlanksAndEscapesAndTrims)
{
    struct Case {
        QByteArray output;
        QString expected;
    };
    // Runs of spaces and tabs shrink to one space, but only the ends of the whole text are
    // trimmed: two spaces on each side of a line break leave one on each side.
    const Case cases[] = {
        {" El gato es negro.[][\n]", QStringLiteral("El gato es negro.")},
        {"Quiero \\[dos\\] perros 5\\$ y un\\/b.[][\n]", QStringLiteral("Quiero [dos] perros 5$ y un/b.")},
        {"uno[\n]dos[][\n]", QStringLiteral("uno\ndos")},
        {"\xC2\xBFPor qu\xC3\xA9  quieres \t estudiar?[][\n]", QStringLiteral("¿Por qué quieres estudiar?")},
        {"uno  [\n]  dos[][\n]", QStringLiteral("uno \n dos")},
        {"", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApertiumFormat::decodeBlock(c.output), c.expected) << c.output.constData();
}
