#pragma once

// The browser programs the bridge may start to open a hand-off page: only those the system lists as web
// browsers (XDG desktop entries of the WebBrowser category) or a program the person picked themself. Each is
// started with an argument list, never through a shell.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

struct PairedBrowser;

/// A browser program the bridge can start.
struct InstalledBrowser {
    /// The desktop entry's id ("chromium.desktop"), or the absolute path of a program the person picked.
    QString id;
    QString name;
    /// The program and its arguments as the desktop entry gives them, field codes still in; empty for a picked
    /// program, which gets the address as its only argument.
    QStringList command;

    /// Equal when the ids are, ignoring case.
    friend bool operator==(const InstalledBrowser& a, const InstalledBrowser& b)
    {
        return a.id.compare(b.id, Qt::CaseInsensitive) == 0;
    }
};

size_t qHash(const InstalledBrowser& browser, size_t seed = 0);

/// Reads one desktop entry: a browser when its [Desktop Entry] group is an application of the WebBrowser
/// category, neither hidden nor without a command. `id` is the entry's desktop-file id.
std::optional<InstalledBrowser> readBrowserDesktopEntry(QByteArrayView content, const QString& id);

/// The browsers in these applications folders, searched in order (an entry id found again later is the same
/// entry, masked by the first), each id once, sorted by name ignoring case.
QList<InstalledBrowser> installedBrowsersIn(const QStringList& applicationFolders);

/// The browsers of the system's applications folders, read once per process and again with `refresh`.
QList<InstalledBrowser> installedBrowsers(bool refresh = false);

/// The family of a browser's name: "chromium", "firefox", "edge", ... or the trimmed, lower-cased name itself.
QString browserFamily(const QString& name);

/// The first installed browser whose name is of the same family as `name`.
std::optional<InstalledBrowser> guessInstalledBrowser(const QString& name, const QList<InstalledBrowser>& installed);

/// Whether the program can be started: an installed browser's id (ignoring case) or an absolute path to a file.
bool browserAvailable(const QString& program, const QList<InstalledBrowser>& installed);

/// The program a paired browser opens pages in: its own, or the installed one guessed from its label.
std::optional<InstalledBrowser> programFor(const PairedBrowser& browser, const QList<InstalledBrowser>& installed);

/// The argument list that opens the address with the desktop entry's command: the first file or address field
/// code becomes the address (which is appended when the command has none), the other field codes go.
QStringList browserCommandFor(const InstalledBrowser& browser, const QString& address);

/// Starts the program on an "http" or "https" address, as a process of its own. False, with a line on the
/// debug console, for any other address, a program that is neither an installed browser nor an absolute path
/// to an executable file, or a start that failed.
bool openInBrowser(const QString& program, const QString& address, const QList<InstalledBrowser>& installed);
bool openInBrowser(const QString& program, const QString& address);

} // namespace pelmora
