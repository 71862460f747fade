// The icons the QML of the application names: each must be a glyph of the bundled icon font, and none may
// be asked of the desktop's icon theme through Qt's `icon.name` or `icon.source`, which the control style
// never draws (the buttons of the settings once showed their words alone that way).
#include "widgets/icons.h"

#include "app_qml_files.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;

/// What a QML file names as icons: the literals bound to `icon` or `iconName` (of any item, or as the key
/// of a model's entry) and to a PmIcon's `name`, each with its line; and the lines that set Qt's own
/// `icon.name` or `icon.source`.
struct QmlIcons {
    QList<std::pair<int, QString>> names;
    QList<int> themeIcons;
};

/// The source with its comments, and with `blankStrings` also the insides of its string literals, turned
/// into spaces; line breaks and every other character keep their place.
QString blanked(const QString& source, bool blankStrings)
{
    QString out = source;
    const auto blank = [&out](qsizetype at) {
        if (out[at] != u'\n')
            out[at] = u' ';
    };
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'/' && i + 1 < source.size() && source[i + 1] == u'/') {
            for (; i < source.size() && source[i] != u'\n'; ++i)
                blank(i);
        } else if (c == u'/' && i + 1 < source.size() && source[i + 1] == u'*') {
            const qsizetype end = source.indexOf(u"*/"_s, i + 2);
            const qsizetype stop = end < 0 ? source.size() : end + 2;
            for (; i < stop; ++i)
                blank(i);
            --i;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            for (++i; i < source.size() && source[i] != c; ++i) {
                if (source[i] == u'\\' && i + 1 < source.size()) {
                    if (blankStrings)
                        blank(i);
                    ++i;
                }
                if (blankStrings)
                    blank(i);
            }
        }
    }
    return out;
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The last character before `at` that is no space or tab (a line break counts), or '\n' at the start.
QChar previousMark(const QString& code, qsizetype at)
{
    for (qsizetype i = at - 1; i >= 0; --i) {
        if (code[i] != u' ' && code[i] != u'\t')
            return code[i];
    }
    return u'\n';
}

// The first character from `at` that is no white space, or '\0' at the end.
QChar nextMark(const QString& code, qsizetype at)
{
    for (qsizetype i = at; i < code.size(); ++i) {
        if (!code[i].isSpace())
            return code[i];
    }
    return QChar();
}

// Where the value of a binding that starts at `from` ends: at a ';' or ',' or an unmatched closing bracket,
// or at a line break unless an operator on either side carries the expression on.
qsizetype valueEnd(const QString& code, qsizetype from)
{
    static const QString carriesOn = u"?:|&+-*/=!<>.("_s;
    int depth = 0;
    for (qsizetype i = from; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"' || c == u'\'' || c == u'`') {
            for (++i; i < code.size() && code[i] != c; ++i)
                i += code[i] == u'\\' ? 1 : 0;
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            if (depth == 0)
                return i;
            --depth;
        } else if (depth == 0 && (c == u';' || c == u',')) {
            return i;
        } else if (depth == 0 && c == u'\n') {
            const QString before = code.mid(from, i - from).trimmed();
            const QChar after = nextMark(code, i);
            if (before.isEmpty() || (!carriesOn.contains(before.back()) && !carriesOn.contains(after)))
                return i;
        }
    }
    return code.size();
}

// The string literals of a binding's value that it can take as its value, with where each starts: not
// those it compares with, joins to others or calls a method of.
QList<std::pair<qsizetype, QString>> valueLiterals(const QString& code, qsizetype from, qsizetype end)
{
    static const QString operandMarks = u"=!<>+"_s;
    QList<std::pair<qsizetype, QString>> literals;
    for (qsizetype i = from; i < end; ++i) {
        const QChar quote = code[i];
        if (quote != u'"' && quote != u'\'' && quote != u'`')
            continue;
        const qsizetype start = i;
        QString text;
        for (++i; i < end && code[i] != quote; ++i) {
            if (code[i] == u'\\' && i + 1 < end)
                ++i;
            text.append(code[i]);
        }
        const QChar before = previousMark(code, start);
        const QChar after = nextMark(code, i + 1);
        const bool operand
            = operandMarks.contains(before) || operandMarks.contains(after) || after == u'.' || after == u'[';
        if (!text.isEmpty() && !operand)
            literals.append({ start, text });
    }
    return literals;
}

QmlIcons qmlIcons(const QString& source)
{
    QmlIcons found;
    const QString code = blanked(source, false);
    std::vector<qsizetype> lineStarts { 0 };
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i] == u'\n')
            lineStarts.push_back(i + 1);
    }
    const auto lineAt = [&lineStarts](qsizetype at) {
        return int(std::upper_bound(lineStarts.begin(), lineStarts.end(), at) - lineStarts.begin());
    };

    // Qt's icon of the desktop's theme or of a file, in any of its forms.
    static const QRegularExpression themeIcon(uR"re(\bicon\s*\.\s*(?:name|source)\s*(?::|=(?!=))|\bicon\s*\{)re"_s);
    for (const QRegularExpressionMatch& m : themeIcon.globalMatch(blanked(source, true)))
        found.themeIcons.append(lineAt(m.capturedStart()));

    // The items the text stands in, by the type named before each '{' ("" for a block or an object).
    QStringList items;
    static const QRegularExpression declaration(uR"re(^\s*(?:(?:readonly|required)\s+)*property\s+[\w.<>]+\s+$)re"_s);
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"' || c == u'\'' || c == u'`') {
            for (++i; i < code.size() && code[i] != c; ++i)
                i += code[i] == u'\\' ? 1 : 0;
            continue;
        }
        if (c == u'{') {
            qsizetype end = i;
            while (end > 0 && code[end - 1].isSpace())
                --end;
            qsizetype start = end;
            while (start > 0 && (isNameChar(code[start - 1]) || code[start - 1] == u'.'))
                --start;
            items.append(code.mid(start, end - start));
            continue;
        }
        if (c == u'}') {
            if (!items.isEmpty())
                items.removeLast();
            continue;
        }
        if (!isNameChar(c) || (i > 0 && (isNameChar(code[i - 1]) || code[i - 1] == u'.')))
            continue;
        qsizetype end = i;
        while (end < code.size() && isNameChar(code[end]))
            ++end;
        const QString name = code.mid(i, end - i);
        qsizetype colon = end;
        while (colon < code.size() && (code[colon] == u' ' || code[colon] == u'\t'))
            ++colon;
        const bool binds
            = colon < code.size() && code[colon] == u':' && (colon + 1 >= code.size() || code[colon + 1] != u':');
        const qsizetype lineStart = lineStarts[lineAt(i) - 1];
        const bool startsStatement = QStringView(u"\n{;,").contains(previousMark(code, i))
            || declaration.match(code.mid(lineStart, i - lineStart)).hasMatch();
        const bool named = name == u"icon"_s || name == u"iconName"_s
            || (name == u"name"_s && !items.isEmpty() && items.back() == u"PmIcon"_s);
        if (binds && startsStatement && named) {
            for (const auto& [at, literal] : valueLiterals(code, colon + 1, valueEnd(code, colon + 1)))
                found.names.append({ lineAt(at), literal });
        }
        i = end - 1;
    }
    return found;
}

TEST(QmlIconsTest, TheReaderFindsTheIconNamesAndQtsThemeIcons)
{
    struct Case {
        const char* what;
        QString qml;
        QList<std::pair<int, QString>> names;
        QList<int> themeIcons;
    };
    const QList<Case> cases = {
        { "the desktop theme's icon", u"C.Button {\n    text: \"Save\"\n    icon.name: \"lock\"\n}\n"_s, {}, { 3 } },
        { "a file's icon, the group form and a script's assignment",
            u"C.Button { icon.source: \"a.svg\" }\nC.ToolButton {\n    icon { name: \"eye\" }\n"
            "    onClicked: icon.name = \"x\"\n}\n"_s,
            {}, { 1, 3, 4 } },
        { "a PmIcon's name after a block of its own",
            u"PmIcon {\n    Behavior on opacity { NumberAnimation { duration: 9 } }\n    name: \"broken_image\"\n}\n"_s,
            { { 3, u"broken_image"_s } }, {} },
        { "both sides of a choice over two lines, not what it compares",
            u"PmIcon { name: ctl.state === \"ended\" ? \"link_off\"\n        : \"calendar\"; size: 16 }\n"_s,
            { { 1, u"link_off"_s }, { 2, u"calendar"_s } }, {} },
        { "the names of other items, declared and bound, and accessible names",
            u"Item {\n    objectName: \"x\"; Accessible.name: \"Save\"\n    property string name: \"sync\"\n"
            "    Text { name: \"y\" }\n}\n"_s,
            {}, {} },
        { "the icons of a model's entries, not their other keys",
            u"model: [{ value: \"copy\", label: \"Copy\", icon: \"copy\" }, { label: \"Move\", icon: \"move_up\" }]\n"_s,
            { { 1, u"copy"_s }, { 1, u"move_up"_s } }, {} },
        { "the widgets' icons and a declared one; an empty or a made-up one names nothing",
            u"PmButton { iconName: \"lock\" }\nPillButton {\n    icon: pill.icon || \"\"\n}\n"
            "ToolButton { icon: \"arrow_\" + side }\nproperty string icon: \"sync\"\n"_s,
            { { 1, u"lock"_s }, { 6, u"sync"_s } }, {} },
        { "comments and texts name nothing",
            u"// icon: \"nope\"\n/* PmIcon { name: \"gone\" } */\nPmIcon { name: \"check\" } // icon.name: \"x\"\n"
            "PmText { text: \"icon.name: lock\" }\n"_s,
            { { 3, u"check"_s } }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QmlIcons found = qmlIcons(c.qml);
        EXPECT_EQ(found.names, c.names);
        EXPECT_EQ(found.themeIcons, c.themeIcons);
    }
}

TEST(QmlIconsTest, EveryIconAPageNamesIsOneOfTheIconFontAndNoneIsTheDesktopThemes)
{
    int named = 0;
    int files = 0;
    for (const auto& [relative, text] : testing::appQmlFiles()) {
        ++files;
        const QmlIcons found = qmlIcons(text);
        for (const auto& [line, name] : found.names) {
            ++named;
            EXPECT_NE(iconCodePoint(name), 0u)
                << relative.toStdString() << ":" << line << ": " << name.toStdString() << " is no icon of the font";
        }
        for (const int line : found.themeIcons) {
            ADD_FAILURE() << relative.toStdString() << ":" << line
                          << ": Qt's icon.name and icon.source draw nothing in this style; PmButton's iconName "
                             "draws an icon of the font";
        }
    }
    EXPECT_GT(files, 100) << "the QML files were found";
    EXPECT_GT(named, 300) << "the icon names were found";
}

} // namespace
} // namespace pelmora
