#include "backup/passphrase.h"

#include "wait_for.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

TEST(Passphrase, generatedCodesHaveSixGroupsFromTheAlphabet)
{
    static const QRegularExpression shape(u"^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){5}$"_s);
    QSet<QString> seen;
    QSet<QChar> used;
    for (int i = 0; i < 200; ++i) {
        const QString code = generatePassphrase();
        EXPECT_TRUE(shape.match(code).hasMatch()) << code.toStdString();
        EXPECT_TRUE(isCodeShaped(code));
        EXPECT_EQ(formatPassphraseCode(code), code);
        seen.insert(code);
        for (QChar c : code)
            used.insert(c);
    }
    EXPECT_EQ(seen.size(), 200);
    EXPECT_EQ(used.size(), 33) << "every character of the alphabet and the dash turn up";
}

TEST(Passphrase, codeShapeAndFormatting)
{
    struct Case {
        QString input;
        bool codeShaped;
        QString formatted;
    };
    const QList<Case> cases {
        { u"abcdefgh"_s, true, u"ABCD-EFGH"_s },
        { u"abcd efgh"_s, true, u"ABCD-EFGH"_s },
        { u"abcd-efgh"_s, true, u"ABCD-EFGH"_s },
        { u"abcd\u2013efgh"_s, true, u"ABCD-EFGH"_s },
        { u"ab\u00a0cd\u2212efgh\t"_s, true, u"ABCD-EFGH"_s },
        { u"abcde"_s, true, u"ABCD-E"_s },
        { u"abcdefgi"_s, false, u"abcdefgi"_s },
        { u"abcdefgo"_s, false, u"abcdefgo"_s },
        { u"abcdefg0"_s, false, u"abcdefg0"_s },
        { u"abcdefg1"_s, false, u"abcdefg1"_s },
        { u"abcd_efgh"_s, false, u"abcd_efgh"_s },
        { QString(24, u'a'), true, u"AAAA-AAAA-AAAA-AAAA-AAAA-AAAA"_s },
        { QString(25, u'a'), false, QString(25, u'a') },
        { u""_s, false, u""_s },
        { u" - "_s, false, u" - "_s },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isCodeShaped(c.input), c.codeShaped) << c.input.toStdString();
        EXPECT_EQ(formatPassphraseCode(c.input), c.formatted) << c.input.toStdString();
    }
}

TEST(Passphrase, strengthCountsCodePointsAfterComposition)
{
    const QList<std::pair<QString, PassphraseStrength>> cases {
        { u"123456789"_s, PassphraseStrength::tooShort },
        { u"1234567890"_s, PassphraseStrength::weak },
        { u"1234567890123"_s, PassphraseStrength::weak },
        { u"12345678901234"_s, PassphraseStrength::ok },
        { u"12345678e\u0301"_s, PassphraseStrength::tooShort }, // the accent composes into one letter
        { u"\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642"_s,
            PassphraseStrength::weak },
    };
    for (const auto& [text, strength] : cases)
        EXPECT_EQ(passphraseStrength(text), strength) << text.toStdString();
}

namespace {

QCoro::Task<QString> openWith(QString passphrase, QString right, QList<QString>* tried, BackupErrorKind failure)
{
    tried->append(passphrase);
    if (passphrase != right)
        throw BackupException(failure);
    co_return u"opened with "_s + passphrase;
}

} // namespace

TEST(Passphrase, attemptsTryTheShownThenTheTypedText)
{
    EXPECT_EQ(passphraseAttempts(u"ABCD-EFGH"_s, u"ABCD-EFGH"_s), QStringList { u"ABCD-EFGH"_s });
    EXPECT_EQ(passphraseAttempts(u"ABCD-EFGH"_s, u"abcd efgh"_s), (QStringList { u"ABCD-EFGH"_s, u"abcd efgh"_s }));

    QList<QString> tried;
    const auto second = waitForTask(openWithPassphraseAttempts<QString>({ u"A"_s, u"b"_s },
        [&](QString p) { return openWith(p, u"b"_s, &tried, BackupErrorKind::wrongPassphraseOrDamaged); }));
    EXPECT_EQ(second.first, u"b"_s);
    EXPECT_EQ(second.second, u"opened with b"_s);

    tried.clear();
    try {
        waitForTask(openWithPassphraseAttempts<QString>({ u"A"_s, u"b"_s },
            [&](QString p) { return openWith(p, u"c"_s, &tried, BackupErrorKind::wrongPassphraseOrDamaged); }));
        ADD_FAILURE() << "opened";
    } catch (const BackupException& e) {
        EXPECT_EQ(e.kind(), BackupErrorKind::wrongPassphraseOrDamaged);
    }
    EXPECT_EQ(tried.size(), 2);

    tried.clear();
    try {
        waitForTask(openWithPassphraseAttempts<QString>(
            { u"A"_s, u"b"_s }, [&](QString p) { return openWith(p, u"b"_s, &tried, BackupErrorKind::tooLarge); }));
        ADD_FAILURE() << "opened";
    } catch (const BackupException& e) {
        EXPECT_EQ(e.kind(), BackupErrorKind::tooLarge);
    }
    EXPECT_EQ(tried, QList<QString> { u"A"_s });

    EXPECT_THROW(waitForTask(openWithPassphraseAttempts<QString>(
                     {}, [&](QString p) { return openWith(p, u"b"_s, &tried, BackupErrorKind::tooLarge); })),
        std::invalid_argument);
}

namespace {

// Types a text one character at a time at the caret, as a field would send it.
struct Field {
    PassphraseInputFormatter formatter;
    QString text;
    int caret = 0;

    void type(const QString& chars)
    {
        for (QChar c : chars)
            apply(text.left(caret) + c + text.mid(caret), caret + 1);
    }
    void backspace() { apply(text.left(caret - 1) + text.mid(caret), caret - 1); }
    void apply(const QString& newText, int newCaret)
    {
        const PassphraseFieldEdit e = formatter.edit(newCaret, newText, text);
        text = e.text;
        caret = e.caret;
    }
};

} // namespace

TEST(PassphraseField, groupsACodeWhileTypingAndKeepsTheCaret)
{
    Field f;
    f.type(u"abcd"_s);
    EXPECT_EQ(f.text, u"ABCD"_s);
    EXPECT_EQ(f.caret, 4);
    f.type(u"e"_s);
    EXPECT_EQ(f.text, u"ABCD-E"_s);
    EXPECT_EQ(f.caret, 6);
    EXPECT_EQ(f.formatter.typedFor(f.text), u"abcde"_s);

    // Eight typed without a dash, the caret after the shown dash: a backspace takes the fourth character.
    Field g;
    g.type(u"abcdefgh"_s);
    EXPECT_EQ(g.text, u"ABCD-EFGH"_s);
    g.caret = 5;
    g.backspace();
    EXPECT_EQ(g.text, u"ABCE-FGH"_s);
    EXPECT_EQ(g.caret, 3);

    // With the code typed as shown, dash included, the backspace removes that dash only, then the character.
    Field h;
    h.type(u"ABCD-EFGH"_s);
    EXPECT_EQ(h.text, u"ABCD-EFGH"_s);
    h.caret = 5;
    h.backspace();
    EXPECT_EQ(h.text, u"ABCD-EFGH"_s);
    EXPECT_EQ(h.caret, 4);
    h.caret = 5;
    h.backspace();
    EXPECT_EQ(h.text, u"ABCE-FGH"_s);
    EXPECT_EQ(h.caret, 3);

    // A character typed into the middle goes before the next code character and the code regroups.
    Field m;
    m.type(u"abcdefgh"_s);
    m.caret = 2;
    m.type(u"x"_s);
    EXPECT_EQ(m.text, u"ABXC-DEFG-H"_s);
    EXPECT_EQ(m.caret, 3);
    EXPECT_EQ(m.formatter.typedFor(m.text), u"abxcdefgh"_s);

    // An own pass phrase stays exactly as typed.
    Field own;
    own.type(u"my own phrase 1"_s);
    EXPECT_EQ(own.text, u"my own phrase 1"_s);
    EXPECT_EQ(own.caret, 15);
}

TEST(PassphraseField, editsWithoutACaretAndItsTextForm)
{
    const PassphraseFieldEdit pasted = editPassphraseField(std::nullopt, u"abcdefgh"_s, u""_s, u""_s);
    EXPECT_EQ(pasted, (PassphraseFieldEdit { u"abcdefgh"_s, u"ABCD-EFGH"_s, 9 }));
    EXPECT_EQ(pasted.toString(), u"PassphraseFieldEdit(typed: abcdefgh, text: ABCD-EFGH, caret: 9)"_s);
    // Backspace over the only dash with nothing before it gives the old state back.
    EXPECT_EQ(editPassphraseField(0, u"ABCD"_s, u"-ABCD"_s, u"abcd"_s).text, u"ABCD"_s);
}
