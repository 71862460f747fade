// The hosts a hand-off job lets the extension fill, the browser programs the bridge may start (only those the
// system lists as browsers, or the person's pick, each with an argument list and no shell), and the paired
// browsers' programs.

#include "wait_for.h"

#include "platform/browser_job_hosts.h"
#include "platform/browser_programs.h"
#include "platform/io_browser_bridge.h"
#include "storage/secret_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// Checks which hosts a job covers, how desktop entries become browser commands, what may be
// started, and which program belongs to a paired browser. Most tests are tables fed to plain
// functions. Those that start a program use a shell script that records its arguments in a file,
// which the test then waits for and compares. The last ones run an IoBrowserBridge that never
// listens, on an in-memory store: the list of browsers is written to the store, the bridge loads,
// guesses and saves, and the store is read back. This helper creates missing folders, then writes
// the file.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

/// A program that writes the arguments it was started with, each ended by a NUL, to `record`.
QString recorderProgram(const QString& folder, const QString& record)
{
    // The path is the same on each call in a folder, so a later call rewrites the script to record
    // into its own file.
    const QString path = folder + QStringLiteral("/recorder");
    // Writes to a ".part" file and renames it afterwards. The reader waits only for the file to
    // exist, and the rename makes it appear complete. The NUL after each argument keeps spaces and
    // line breaks inside an argument apart from the ends of arguments.
    writeFile(path,
        "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.toUtf8() + ".part'\nmv '" + record.toUtf8() + ".part' '"
            + record.toUtf8() + "'\n");
    // A newly written file is not executable, and the program is started directly, so the owner
    // needs the execute right.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Waits for the record, then splits it at the NULs. For the bytes "a", NUL, "b", NUL it gives "a"
// and "b". A run without arguments gives one empty text, because printf applies its format once
// even then.
QStringList recordedArguments(const QString& record)
{
    // Far beyond what a started shell script needs.
    EXPECT_TRUE(waitUntil([&record] { return QFileInfo::exists(record); })) << "the program never ran";
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    // The last NUL ends an argument and does not separate two; left in place it would add an empty
    // argument at the end.
    if (data.endsWith('\0'))
        data.chop(1);
    QStringList arguments;
    for (const QByteArray& part : data.split('\0'))
        arguments.append(QString::fromUtf8(part));
    return arguments;
}

// Turns literals into a QStringList through UTF-8, so that the tables can stay short.
QStringList texts(const std::vector<const char*>& list)
{
    QStringList out;
    for (const char* text : list)
        out.append(QString::fromUtf8(text));
    return out;
}

// Builds a browser without a desktop entry. An empty command stands for a program picked by path,
// whose id is then what gets started.
InstalledBrowser program(const char* id, const char* name, const std::vector<const char*>& command = {})
{
    return { QString::fromUtf8(id), QString::fromUtf8(name), texts(command) };
}

} // namespace

// The lists are compared with their order: the address's own host comes first, followed by its
// other forms and the network's further hosts.
TEST(BrowserJobHosts, GivesTheHostItsNetworksAliasesAndSecondSite)
{
    struct Case {
        const char* address;
        const char* platformId;
        std::vector<const char*> hosts;
    };
    // "X.com" is lowered to "x.com" before the network's aliases are added. A Mastodon server gets
    // its own host alone. The last three addresses, a mailto link, an empty text and a bare path,
    // name no host and give an empty list, whatever the platform.
    const Case cases[] = {
        { "https://www.tumblr.com/new/text", "tumblr", { "www.tumblr.com", "tumblr.com" } },
        { "https://X.com/compose/post?text=a", "x",
            { "x.com", "www.x.com", "mobile.x.com", "twitter.com", "www.twitter.com", "mobile.twitter.com" } },
        // The bare forms meet: "www.bsky.app" is the same network as "bsky.app".
        { "https://www.bsky.app/intent/compose", "bluesky", { "www.bsky.app", "bsky.app" } },
        { "https://www.instagram.com/", "instagram",
            { "www.instagram.com", "instagram.com", "business.facebook.com" } },
        // The second site belongs to the network, not to the host.
        { "https://www.instagram.com/", "facebook", { "www.instagram.com", "instagram.com" } },
        { "https://mastodon.social/share?text=a", "mastodon", { "mastodon.social" } },
        { "https://studio.youtube.com/channel/x/videos/upload", "youtube",
            { "studio.youtube.com", "youtube.com", "www.youtube.com", "m.youtube.com" } },
        { "mailto:someone@example.org", "x", {} },
        { "", "x", {} },
        { "/new/text", "tumblr", {} },
    };
    for (const Case& c : cases) {
        // Both inputs matter: the same Instagram address gains the second site under one platform
        // id and not under another.
        EXPECT_EQ(browserJobHosts(QString::fromUtf8(c.address), QString::fromUtf8(c.platformId)), texts(c.hosts))
            << c.address << " for " << c.platformId;
    }
}

TEST(BrowserJobHosts, BareHostTrimsLowersAndDropsOneLeadingWww)
{
    const std::pair<const char*, const char*> cases[] = {
        { "  WWW.Tumblr.COM \t", "tumblr.com" },
        { "www.www.example.org", "www.example.org" },
        { "wwwx.com", "wwwx.com" },
        { "x.com", "x.com" },
        { "", "" },
    };
    for (const auto& [host, bare] : cases)
        EXPECT_EQ(bareHost(QString::fromUtf8(host)), QString::fromUtf8(bare)) << host;
}

// Being a supported network is not enough: the page's host must be covered by the extension's
// list. That is why a Mastodon server, whose address can be anything, is not filled.
TEST(BrowserJobHosts, TheExtensionFillsOnlyThePagesItKnows)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "https://x.com/compose/post", "x", true },
        // Through an alias the extension's list covers.
        { "https://www.twitter.com/intent/tweet", "x", true },
        { "https://m.facebook.com/", "facebook", true },
        { "https://bsky.app/intent/compose", "bluesky", true },
        { "https://www.instagram.com/", "instagram", true },
        { "https://mastodon.social/share?text=a", "mastodon", false },
        // "*.x.com" covers the domain and hosts under it, never a host that merely ends in its letters.
        { "https://evilx.com/compose", "x", false },
        { "https://x.com.example.org/compose", "x", false },
        // An exact entry covers only the equal host.
        { "https://sub.bsky.app.example/", "bluesky", false },
        { "not an address", "x", false },
        { "", "x", false },
    };
    // Text that is no address goes through the same function and gives false, so callers need not
    // check it beforehand.
    for (const auto& [address, platformId, fills] : cases) {
        EXPECT_EQ(extensionFillsPage(QString::fromUtf8(address), QString::fromUtf8(platformId)), fills)
            << address << " for " << platformId;
    }
}

// Reduces a browser's display name to one word by which a label and an installed program can be
// matched.
TEST(BrowserPrograms, FamilyOfAName)
{
    // The order of the known words decides, not their place in the name: in "Brave (Chromium
    // based)" the later word wins. A name with no known word becomes its own family, trimmed and
    // lowered, so "  Ladybird  " gives "ladybird".
    const std::pair<const char*, const char*> cases[] = {
        { "Chromium Web Browser", "chromium" },
        // "chromium" wins over any other word.
        { "Brave (Chromium based)", "chromium" },
        { "Firefox ESR", "firefox" },
        // The earlier word of the list wins: "edge" before "chrome".
        { "Microsoft Edge (Chrome engine)", "edge" },
        { "Google Chrome", "chrome" },
        { "  Ladybird  ", "ladybird" },
        { "", "" },
    };
    for (const auto& [name, family] : cases)
        EXPECT_EQ(browserFamily(QString::fromUtf8(name)), QString::fromUtf8(family)) << name;
}

// Reading is strict: an entry that is incomplete, hidden, malformed or not a browser gives no
// result at all, so no half-read command can be started.
TEST(BrowserPrograms, ReadsOnlyDesktopEntriesOfWebBrowsers)
{
    struct Case {
        const char* what;
        QByteArray content;
        // An empty optional means that the entry must be refused; an empty list would instead mean
        // a browser without a command.
        std::optional<std::vector<const char*>> command; // none: not a browser
        const char* name = "";
    };
    // Ends with a line break inside the main group, so the "hidden" case can add one more key to
    // it. The translated name must not replace the plain one.
    const QByteArray chromium = "[Desktop Entry]\nType=Application\nName=Chromium\nName[de]=Chromium-Browser\n"
                                "Exec=/usr/bin/chromium %U\nCategories=Network;WebBrowser;\n";
    // In the quoted case the escapes are undone twice. The file holds "a \\"b\\""; reading the
    // value turns each double backslash into one, and reading the quotes then turns \" into a
    // plain quote, which leaves a "b". The \s in the name becomes a space. Field codes such as %U
    // stay in the command and are filled in only when it is started.
    const Case cases[] = {
        { "a browser", chromium, std::vector<const char*> { "/usr/bin/chromium", "%U" }, "Chromium" },
        { "quoted arguments and escapes",
            "[Desktop Entry]\nType=Application\nName=Fox\\sBrowser\nCategories=WebBrowser\n"
            "Exec=\"/opt/my fox/fox\" --class \"a \\\\\"b\\\\\"\" %u\n",
            std::vector<const char*> { "/opt/my fox/fox", "--class", "a \"b\"", "%u" }, "Fox Browser" },
        { "no name: the id", "[Desktop Entry]\nType=Application\nExec=surf %u\nCategories=WebBrowser;\n",
            std::vector<const char*> { "surf", "%u" }, "test.desktop" },
        { "a text editor",
            "[Desktop Entry]\nType=Application\nName=Edit\nExec=edit %F\nCategories=Utility;TextEditor;\n",
            std::nullopt },
        { "the category only in an action",
            "[Desktop Entry]\nType=Application\nName=Edit\nExec=edit\n[Desktop Action x]\nCategories=WebBrowser\n",
            std::nullopt },
        { "a category that only starts alike",
            "[Desktop Entry]\nType=Application\nName=B\nExec=b\nCategories=WebBrowserTools;\n", std::nullopt },
        { "hidden", chromium + "Hidden=true\n", std::nullopt },
        { "a link, not an application",
            "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\nCategories=WebBrowser;\n", std::nullopt },
        { "no command", "[Desktop Entry]\nType=Application\nName=B\nCategories=WebBrowser;\n", std::nullopt },
        { "an open quote", "[Desktop Entry]\nType=Application\nName=B\nExec=\"b %u\nCategories=WebBrowser;\n",
            std::nullopt },
        { "a field code for a program", "[Desktop Entry]\nType=Application\nName=B\nExec=%u\nCategories=WebBrowser;\n",
            std::nullopt },
        { "no group", "Type=Application\nName=B\nExec=b\nCategories=WebBrowser;\n", std::nullopt },
        { "not text", QByteArray("\xff\xfe[\0\0", 5), std::nullopt },
    };
    for (const Case& c : cases) {
        const auto browser = readBrowserDesktopEntry(c.content, QStringLiteral("test.desktop"));
        // Asserted, so that once a browser is there the expected command is there too and may be
        // read below.
        ASSERT_EQ(browser.has_value(), c.command.has_value()) << c.what;
        // A rightly refused entry has nothing more to compare.
        if (!browser)
            continue;
        EXPECT_EQ(browser->command, texts(*c.command)) << c.what;
        EXPECT_EQ(browser->name, QString::fromUtf8(c.name)) << c.what;
        // The id is the one passed in, not something read from the content, so it can serve as the
        // name when the entry has none.
        EXPECT_EQ(browser->id, QStringLiteral("test.desktop")) << c.what;
    }
}

// Lays out a person's folder and a system folder with overlapping entries, and expects one browser
// for each id.
TEST(BrowserPrograms, ListsTheFoldersBrowsersOnceSortedByName)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString user = root.filePath(QStringLiteral("user"));
    const QString system = root.filePath(QStringLiteral("system"));
    // Makes a minimal browser entry that ends in a line break, so that a caller can append further
    // keys to the group.
    const auto entry = [](const char* name, const char* exec) -> QByteArray {
        return QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + exec
            + "\nCategories=Network;WebBrowser;\n";
    };
    writeFile(system + QStringLiteral("/chromium.desktop"), entry("Chromium", "/usr/bin/chromium %U"));
    writeFile(system + QStringLiteral("/firefox-esr.desktop"), entry("Firefox ESR", "/usr/bin/firefox-esr %u"));
    // An entry in a subfolder gets the path as its id, with dashes for slashes:
    // org/kde/falkon.desktop becomes org-kde-falkon.desktop.
    writeFile(system + QStringLiteral("/org/kde/falkon.desktop"), entry("falkon", "falkon %u"));
    writeFile(system + QStringLiteral("/gedit.desktop"),
        "[Desktop Entry]\nType=Application\nName=Gedit\nExec=gedit %U\nCategories=TextEditor;\n");
    // The person's own entries come first and mask the system's entry of the same id, even to hide it.
    writeFile(user + QStringLiteral("/chromium.desktop"), entry("Chromium (mine)", "/opt/chromium/chrome %U"));
    // Hidden, yet it still claims its id. If it were simply skipped, the system's Firefox would
    // come back into the list.
    writeFile(user + QStringLiteral("/firefox-esr.desktop"), entry("Firefox ESR", "firefox-esr %u") + "Hidden=true\n");
    // The content is that of a browser, but the file name does not end in .desktop.
    writeFile(user + QStringLiteral("/notes.txt"), entry("Not an entry", "x"));

    // The order of the folders is their priority. The last one does not exist and adds nothing,
    // without failing the rest.
    const QList<InstalledBrowser> browsers
        = installedBrowsersIn({ user, system, root.filePath(QStringLiteral("none")) });
    QStringList ids;
    QStringList names;
    for (const InstalledBrowser& browser : browsers) {
        ids.append(browser.id);
        names.append(browser.name);
    }
    // Five .desktop files lead to two browsers: the two Chromium entries become one, both Firefox
    // entries are gone, and Gedit is no browser.
    EXPECT_EQ(ids, texts({ "chromium.desktop", "org-kde-falkon.desktop" }));
    EXPECT_EQ(names, texts({ "Chromium (mine)", "falkon" }));
    // Guards the index on the next line.
    ASSERT_FALSE(browsers.isEmpty());
    // The command is the person's own and not the system's, so masking replaces the entire entry.
    EXPECT_EQ(browsers[0].command, texts({ "/opt/chromium/chrome", "%U" }));
}

// Turns a stored command into the arguments to start. The address is put in once, in the place its
// field code marks.
TEST(BrowserPrograms, CommandsTakeTheAddressInPlaceOfTheFirstFieldCode)
{
    const QString address = QStringLiteral("https://x.com/compose/post?text=a%20b");
    struct Case {
        std::vector<const char*> command;
        QStringList arguments;
    };
    // In the second case %u takes the address and the %U after it is dropped, so the page opens
    // once. "--app=%u" is filled within its argument. In the fourth, %i vanishes, %c becomes the
    // name "Fox" and "100%%" becomes "100%"; none of these takes an address, so it is added at the
    // end.
    const Case cases[] = {
        { { "chromium", "%U" }, texts({ "chromium" }) << address },
        { { "fox", "--new-window", "%u", "%U" }, texts({ "fox", "--new-window" }) << address },
        { { "app", "--app=%u" }, texts({ "app" }) << QStringLiteral("--app=") + address },
        { { "fox", "%i", "--class", "%c", "100%%" }, texts({ "fox", "--class", "Fox", "100%" }) << address },
        // Without a field code the address comes last.
        { { "surf" }, texts({ "surf" }) << address },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(browserCommandFor(program("b.desktop", "Fox", c.command), address), c.arguments)
            << texts(c.command).join(u' ').toStdString();
    }
    // A picked program gets the address as its only argument.
    EXPECT_EQ(browserCommandFor(program("/opt/b/b", "b"), address), texts({ "/opt/b/b" }) << address);
}

// The first two parts start a real program and compare what reached it; the last one goes through
// requests that must start nothing.
TEST(BrowserPrograms, OpensOnlyWebAddressesInListedOrPickedPrograms)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Each record gets a new name, args1, args2 and so on, so a file that exists was written by
    // the run being checked.
    int run = 0;
    const auto record = [&root, &run] { return root.filePath(QStringLiteral("args%1").arg(++run)); };

    // Words a shell would act on reach the program as they are.
    const QString address = QStringLiteral("https://example.org/a?x=$(touch%20pwned);b=`id`&c='d' e");
    {
        const QString out = record();
        const QString recorder = recorderProgram(root.path(), out);
        // The list of browsers is empty, so the absolute path alone lets this program start.
        EXPECT_TRUE(openInBrowser(recorder, address, {}));
        EXPECT_EQ(recordedArguments(out), QStringList { address });
    }
    {
        const QString out = record();
        const QString recorder = recorderProgram(root.path(), out);
        // A listed browser keeps its own arguments, and the address goes in after them, where the
        // entry's %u stands.
        const QList<InstalledBrowser> installed { { QStringLiteral("recorder.desktop"), QStringLiteral("Recorder"),
            QStringList { recorder } << texts({ "--new-tab", "%u" }) } };
        // The id is matched without regard to case.
        EXPECT_TRUE(openInBrowser(QStringLiteral("Recorder.DESKTOP"), address, installed));
        EXPECT_EQ(recordedArguments(out), texts({ "--new-tab" }) << address);
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned")));

    const QString out = record();
    const QString recorder = recorderProgram(root.path(), out);
    // This browser works, as the part above showed. The refusals with its id are therefore due to
    // the address and not to the program.
    const QList<InstalledBrowser> installed { { QStringLiteral("recorder.desktop"), QStringLiteral("Recorder"),
        QStringList { recorder, QStringLiteral("%u") } } };
    // The first four fail on the address: other schemes than the web's, or nothing. The last four
    // fail on the program, with an address that was accepted above. "sh" would be found through
    // the search path, but it is neither listed nor absolute; the last two are a file that does
    // not exist and a folder.
    const std::pair<QString, QString> refused[] = {
        { QStringLiteral("recorder.desktop"), QStringLiteral("ftp://example.org/file") },
        { QStringLiteral("recorder.desktop"), QStringLiteral("file:///etc/passwd") },
        { QStringLiteral("recorder.desktop"), QStringLiteral("javascript:alert(1)") },
        { QStringLiteral("recorder.desktop"), QStringLiteral("") },
        // Neither listed as a browser nor an absolute path the person picked.
        { QStringLiteral("sh"), address },
        { QStringLiteral("other.desktop"), address },
        { root.filePath(QStringLiteral("missing")), address },
        { root.path(), address },
    };
    for (const auto& [name, target] : refused)
        EXPECT_FALSE(openInBrowser(name, target, installed)) << name.toStdString() << " " << target.toStdString();
    drainEvents();
    // The return values say that nothing was started; the absent record confirms it from the
    // program's side.
    EXPECT_FALSE(QFileInfo::exists(out));
}

// Covers whether a chosen browser can be used at the moment, and how a paired browser finds its
// program: its stored choice first, otherwise a guess from its label.
TEST(BrowserPrograms, AvailabilityAndTheProgramOfAPairedBrowser)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString picked = root.filePath(QStringLiteral("mybrowser"));
    // A plain file that was not made executable is enough for the check below: availability asks
    // for an existing file at an absolute path.
    writeFile(picked, "x");
    const QList<InstalledBrowser> installed { program("firefox-esr.desktop", "Firefox ESR", { "firefox-esr", "%u" }),
        program("chromium.desktop", "Chromium", { "chromium", "%U" }) };

    EXPECT_TRUE(browserAvailable(QStringLiteral("CHROMIUM.desktop"), installed));
    EXPECT_TRUE(browserAvailable(picked, installed));
    EXPECT_FALSE(browserAvailable(QStringLiteral("brave.desktop"), installed));
    // The same name without its folder is refused, although the file exists.
    EXPECT_FALSE(browserAvailable(QStringLiteral("mybrowser"), installed));
    EXPECT_FALSE(browserAvailable(QString(), installed));

    // Nothing is stored for this one, so the label decides: "Chromium 156" belongs to the family
    // "chromium", and so does the installed Chromium.
    PairedBrowser guessed;
    guessed.label = QStringLiteral("Chromium 156");
    EXPECT_EQ(programFor(guessed, installed)->id, QStringLiteral("chromium.desktop"));
    guessed.label = QStringLiteral("Vivaldi");
    // No installed browser is of this family. The answer is none and not just any browser, which
    // would open the page where the extension is not paired.
    EXPECT_FALSE(programFor(guessed, installed));
    // The label says Chromium while the stored program is Firefox. The stored one wins, and its
    // case does not matter.
    PairedBrowser own;
    own.label = QStringLiteral("Chromium");
    own.app = QStringLiteral("Firefox-ESR.desktop");
    EXPECT_EQ(programFor(own, installed)->name, QStringLiteral("Firefox ESR"));
    // A picked path is in no list, so its name can come only from the one saved with the pairing.
    own.app = picked;
    own.appName = QStringLiteral("My browser");
    const auto pickedProgram = programFor(own, installed);
    EXPECT_EQ(pickedProgram->id, picked);
    EXPECT_EQ(pickedProgram->name, QStringLiteral("My browser"));
}

namespace {

// Reads the entry as it is stored, past the bridge, and gives an empty list when there is none.
QList<nlohmann::json> storedBrowsers(InMemorySecretStore& secrets)
{
    const auto stored = waitForTask(secrets.read(pairedBrowsersSecretId));
    if (!stored)
        return {};
    QList<nlohmann::json> list;
    for (const auto& entry : nlohmann::json::parse(stored->value(QStringLiteral("browsers")).toStdString()))
        list.append(entry);
    return list;
}

// Puts a list into the store in the bridge's own format, as an earlier run would have left it. It
// has to happen before the bridge loads.
void storeBrowsers(InMemorySecretStore& secrets, const nlohmann::json& list)
{
    SecretMap map;
    map.insert(QStringLiteral("browsers"), QString::fromStdString(list.dump()));
    waitForTask(secrets.write(pairedBrowsersSecretId, map));
}

} // namespace

// Follows one stored list through changes in what is installed and picked. The bridge is never
// started: choosing a program needs the stored list, not the server.
TEST(BrowserBridgePrograms, GuessesMissingProgramsAndGivesTheFirstThatCanStart)
{
    const auto secrets = std::make_shared<InMemorySecretStore>();
    // Three starting points: a program that is no longer installed, a browser with a match to come
    // later, and one with a match right away.
    storeBrowsers(*secrets,
        nlohmann::json::array({
            { { "label", "Brave" }, { "token", "t1" }, { "app", "gone.desktop" }, { "appName", "Gone" } },
            { { "label", "Firefox" }, { "token", "t2" } },
            { { "label", "Chromium" }, { "token", "t3" } },
        }));
    // Declared before the bridge, whose function refers to it, so it also outlives the bridge.
    QList<InstalledBrowser> installed;
    IoBrowserBridge bridge(secrets, [] { return DateTime::utc(2026, 5, 1); }, {});
    // The function is asked again on later calls, so changing the variable below works like
    // installing or removing a browser.
    bridge.setInstalledBrowsers([&installed] { return installed; });
    installed = { program("chromium.desktop", "Chromium", { "chromium", "%U" }) };

    // Loading gives the paired browser whose family is installed its program, and saves it.
    const auto choice = waitForTask(bridge.firstChoice());
    // t1 names a program that is gone and t2 has no match yet, so the choice falls to t3, although
    // it is last in the list.
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->first.token, QStringLiteral("t3"));
    EXPECT_EQ(choice->second.id, QStringLiteral("chromium.desktop"));
    auto stored = storedBrowsers(*secrets);
    ASSERT_EQ(stored.size(), 3);
    // The missing program is left as it was stored, so the choice still holds should that browser
    // return.
    EXPECT_EQ(stored[0]["app"], "gone.desktop");
    // Without a match no "app" key is written, which keeps the entry open for a later guess.
    EXPECT_FALSE(stored[1].contains("app"));
    EXPECT_EQ(stored[2]["app"], "chromium.desktop");
    EXPECT_EQ(stored[2]["appName"], "Chromium");

    // Firefox is installed later: the first choice takes it, in stored order, and saves it as its own.
    installed.append(program("firefox-esr.desktop", "Firefox ESR", { "firefox-esr", "%u" }));
    const auto later = waitForTask(bridge.firstChoice());
    ASSERT_TRUE(later);
    // t2 stands before t3 and can start now, so it moves ahead even though t3 was chosen before.
    EXPECT_EQ(later->first.token, QStringLiteral("t2"));
    EXPECT_EQ(later->second.id, QStringLiteral("firefox-esr.desktop"));
    stored = storedBrowsers(*secrets);
    EXPECT_EQ(stored[1]["app"], "firefox-esr.desktop");

    // The person picks a program for one browser.
    waitForTask(bridge.setProgram(QStringLiteral("t1"), program("chromium.desktop", "Chromium")));
    const auto picked = waitForTask(bridge.firstChoice());
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->first.token, QStringLiteral("t1"));
    EXPECT_EQ(storedBrowsers(*secrets)[0]["appName"], "Chromium");
    // An unknown token changes nothing.
    waitForTask(bridge.setProgram(QStringLiteral("nobody"), program("x.desktop", "X")));
    EXPECT_EQ(storedBrowsers(*secrets)[0]["app"], "chromium.desktop");

    // With nothing installed no paired browser can start. The result is empty, even though three
    // pairings with programs are stored.
    installed.clear();
    EXPECT_FALSE(waitForTask(bridge.firstChoice()));
    // Ends the bridge's work while the store and the list are still there.
    waitForTask(bridge.dispose());
}

// Each case sets one detail and looks at one key of the job's JSON, to see whether it is there and
// what it holds.
TEST(BrowserJobJson, CarriesThePostsDetailsWhereTheyApply)
{
    const auto secrets = std::make_shared<InMemorySecretStore>();
    IoBrowserBridge bridge(secrets, [] { return DateTime::utc(2026, 5, 1, 8, 15); }, {});
    // The JSON is taken in the same statement, before the next case's job replaces this one. The
    // bridge has not been started, and creating a job does not need it to be.
    const auto jsonOf = [&bridge](const BrowserJobDetails& details) {
        BrowserJobInput input;
        input.platformId = QStringLiteral("x");
        input.url = QStringLiteral("https://x.com/compose/post");
        input.details = details;
        return bridge.createJob(std::move(input)).toJson();
    };
    // The padded explanation shows the trimming in each quiz case: "  Because.  " comes out as
    // "Because.".
    const auto quiz = [](const std::vector<const char*>& options, std::optional<std::int64_t> correct) {
        PostPoll poll;
        poll.kind = PollKind::quiz;
        poll.options = texts(options);
        poll.correctIndex = correct;
        poll.explanation = QStringLiteral("  Because.  ");
        return poll;
    };
    struct Case {
        const char* what;
        BrowserJobDetails details;
        const char* key;
        std::optional<nlohmann::json> value; // none: the key is left out
    };
    // A poll with all of its kinds of option: " Yes " is trimmed, the empty one is left out and
    // "No" passes as it is.
    PostPoll plain;
    plain.options = texts({ " Yes ", "", "No" });
    plain.imageOptions = true;
    // Its options are blank throughout, so nothing remains after trimming and the poll must vanish
    // as a whole.
    PostPoll blank;
    blank.options = texts({ " ", "" });
    // Dropping empty options shifts the right answer. In A, empty, C the index 2 means C, which is
    // at index 1 once the gap is closed. When the answer is itself the empty option, or lies
    // beyond the list as 2 does for A and B, the quiz is kept without a correctIndex. A single
    // thread part is no thread, so "parts" needs at least two.
    const Case cases[] = {
        { "one thread part", { .parts = texts({ "only" }) }, "parts", std::nullopt },
        { "two thread parts", { .parts = texts({ "one", "two" }) }, "parts", nlohmann::json::array({ "one", "two" }) },
        { "a blank description", { .description = QStringLiteral("  ") }, "description", std::nullopt },
        { "no tags", {}, "tags", std::nullopt },
        { "a poll", { .poll = plain }, "poll",
            nlohmann::json { { "kind", "poll" }, { "imageOptions", true }, { "options", { "Yes", "No" } } } },
        { "a quiz after an empty option", { .poll = quiz({ "A", "", "C" }, 2) }, "poll",
            nlohmann::json { { "kind", "quiz" }, { "imageOptions", false }, { "options", { "A", "C" } },
                { "correctIndex", 1 }, { "explanation", "Because." } } },
        { "a quiz whose answer is empty", { .poll = quiz({ "A", "", "C" }, 1) }, "poll",
            nlohmann::json { { "kind", "quiz" }, { "imageOptions", false }, { "options", { "A", "C" } },
                { "explanation", "Because." } } },
        { "a quiz whose answer is beyond the options", { .poll = quiz({ "A", "B" }, 2) }, "poll",
            nlohmann::json { { "kind", "quiz" }, { "imageOptions", false }, { "options", { "A", "B" } },
                { "explanation", "Because." } } },
        { "a poll without options", { .poll = blank }, "poll", std::nullopt },
        { "artwork", { .artwork = ArtworkDetails { ArtworkMaturity::mature, true, false } }, "artwork",
            nlohmann::json { { "maturity", "mature" }, { "aiGenerated", true }, { "disallowAiTraining", false } } },
    };
    for (const Case& c : cases) {
        // Written out and parsed again, so that what is compared is the text form the extension
        // would receive.
        const nlohmann::json json = nlohmann::json::parse(jsonOf(c.details).dump());
        EXPECT_EQ(json.contains(c.key), c.value.has_value()) << c.what;
        // Checks again that the key is there, because indexing a missing one would add it and
        // change the count below.
        if (c.value && json.contains(c.key)) {
            EXPECT_EQ(json[c.key], *c.value) << c.what;
        }
        // The details come after the job's own keys and before its times.
        EXPECT_EQ(json.size(), 14U + (c.value ? 1U : 0U)) << c.what;
    }
}
