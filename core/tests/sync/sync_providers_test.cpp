/*
 * Checks the table of sync providers: the order and shape of its rows, lookup by id, which rows a
 * platform is offered, and the help text it shows there. The tests reach the same rows by walking
 * syncProviders() or through syncProviderById(), and row() wraps that lookup for ids expected to
 * exist. Most checks run in loops over rows or cases, where SCOPED_TRACE or a message names the
 * row that failed.
 */
#include "sync/sync_providers.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Returns a reference, so an unknown id needs something to refer to: a default-constructed row
// that lives until the program ends. The EXPECT records the failure, and the calling test goes on
// without dereferencing null.
const SyncProvider& row(const QString& id)
{
    const SyncProvider* found = syncProviderById(id);
    EXPECT_TRUE(found) << id.toStdString();
    static const SyncProvider missing;
    return found ? *found : missing;
}

} // namespace

TEST(SyncProviderTable, listsTheRowsGroupedByKindInTheSetUpOrder)
{
    QStringList ids;
    // Kept in table order so that is_sorted can compare the enumerators. The check therefore also
    // ties the declaration order of SyncBackendKind to the order of the groups: moving an
    // enumerator can fail it with the table untouched.
    QList<SyncBackendKind> kinds;
    for (const SyncProvider& p : syncProviders()) {
        ids << p.id;
        kinds << p.kind;
    }
    // The list is compared whole, so adding, removing or moving a row means changing it here too.
    EXPECT_EQ(ids,
        (QStringList { u"onedrive"_s, u"googledrive"_s, u"dropbox"_s, u"icloud"_s, u"box"_s, u"mega"_s,
            u"pcloud-drive"_s, u"proton"_s, u"syncdotcom"_s, u"syncthing"_s, u"nextcloud-client"_s, u"folder"_s,
            u"googledrive-direct"_s, u"nextcloud"_s, u"owncloud"_s, u"koofr"_s, u"pcloud"_s, u"kdrive"_s, u"fastmail"_s,
            u"hetzner-box"_s, u"synology"_s, u"qnap"_s, u"webdav"_s, u"aws"_s, u"r2"_s, u"b2"_s, u"wasabi"_s,
            u"idrive-e2"_s, u"scaleway"_s, u"do-spaces"_s, u"hetzner-s3"_s, u"storj"_s, u"minio"_s, u"s3"_s }));
    // Kinds never interleave: folders, then Google Drive, then WebDAV, then S3.
    EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end()));

    for (const SyncProvider& p : syncProviders()) {
        SCOPED_TRACE(p.id.toStdString());
        EXPECT_FALSE(p.name.isEmpty());
        EXPECT_FALSE(p.hint.isEmpty());
        // These two kinds need an address from the user, so their rows must carry an example of
        // one. Folder and Google Drive rows must have none.
        const bool server = p.kind == SyncBackendKind::webdav || p.kind == SyncBackendKind::s3;
        EXPECT_EQ(p.urlExample.has_value(), server);
        if (p.kind == SyncBackendKind::webdav) {
            EXPECT_TRUE(p.urlExample->startsWith(u"https://"_s) && p.urlExample->endsWith(u"/PELMORA"_s));
        }
        if (p.kind != SyncBackendKind::folder) {
            EXPECT_FALSE(p.iosHint || p.androidHint) << "phone hints belong to folder rows";
        }
        // "r2" is the one row with a preset region. A default given to another row fails here.
        EXPECT_EQ(p.defaultRegion, p.id == u"r2"_s ? std::optional(u"auto"_s) : std::nullopt);
    }
}

TEST(SyncProviderTable, findsRowsByTheirExactId)
{
    struct Case {
        std::optional<QString> id;
        std::optional<QString> found;
        std::optional<SyncBackendKind> kind;
    };
    // The lookup neither folds case nor trims: "S3" and " dropbox" find nothing. An empty id and
    // no id at all also give null, so callers may pass an unset choice straight in.
    const Case cases[] = {
        { u"s3"_s, u"s3"_s, SyncBackendKind::s3 },
        { u"S3"_s, std::nullopt, std::nullopt },
        { u"googledrive"_s, u"googledrive"_s, SyncBackendKind::folder },
        { u"googledrive-direct"_s, u"googledrive-direct"_s, SyncBackendKind::googleDrive },
        { u" dropbox"_s, std::nullopt, std::nullopt },
        { u""_s, std::nullopt, std::nullopt },
        { std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.value_or(u"<none>"_s).toStdString());
        const SyncProvider* p = syncProviderById(c.id);
        // ASSERT stops on a mismatch, so inside the branch below c.found is known to hold a value.
        ASSERT_EQ(p != nullptr, c.found.has_value());
        if (p) {
            EXPECT_EQ(p->id, *c.found);
            EXPECT_EQ(p->kind, *c.kind);
        }
    }
    // Compares addresses, not contents: the lookup has to return the row inside the table rather
    // than a copy, and "s3" has to be the last row.
    EXPECT_EQ(syncProviderById(u"s3"_s), &syncProviders().back());
}

TEST(SyncProviderTable, offersFolderRowsOnAPhoneOnlyWithAHintForIt)
{
    struct Case {
        const char* id;
        bool android;
        bool ios;
        bool offered;
    };
    // Among folder rows, "icloud" is offered on iOS but not on Android, and "googledrive" on
    // neither. "googledrive-direct", "nextcloud" and "s3" are of other kinds and are offered on
    // the phone asked about.
    const Case cases[] = {
        { "googledrive", false, true, false },
        { "icloud", false, true, true },
        { "googledrive", true, false, false },
        { "icloud", true, false, false },
        { "dropbox", true, false, true },
        { "googledrive-direct", false, true, true },
        { "nextcloud", true, false, true },
        { "s3", false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(row(QString::fromLatin1(c.id)).availableOn(c.android, c.ios), c.offered);
    }
    // Both flags false stands for a desktop, where no row may be held back.
    for (const SyncProvider& p : syncProviders())
        EXPECT_TRUE(p.availableOn(false, false)) << "a desktop offers every row: " << p.id.toStdString();
}

TEST(SyncProviderTable, givesEachPlatformItsOwnHelp)
{
    struct Case {
        const char* id;
        bool android;
        bool ios;
        QString text;
    };
    // The texts are compared whole, so a change of wording must be made here as well. Adjacent
    // literals are joined before the prefix and suffix apply, which is why the u on the first
    // piece and the _s on the last cover the whole text.
    const Case cases[] = {
        { "onedrive", false, false,
            u"Pick a folder inside your OneDrive folder, for example OneDrive\\PELMORA. Right-click it and choose "
            "\"Always keep on this device\"."_s },
        { "onedrive", false, true,
            u"OneDrive does not let other apps pick its folders (it is grayed out in the folder picker), so pick the "
            "file: install the OneDrive app and sign in, then Choose the sync file and select PELMORA.pelmorasync "
            "under OneDrive (your computer makes it there), or Create the sync file to make it under OneDrive from "
            "this device. If OneDrive is missing, open the Files app, tap Browse, then \u22ef > Edit, and turn it "
            "on."_s },
        { "syncdotcom", false, true,
            u"Install the Sync.com app and sign in, then Choose folder and pick a folder under Sync. If it is missing "
            "from the picker, open the Files app, tap Browse, then \u22ef > Edit, and turn it on. If it is grayed "
            "out, use Choose the sync file or Create the sync file instead."_s },
        { "proton", true, false,
            u"Install the Proton Drive app and sign in. Then Choose the sync file and select PELMORA.pelmorasync in "
            "Proton Drive (your computer makes it there), or Create the sync file to make it in Proton Drive from "
            "this phone. If Proton Drive is missing from the picker or saving fails, use WebDAV or S3."_s },
        { "nextcloud-client", false, true,
            u"Install the Nextcloud (or ownCloud) app and sign in, then Choose folder and pick a folder under "
            "Nextcloud. If it is missing from the picker, open the Files app, tap Browse, then \u22ef > Edit, and "
            "turn it on. If it is grayed out, use Choose the sync file or Create the sync file instead."_s },
        { "syncthing", false, true,
            u"Install M\u00f6bius Sync (Syncthing for iPhone), share a folder with your computers, then Choose "
            "folder and pick it under On My iPhone > M\u00f6bius Sync."_s },
        // A phone without its own hint reads the desktop one.
        { "r2", true, false,
            u"R2 > Manage API tokens: an \"Object Read & Write\" token for one bucket. Free up to 10 GB."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(row(QString::fromLatin1(c.id)).hintFor(c.android, c.ios), c.text);
    }
}
