/*
 * Holds the fixed table of places a sync file can live, with the setup text a user sees for each.
 * Four functions append the rows by group: synced folders, Google Drive reached directly, WebDAV
 * servers and S3 storage. The table is built once, on first use, and shared read-only from then
 * on, so lookups can hand out plain pointers into it. A row's kind and its optional phone hints
 * together decide where it is offered and which text is shown. Adding a service means adding a row
 * with an id no other row uses.
 */
#include "sync/sync_providers.h"

namespace pelmora {

namespace {

using Kind = SyncBackendKind;

// A Files-app phone hint: the same sentences for every service whose app shows up in the picker.
QString iosFolderHint(const QString& app, const QString& place)
{
    // Both values go into one arg call, which fills %1 and %2 in a single step, so a percent sign
    // inside the app name cannot be taken for a marker. The place is separate because the folder
    // may be named differently from the app.
    return QStringLiteral("Install the %1 app and sign in, then Choose folder and pick a folder under %2. If it is "
                          "missing from the picker, open the Files app, tap Browse, then \u22ef > Edit, and turn it "
                          "on. If it is grayed out, use Choose the sync file or Create the sync file instead.")
        .arg(app, place);
}

// A service that greys its folders out in the iOS picker: the file itself is picked.
QString iosFileHint(const QString& app)
{
    // One arg call replaces every %1, so the app name is passed once although the text uses it
    // many times. The sync file's name is written out in the text, so it has to be edited here,
    // and in the Android hint, if that name changes.
    return QStringLiteral("%1 does not let other apps pick its folders (it is grayed out in the folder picker), so "
                          "pick the file: install the %1 app and sign in, then Choose the sync file and select "
                          "PELMORA.pelmorasync under %1 (your computer makes it there), or Create the sync file to "
                          "make it under %1 from this device. If %1 is missing, open the Files app, tap Browse, then "
                          "\u22ef > Edit, and turn it on.")
        .arg(app);
}

// Steers the user to the file rather than a folder, and names WebDAV and S3 as the way out when
// the app is missing from the picker or cannot save.
QString androidFileHint(const QString& app)
{
    return QStringLiteral("Install the %1 app and sign in. Then Choose the sync file and select PELMORA.pelmorasync in "
                          "%1 (your computer makes it there), or Create the sync file to make it in %1 from this "
                          "phone. If %1 is missing from the picker or saving fails, use WebDAV or S3.")
        .arg(app);
}

// Builds a row for a folder that another program syncs. The two phone hints double as switches:
// passing nullopt for one hides the row on that system, as availableOn reads it. Both are required
// arguments, so each new row has to decide.
SyncProvider folderRow(
    QString id, QString name, QString hint, std::optional<QString> ios, std::optional<QString> android)
{
    // The values are matched by position. The last two, the example address and the region, stay
    // empty because a folder row has no server.
    return SyncProvider { std::move(id), std::move(name), Kind::folder, std::move(hint), std::move(ios),
        std::move(android), std::nullopt, std::nullopt };
}

// Builds a row for a server the user types an address for. It needs no phone hints, because
// availableOn offers any kind but folder everywhere and hintFor falls back to the general text.
SyncProvider serverRow(
    QString id, QString name, Kind kind, QString hint, QString example, std::optional<QString> region = std::nullopt)
{
    return SyncProvider { std::move(id), std::move(name), kind, std::move(hint), std::nullopt, std::nullopt,
        std::move(example), std::move(region) };
}

// Folders another program keeps in sync.
void folderRows(QList<SyncProvider>& rows)
{
    // The order of these calls is the order of the table. This service uses the file hint on iOS,
    // since its folders are grayed out in the picker there.
    rows.push_back(folderRow(QStringLiteral("onedrive"), QStringLiteral("OneDrive"),
        QStringLiteral("Pick a folder inside your OneDrive folder, for example OneDrive\\PELMORA. Right-click it and "
                       "choose \"Always keep on this device\"."),
        iosFileHint(QStringLiteral("OneDrive")), androidFileHint(QStringLiteral("OneDrive"))));
    // No hint for either phone system, so this row appears on desktops only. Its text sends users
    // with phones to the googledrive-direct row, which is offered everywhere.
    rows.push_back(folderRow(QStringLiteral("googledrive"), QStringLiteral("Google Drive"),
        QStringLiteral("Install Google Drive for desktop, then pick a folder in \"My Drive\" (the G: drive on "
                       "Windows). Set it to \"Available offline\". Phones and tablets cannot use this folder: if one "
                       "should sync too, choose Google Drive (direct) on every device instead."),
        std::nullopt, std::nullopt));
    rows.push_back(folderRow(QStringLiteral("dropbox"), QStringLiteral("Dropbox"),
        QStringLiteral("Pick a folder inside your Dropbox folder. Make it \"Available offline\"."),
        iosFolderHint(QStringLiteral("Dropbox"), QStringLiteral("Dropbox")),
        androidFileHint(QStringLiteral("Dropbox"))));
    // Has its own iOS text, because nothing has to be installed there, only switched on in
    // Settings. The missing Android hint hides the row on Android.
    rows.push_back(folderRow(QStringLiteral("icloud"), QStringLiteral("iCloud Drive"),
        QStringLiteral("On a Mac, pick a folder in iCloud Drive and turn off \"Optimise Mac Storage\" for it. On "
                       "Windows, use iCloud for Windows and pick a folder in iCloud Drive."),
        QStringLiteral("Choose folder and pick a folder in iCloud Drive. iCloud Drive must be on: Settings > your "
                       "name > iCloud > iCloud Drive."),
        std::nullopt));
    rows.push_back(folderRow(QStringLiteral("box"), QStringLiteral("Box"),
        QStringLiteral("Install Box Drive and pick a folder in it; mark it \"Make available offline\"."),
        iosFolderHint(QStringLiteral("Box"), QStringLiteral("Box")), androidFileHint(QStringLiteral("Box"))));
    // Like OneDrive, this one takes the iOS hint for picking the file itself instead of a folder.
    rows.push_back(folderRow(QStringLiteral("mega"), QStringLiteral("MEGA"),
        QStringLiteral("In the MEGA desktop app, sync a local folder, then pick that folder."),
        iosFileHint(QStringLiteral("MEGA")), androidFileHint(QStringLiteral("MEGA"))));
    // The id ends in -drive because the WebDAV table has a row for the same service under the id
    // pcloud. The phone hints name the app, which is called pCloud, not pCloud Drive.
    rows.push_back(folderRow(QStringLiteral("pcloud-drive"), QStringLiteral("pCloud Drive"),
        QStringLiteral("Pick a folder in pCloud Drive that is set to sync offline (or a pCloud Sync folder)."),
        iosFolderHint(QStringLiteral("pCloud"), QStringLiteral("pCloud")), androidFileHint(QStringLiteral("pCloud"))));
    rows.push_back(folderRow(QStringLiteral("proton"), QStringLiteral("Proton Drive"),
        QStringLiteral("Install the Proton Drive app and pick a folder it syncs; keep it available offline."),
        iosFolderHint(QStringLiteral("Proton Drive"), QStringLiteral("Proton Drive")),
        androidFileHint(QStringLiteral("Proton Drive"))));
    // Here the two arguments differ: the app to install is Sync.com, but the folder to look for in
    // the picker is Sync.
    rows.push_back(folderRow(QStringLiteral("syncdotcom"), QStringLiteral("Sync.com"),
        QStringLiteral("Pick a folder inside your Sync folder."),
        iosFolderHint(QStringLiteral("Sync.com"), QStringLiteral("Sync")),
        androidFileHint(QStringLiteral("Sync.com"))));
    // Both phone texts are written out because each system needs a different app, and because on
    // Android this service offers a real folder, which androidFileHint does not cover.
    rows.push_back(folderRow(QStringLiteral("syncthing"), QStringLiteral("Syncthing"),
        QStringLiteral("Pick a folder Syncthing shares between your devices. No cloud at all: your devices sync with "
                       "each other directly."),
        QStringLiteral("Install M\u00f6bius Sync (Syncthing for iPhone), share a folder with your computers, then "
                       "Choose folder and pick it under On My iPhone > M\u00f6bius Sync."),
        QStringLiteral("Install Syncthing-Fork, share a folder with your computers, then Choose folder and pick that "
                       "folder on this phone.")));
    // The id keeps this synced folder apart from the WebDAV rows nextcloud and owncloud, which
    // reach the same kind of server without the desktop client.
    rows.push_back(folderRow(QStringLiteral("nextcloud-client"), QStringLiteral("Nextcloud or ownCloud app"),
        QStringLiteral("Pick a folder the Nextcloud (or ownCloud) desktop client syncs."),
        iosFolderHint(QStringLiteral("Nextcloud (or ownCloud)"), QStringLiteral("Nextcloud")),
        QStringLiteral("Install the Nextcloud (or ownCloud) app and sign in, then Choose folder and pick a folder "
                       "under it, or Choose the sync file. You can also use the WebDAV option with the same "
                       "server.")));
    // The catch-all comes last in its group, after the named services. It has both phone hints, so
    // a folder choice remains on each system.
    rows.push_back(folderRow(QStringLiteral("folder"), QStringLiteral("Any other synced folder"),
        QStringLiteral("Any folder another program keeps in sync, or a network share every computer can reach."),
        QStringLiteral("Any location the Files app shows that your other devices also reach: Choose folder, or "
                       "Choose the sync file where folders are grayed out."),
        QStringLiteral("A folder on this phone that another app keeps in sync (Syncthing-Fork, FolderSync, "
                       "Autosync), or the sync file in any app the picker shows.")));
}

// Google Drive, reached directly.
void googleDriveRows(QList<SyncProvider>& rows)
{
    // Filled in directly because neither helper fits: the kind is not folder, and there is no
    // example address to show. Without phone hints the long general text is shown on phones too,
    // which is why it speaks of every device. The last sentence matters to users who already sync
    // through the desktop folder: the two ways do not see each other's file.
    rows.push_back(SyncProvider { QStringLiteral("googledrive-direct"), QStringLiteral("Google Drive (direct)"),
        Kind::googleDrive,
        QStringLiteral(
            "PELMORA reaches Google Drive itself through your own Google Cloud project (the one for PELMORA's "
            "YouTube connection works too). In the Google Cloud console: enable the Google Drive API; set up the "
            "OAuth consent screen (External) with the drive.file scope; under Audience > Test users, add your own "
            "Google address (every account you will sign in with); optionally click Publish app so sign-ins do not "
            "expire after 7 days; then create an OAuth client of type \"Desktop app\" and paste its Client ID and "
            "Client secret here. The file goes in a \"PELMORA Sync\" folder in My Drive. Choose this option on every "
            "device: it cannot see a file Google Drive for desktop put in a folder."),
        std::nullopt, std::nullopt, std::nullopt, std::nullopt });
}

// WebDAV servers.
void webdavRows(QList<SyncProvider>& rows)
{
    // The example addresses in this group end in a PELMORA folder, not at the server's root. Words
    // in capitals such as USERNAME are for the user to replace.
    rows.push_back(serverRow(QStringLiteral("nextcloud"), QStringLiteral("Nextcloud"), Kind::webdav,
        QStringLiteral("Files > Settings (bottom left) shows the WebDAV address. Create an app password under "
                       "Settings > Security."),
        QStringLiteral("https://cloud.example.com/remote.php/dav/files/USERNAME/PELMORA")));
    rows.push_back(serverRow(QStringLiteral("owncloud"), QStringLiteral("ownCloud"), Kind::webdav,
        QStringLiteral("Settings > Security creates an app password. ownCloud Infinite Scale shows its WebDAV address "
                       "under the file details."),
        QStringLiteral("https://cloud.example.com/remote.php/dav/files/USERNAME/PELMORA")));
    rows.push_back(serverRow(QStringLiteral("koofr"), QStringLiteral("Koofr"), Kind::webdav,
        QStringLiteral("Your Koofr e-mail as the username and an app password from Preferences > Password > App "
                       "passwords."),
        QStringLiteral("https://app.koofr.net/dav/Koofr/PELMORA")));
    // A row has room for one example address, so the one for the EU region is given in the hint
    // instead.
    rows.push_back(serverRow(QStringLiteral("pcloud"), QStringLiteral("pCloud (WebDAV)"), Kind::webdav,
        QStringLiteral("If your account is in the EU region, use https://ewebdav.pcloud.com/PELMORA instead. Your "
                       "pCloud e-mail and password."),
        QStringLiteral("https://webdav.pcloud.com/PELMORA")));
    // The account's number is part of the host name, so the hint explains where to find it before
    // the user can complete the example.
    rows.push_back(serverRow(QStringLiteral("kdrive"), QStringLiteral("Infomaniak kDrive"), Kind::webdav,
        QStringLiteral("The kDrive ID is the number in your kDrive web address. Create an application password in "
                       "your Infomaniak account."),
        QStringLiteral("https://KDRIVE_ID.connect.kdrive.infomaniak.com/PELMORA")));
    rows.push_back(serverRow(QStringLiteral("fastmail"), QStringLiteral("Fastmail Files"), Kind::webdav,
        QStringLiteral("Your Fastmail address and an app password with \"Files (WebDAV)\" access (Settings > Privacy "
                       "& Security)."),
        QStringLiteral("https://myfiles.fastmail.com/PELMORA")));
    rows.push_back(serverRow(QStringLiteral("hetzner-box"), QStringLiteral("Hetzner Storage Box"), Kind::webdav,
        QStringLiteral("Turn on WebDAV for the Storage Box in the Hetzner console; the username looks like "
                       "u123456."),
        QStringLiteral("https://u123456.your-storagebox.de/PELMORA")));
    // The port in the hint and the one in the example are the same, 5006; change them together.
    rows.push_back(serverRow(QStringLiteral("synology"), QStringLiteral("Synology NAS"), Kind::webdav,
        QStringLiteral("Install \"WebDAV Server\" in Package Center and turn on HTTPS (port 5006). Reach it from "
                       "outside home through QuickConnect or a VPN."),
        QStringLiteral("https://nas.example.com:5006/home/PELMORA")));
    rows.push_back(serverRow(QStringLiteral("qnap"), QStringLiteral("QNAP NAS"), Kind::webdav,
        QStringLiteral("Control Panel > Network & File Services > WebDAV: turn it on and give your user WebDAV access "
                       "to the shared folder."),
        QStringLiteral("https://nas.example.com:8081/Public/PELMORA")));
    // The general WebDAV entry closes the group, for servers without a row of their own.
    rows.push_back(serverRow(QStringLiteral("webdav"), QStringLiteral("Any WebDAV server"), Kind::webdav,
        QStringLiteral("The WebDAV address of a folder, with a username and password."),
        QStringLiteral("https://dav.example.com/files/PELMORA")));
}

// S3-compatible storage.
void s3Rows(QList<SyncProvider>& rows)
{
    // The examples in this group are bare endpoints with no path, unlike the WebDAV ones, because
    // the bucket is asked for separately.
    rows.push_back(serverRow(QStringLiteral("aws"), QStringLiteral("Amazon S3"), Kind::s3,
        QStringLiteral("An IAM key allowed to read and write one bucket (s3:GetObject, s3:PutObject, "
                       "s3:DeleteObject)."),
        QStringLiteral("https://s3.eu-central-1.amazonaws.com")));
    // The only row that passes a region. The others leave it empty, and where the region matters
    // their hint or example endpoint shows it.
    rows.push_back(serverRow(QStringLiteral("r2"), QStringLiteral("Cloudflare R2"), Kind::s3,
        QStringLiteral("R2 > Manage API tokens: an \"Object Read & Write\" token for one bucket. Free up to 10 GB."),
        QStringLiteral("https://ACCOUNT_ID.r2.cloudflarestorage.com"), QStringLiteral("auto")));
    // The hint maps this service's own terms to the usual pair: keyID is the access key and
    // applicationKey is the secret.
    rows.push_back(serverRow(QStringLiteral("b2"), QStringLiteral("Backblaze B2"), Kind::s3,
        QStringLiteral("App Keys > Add a New Application Key for one bucket. The keyID is the access key, the "
                       "applicationKey the secret."),
        QStringLiteral("https://s3.us-west-004.backblazeb2.com")));
    rows.push_back(serverRow(QStringLiteral("wasabi"), QStringLiteral("Wasabi"), Kind::s3,
        QStringLiteral("Access Keys > Create new access key; use the region of your bucket."),
        QStringLiteral("https://s3.eu-central-1.wasabisys.com")));
    rows.push_back(serverRow(QStringLiteral("idrive-e2"), QStringLiteral("IDrive e2"), Kind::s3,
        QStringLiteral("Access Keys > Create access key, and copy the endpoint of your region."),
        QStringLiteral("https://x1y2.fra.idrivee2-12.com")));
    // The example endpoint contains fr-par, one of the regions listed in the hint, so the user can
    // see which part to swap.
    rows.push_back(serverRow(QStringLiteral("scaleway"), QStringLiteral("Scaleway"), Kind::s3,
        QStringLiteral("Regions: fr-par, nl-ams or pl-waw. Create an API key with Object Storage access."),
        QStringLiteral("https://s3.fr-par.scw.cloud")));
    rows.push_back(serverRow(QStringLiteral("do-spaces"), QStringLiteral("DigitalOcean Spaces"), Kind::s3,
        QStringLiteral("API > Spaces Keys; the region is part of the endpoint (nyc3, ams3, sgp1...)."),
        QStringLiteral("https://nyc3.digitaloceanspaces.com")));
    // Separate from hetzner-box, which is a WebDAV row: same provider, but another product and
    // another kind of backend.
    rows.push_back(serverRow(QStringLiteral("hetzner-s3"), QStringLiteral("Hetzner Object Storage"), Kind::s3,
        QStringLiteral("Locations: fsn1, nbg1 or hel1 (also the region). Create S3 credentials in the Hetzner "
                       "console."),
        QStringLiteral("https://fsn1.your-objectstorage.com")));
    rows.push_back(serverRow(QStringLiteral("storj"), QStringLiteral("Storj"), Kind::s3,
        QStringLiteral("Create S3 credentials (\"Access Keys\") in the Storj console."),
        QStringLiteral("https://gateway.storjshare.io")));
    rows.push_back(serverRow(QStringLiteral("minio"), QStringLiteral("MinIO"), Kind::s3,
        QStringLiteral("Your MinIO server address and an access key for one bucket."),
        QStringLiteral("https://minio.example.com:9000")));
    rows.push_back(serverRow(QStringLiteral("s3"), QStringLiteral("Any S3-compatible storage"), Kind::s3,
        QStringLiteral("The S3 API endpoint, a bucket, and an access key with its secret."),
        QStringLiteral("https://s3.example.com")));
}

// The call order sets the order of the groups. A list that shows the rows as they stand begins
// with synced folders and ends with S3 storage.
QList<SyncProvider> buildTable()
{
    QList<SyncProvider> rows;
    folderRows(rows);
    googleDriveRows(rows);
    webdavRows(rows);
    s3Rows(rows);
    return rows;
}

} // namespace

// Both flags false means a desktop, where each row is offered. If both were set, iOS would win, as
// it does in hintFor.
bool SyncProvider::availableOn(bool android, bool ios) const
{
    // Direct and server kinds do not depend on another app's folder showing up in a phone's
    // picker, so they need no phone hint to be offered.
    if (kind != Kind::folder)
        return true;
    // For a folder row the presence of the hint is the answer: icloud has one for iOS but none for
    // Android, and googledrive has neither.
    if (ios)
        return iosHint.has_value();
    if (android)
        return androidHint.has_value();
    return true;
}

// Falls back to the general text when the phone hint is missing. That suits server rows, but for a
// folder row hidden on a phone it returns desktop steps, so ask availableOn first. For example,
// googledrive on iOS yields the text about the desktop program.
QString SyncProvider::hintFor(bool android, bool ios) const
{
    if (ios && iosHint)
        return *iosHint;
    if (android && androidHint)
        return *androidHint;
    return hint;
}

const QList<SyncProvider>& syncProviders()
{
    // A local static is built on the first call, and the language makes that safe when several
    // threads call at once. It is const and lives until the program ends, which keeps pointers to
    // its rows valid.
    static const QList<SyncProvider> rows = buildTable();
    return rows;
}

// Returns null both for no id and for an id not in the table, so callers must check before using
// the result. The pointer refers to the shared table and must not be deleted.
const SyncProvider* syncProviderById(const std::optional<QString>& id)
{
    if (!id)
        return nullptr;
    // A plain scan is enough for a few dozen rows. The comparison is exact and case-sensitive, and
    // the first match wins, so a second row with the same id could never be found.
    for (const SyncProvider& row : syncProviders()) {
        if (row.id == *id)
            return &row;
    }
    return nullptr;
}

} // namespace pelmora
