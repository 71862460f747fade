/*
 * Finds the web browsers among the system's desktop entries, matches a paired browser to one of
 * them and starts it on an address. installedBrowsers keeps the result of one folder scan, in
 * which readBrowserDesktopEntry turns each file into a record or drops it. To open a page,
 * openInBrowser looks the program up in that list, lets browserCommandFor put the address into the
 * command and starts the result detached. A command is split into arguments when its entry is read
 * and its field codes are replaced only later, so an address stays within one argument whatever
 * characters it holds.
 */
#include "browser_programs.h"

#include "platform/debug_console.h"
#include "platform/io_browser_bridge.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStringTokenizer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <utility>

namespace pelmora {

namespace {

/// A desktop entry's value with its escapes (\s, \n, \t, \r, \\) undone.
QString entryValue(const QString& raw)
{
    // A single pass from left to right keeps an escaped backslash from being read again: `\\s`
    // becomes `\s`, not a backslash and a blank. An unknown escape keeps both its characters, and
    // a lone backslash at the end stays.
    QString value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            value.append(c);
            continue;
        }
        const QChar next = raw[++i];
        if (next == QLatin1Char('s'))
            value.append(QLatin1Char(' '));
        else if (next == QLatin1Char('n'))
            value.append(QLatin1Char('\n'));
        else if (next == QLatin1Char('t'))
            value.append(QLatin1Char('\t'));
        else if (next == QLatin1Char('r'))
            value.append(QLatin1Char('\r'));
        else if (next == QLatin1Char('\\'))
            value.append(QLatin1Char('\\'));
        else
            value.append(QLatin1Char('\\')).append(next);
    }
    return value;
}

/// The arguments of an Exec value: split at blanks, double quotes grouping, in which a backslash keeps the
/// next of `"`, `` ` ``, `$` and `\`. None when a quote is left open.
std::optional<QStringList> execArguments(const QString& exec)
{
    QStringList arguments;
    QString current;
    // Kept apart from whether `current` is empty, so that `""` still yields an empty argument. A
    // closing quote does not end an argument, only a blank does: `a "b c"d ""` gives `a`, `b cd`
    // and an empty one.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                && QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                current.append(exec[++i]);
            } else {
                current.append(c);
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument)
                arguments.append(std::exchange(current, QString()));
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('"'))
            quoted = true;
        else
            current.append(c);
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.append(current);
    return arguments;
}

// Compares whole list elements, so a longer category that merely contains the word does not count.
bool hasBrowserCategory(const QString& categories)
{
    const QStringList list = categories.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return std::any_of(list.begin(), list.end(), [](const QString& c) { return c.trimmed() == u"WebBrowser"; });
}

} // namespace

// Hashes the lowered id because operator== ignores case; equal browsers must have equal hashes or
// a QSet would hold both.
size_t qHash(const InstalledBrowser& browser, size_t seed)
{
    return ::qHash(browser.id.toLower(), seed);
}

std::optional<InstalledBrowser> readBrowserDesktopEntry(QByteArrayView content, const QString& id)
{
    const QString text = QString::fromUtf8(content);
    bool inEntry = false;
    bool seenEntry = false;
    QHash<QString, QString> keys;
    for (QStringView line : QStringTokenizer(text, QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Only the first [Desktop Entry] group counts; actions and other groups have their own Exec.
            inEntry = !seenEntry && line == u"[Desktop Entry]";
            seenEntry = seenEntry || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        // The first "=" separates key from value, so `Exec=env A=b prog` keeps its second one. A
        // line with no "=" or with nothing before it is skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.first(equals).trimmed().toString();
        // Translated values ("Name[de]") are left out: the untranslated one names the program.
        if (key.contains(QLatin1Char('[')) || keys.contains(key))
            continue;
        // Trimming comes before the escapes are undone, so a blank written as `\s` at either end
        // of a value survives.
        keys.insert(key, entryValue(line.sliced(equals + 1).trimmed().toString()));
    }
    // A missing key reads as an empty string: an entry without Type or Categories is refused, one
    // without Hidden is not.
    if (keys.value(QStringLiteral("Type")) != u"Application" || keys.value(QStringLiteral("Hidden")) == u"true"
        || !hasBrowserCategory(keys.value(QStringLiteral("Categories"))))
        return std::nullopt;
    // Exec carries two layers of escaping, undone in this order: entryValue has removed the file's
    // own, execArguments removes the quoting. Four backslashes inside quotes become two, then one.
    const auto command = execArguments(keys.value(QStringLiteral("Exec")));
    // The first argument is the program to run, so a field code there leaves nothing definite to
    // start.
    if (!command || command->isEmpty() || command->front().contains(QLatin1Char('%')))
        return std::nullopt;
    const QString name = keys.value(QStringLiteral("Name")).trimmed();
    return InstalledBrowser { id, name.isEmpty() ? id : name, *command };
}

QList<InstalledBrowser> installedBrowsersIn(const QStringList& applicationFolders)
{
    QList<InstalledBrowser> browsers;
    QSet<QString> seenEntries;
    QSet<QString> seenIds;
    for (const QString& folder : applicationFolders) {
        const QDir root(folder);
        QDirIterator files(folder, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (files.hasNext())
            paths.append(files.next());
        // The iterator promises no order; sorting makes it repeatable which of two entries with
        // clashing ids wins.
        paths.sort();
        for (const QString& path : std::as_const(paths)) {
            // The desktop-file id: the path under the folder with its separators written as "-".
            const QString id = root.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seenEntries.contains(id))
                continue;
            // Marked before the file is read, so an entry that is hidden, unreadable or no browser
            // still masks the same id in later folders. Marking only accepted entries would bring
            // back a browser that an earlier folder hides.
            seenEntries.insert(id);
            QFile file(path);
            if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
                continue;
            auto browser = readBrowserDesktopEntry(file.readAll(), id);
            // seenEntries is case-sensitive, this set is not: "Foo.desktop" and "foo.desktop" are
            // two entries but would be equal browsers, so only the first one read as a browser is
            // kept.
            if (!browser || seenIds.contains(browser->id.toLower()))
                continue;
            seenIds.insert(browser->id.toLower());
            browsers.append(std::move(*browser));
        }
    }
    // Browsers with the same name stay in folder order, so the one from the earlier folder comes
    // first.
    std::stable_sort(browsers.begin(), browsers.end(),
        [](const InstalledBrowser& a, const InstalledBrowser& b) { return a.name.toLower() < b.name.toLower(); });
    return browsers;
}

QList<InstalledBrowser> installedBrowsers(bool refresh)
{
    // The optional tells "not scanned yet" from "scanned, none found", so a system without
    // browsers is not searched again at every call.
    static std::optional<QList<InstalledBrowser>> found;
    if (!found || refresh)
        found = installedBrowsersIn(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
    return *found;
}

QString browserFamily(const QString& name)
{
    const QString lower = name.trimmed().toLower();
    if (lower.contains(u"chromium"))
        return QStringLiteral("chromium");
    static const std::array<QString, 8> families { QStringLiteral("firefox"), QStringLiteral("edge"),
        QStringLiteral("opera"), QStringLiteral("brave"), QStringLiteral("vivaldi"), QStringLiteral("helium"),
        QStringLiteral("thorium"), QStringLiteral("chrome") };
    // Order decides when a name holds several of these words: "chrome" is last, so "Thorium
    // Chrome" belongs to "thorium". A name containing "chromium" never gets this far.
    for (const QString& family : families) {
        if (lower.contains(family))
            return family;
    }
    return lower;
}

std::optional<InstalledBrowser> guessInstalledBrowser(const QString& name, const QList<InstalledBrowser>& installed)
{
    const QString family = browserFamily(name);
    for (const InstalledBrowser& browser : installed) {
        if (browserFamily(browser.name) == family)
            return browser;
    }
    return std::nullopt;
}

bool browserAvailable(const QString& program, const QList<InstalledBrowser>& installed)
{
    if (program.isEmpty())
        return false;
    if (std::any_of(installed.begin(), installed.end(),
            [&program](const InstalledBrowser& b) { return b.id.compare(program, Qt::CaseInsensitive) == 0; }))
        return true;
    // Only an absolute path is accepted, so the answer does not depend on the current directory.
    const QFileInfo file(program);
    return file.isAbsolute() && file.isFile();
}

std::optional<InstalledBrowser> programFor(const PairedBrowser& browser, const QList<InstalledBrowser>& installed)
{
    if (!browser.app)
        return guessInstalledBrowser(browser.label, installed);
    for (const InstalledBrowser& candidate : installed) {
        if (candidate.id.compare(*browser.app, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    // A chosen program that is not in the list is still returned rather than replaced by a guess.
    // Its empty command makes browserCommandFor use the id as the program.
    return InstalledBrowser { *browser.app, browser.appName.value_or(browser.label), {} };
}

QStringList browserCommandFor(const InstalledBrowser& browser, const QString& address)
{
    if (browser.command.isEmpty())
        return { browser.id, address };
    QStringList arguments;
    bool placed = false;
    for (const QString& part : browser.command) {
        const bool whole = part.size() == 2 && part.front() == QLatin1Char('%');
        // A field code that is a whole argument is replaced or dropped as a whole. `{firefox,
        // --new-window, %u}` becomes `{firefox, --new-window, <address>}`, and a second such code
        // adds nothing.
        if (whole && (part == u"%U" || part == u"%F" || part == u"%u" || part == u"%f")) {
            if (!placed)
                arguments.append(address);
            placed = true;
            continue;
        }
        // Dropped before expansion, since a lone code such as `%i` would otherwise leave an empty
        // argument behind.
        if (whole && part != u"%%" && part != u"%c")
            continue;
        QString expanded;
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (part[i] != QLatin1Char('%') || i + 1 == part.size()) {
                expanded.append(part[i]);
                continue;
            }
            const QChar code = part[++i];
            if (code == QLatin1Char('%')) {
                expanded.append(QLatin1Char('%'));
            } else if (code == QLatin1Char('c')) {
                // Codes inside a longer argument are expanded in place: `--url=%u` becomes
                // `--url=` followed by the address. Codes without a branch here vanish and leave
                // the text around them.
                expanded.append(browser.name);
            } else if (!placed && (code == QLatin1Char('u') || code == QLatin1Char('f'))) {
                expanded.append(address);
                placed = true;
            }
        }
        arguments.append(expanded);
    }
    if (!placed)
        arguments.append(address);
    return arguments;
}

bool openInBrowser(const QString& program, const QString& address, const QList<InstalledBrowser>& installed)
{
    // Checked before the program is looked up, so no other scheme, such as "file", reaches a
    // command line.
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https"))
        return false;
    QStringList arguments;
    for (const InstalledBrowser& candidate : installed) {
        if (candidate.id.compare(program, Qt::CaseInsensitive) == 0) {
            arguments = browserCommandFor(candidate, address);
            break;
        }
    }
    // browserCommandFor always returns at least the address, so an empty list means that no
    // installed id matched.
    if (arguments.isEmpty()) {
        const QFileInfo file(program);
        if (!file.isAbsolute() || !file.isFile() || !file.isExecutable()) {
            debugPrint(QStringLiteral("Could not open %1: it is not a browser this computer lists.").arg(program));
            return false;
        }
        arguments = { program, address };
    }
    QProcess process;
    // takeFirst also removes the program from the list; it has to run before the rest is passed on
    // as arguments.
    process.setProgram(arguments.takeFirst());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // True says only that the process was started. It runs on independently, and whether the page
    // opens is not known here.
    if (!process.startDetached()) {
        debugPrint(QStringLiteral("Could not open %1: %2").arg(program, process.errorString()));
        return false;
    }
    return true;
}

// Works from the stored list, so a browser installed since the last scan is found by its id only
// after installedBrowsers(true).
bool openInBrowser(const QString& program, const QString& address)
{
    return openInBrowser(program, address, installedBrowsers());
}

} // namespace pelmora
