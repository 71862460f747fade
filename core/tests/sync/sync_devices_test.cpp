// Three devices, each with its own data folder, over one shared folder that a "cloud client" also
// touches: it sets aside a device's write as a conflict copy, leaves a file cut short for a while and
// puts back older versions. Whatever the interleaving, the devices end with the same accounts, keys,
// posts and settings, and with the last edit of each.

#include "sync_devices.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <map>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

struct Expected {
    std::map<QString, QString> postText; // id → text of the last edit, for posts that still exist
    std::map<QString, QString> accountKeys; // id → access token of the last renewal
    std::map<QString, int> settings; // key → last value
};

QString uuidFor(int n)
{
    return u"%1-0000-4000-8000-000000000000"_s.arg(n, 8, 16, QChar(u'0'));
}

SecretMap keysWith(const QString& token, DateTime expires)
{
    return SecretMap { { u"access_token"_s, token }, { u"expires_at"_s, expires.toTimestamp() } };
}

template<typename V> std::string shown(const std::map<QString, V>& map)
{
    QStringList parts;
    for (const auto& [k, v] : map) {
        if constexpr (std::is_same_v<V, QString>)
            parts.push_back(k + u'=' + v);
        else
            parts.push_back(k + u'=' + QString::number(v));
    }
    return parts.join(u", "_s).toStdString();
}

} // namespace

TEST(SyncDevices, convergeWithEveryEditKeptWhateverTheCloudClientDoes)
{
    for (quint32 seed = 1; seed <= 12; ++seed) {
        VirtualTime time;
        time.endWaitsUpTo(std::chrono::minutes(5));
        QTemporaryDir shared;
        QTemporaryDir side;
        const QString mainFile = QDir(shared.path()).filePath(syncFileName);
        std::vector<std::unique_ptr<TestDevice>> devices;
        for (const QString& id : { u"laptop"_s, u"phone"_s, u"tablet"_s })
            devices.push_back(std::make_unique<TestDevice>(id, shared.path(), time));
        for (auto& d : devices)
            d->sync();

        QRandomGenerator random(seed);
        Expected expected;
        std::map<QString, int> postOwner;
        std::map<QString, int> accountOwner;
        QList<QByteArray> history;
        std::optional<QByteArray> cutShort; // the whole file while the main file is cut short
        int serial = 0;
        int copies = 0;
        QStringList trace;
        const auto remember = [&] {
            if (cutShort)
                return;
            const QByteArray now = fileBytes(mainFile);
            if (!now.isEmpty() && (history.isEmpty() || history.last() != now))
                history.push_back(now);
        };
        for (int step = 0; step < 70; ++step) {
            time.advance(std::chrono::seconds(7));
            const int who = int(random.bounded(3));
            TestDevice& d = *devices[std::size_t(who)];
            const int op = int(random.bounded(100));
            if (op < 30) {
                const Json before = deviceContent(d);
                try {
                    d.sync();
                    EXPECT_FALSE(cutShort) << "a pass over a file cut short succeeded";
                } catch (const BackupException&) {
                    EXPECT_TRUE(cutShort) << "seed " << seed << ": " << trace.join(u"\n"_s).toStdString();
                    EXPECT_EQ(deviceContent(d), before) << "a failed pass changed the device";
                }
                QStringList held;
                for (auto it = d.settings->cbegin(); it != d.settings->cend(); ++it)
                    held.push_back(it.key() + u'=' + QString::fromStdString(it.value().value.dump()));
                trace.push_back(u"%1 syncs (%2) %3"_s.arg(d.id, held.join(u","_s), d.log.lines.join(u" | "_s)));
                d.log.lines.clear();
                remember();
            } else if (op < 42) {
                const QString id = u"post-%1"_s.arg(++serial);
                const QString text = u"text %1 by %2"_s.arg(serial).arg(d.id);
                waitForTask(d.posts->upsert(testPost(id, text, time.now())));
                postOwner[id] = who;
                expected.postText[id] = text;
                trace.push_back(u"%1 writes %2"_s.arg(d.id, id));
            } else if (op < 54) {
                const QList<PostPtr> mine = waitForTask(d.posts->all());
                QList<PostPtr> owned;
                for (const PostPtr& p : mine) {
                    if (postOwner[p->id] == who)
                        owned.push_back(p);
                }
                if (owned.isEmpty())
                    continue;
                const PostPtr p = owned[int(random.bounded(owned.size()))];
                if (random.bounded(3) == 0) {
                    waitForTask(d.posts->delete_(p->id));
                    expected.postText.erase(p->id);
                    trace.push_back(u"%1 deletes %2"_s.arg(d.id, p->id));
                } else {
                    const QString text = u"edit %1 by %2"_s.arg(++serial).arg(d.id);
                    PostChanges changes;
                    changes.text = text;
                    changes.updatedAt = time.now().toLocal();
                    waitForTask(d.posts->upsert(std::make_shared<const Post>(p->copyWith(changes))));
                    expected.postText[p->id] = text;
                    trace.push_back(u"%1 edits %2"_s.arg(d.id, p->id));
                }
            } else if (op < 60) {
                const QString id = uuidFor(++serial);
                waitForTask(d.accounts->upsert(testAccount(id, u"user%1"_s.arg(serial), time.now())));
                const QString token = u"token-%1"_s.arg(serial);
                waitForTask(d.secrets->write(id, keysWith(token, time.now().add(std::chrono::hours(2)))));
                accountOwner[id] = who;
                expected.accountKeys[id] = token;
                trace.push_back(u"%1 connects %2"_s.arg(d.id, id));
            } else if (op < 66) {
                QList<QString> owned;
                for (const auto& [id, owner] : accountOwner) {
                    if (owner == who && waitForTask(d.accounts->get(id)))
                        owned.push_back(id);
                }
                if (owned.isEmpty())
                    continue;
                const QString id = owned[int(random.bounded(owned.size()))];
                const QString token = u"token-%1"_s.arg(++serial);
                waitForTask(d.secrets->write(id, keysWith(token, time.now().add(std::chrono::hours(2)))));
                expected.accountKeys[id] = token;
                trace.push_back(u"%1 renews %2"_s.arg(d.id, id));
            } else if (op < 80) {
                const QString key = u"setting%1"_s.arg(random.bounded(4));
                const int value = ++serial;
                d.settings->insert(key, SyncItem { Json(value), time.now() });
                expected.settings[key] = value;
                trace.push_back(u"%1 sets %2"_s.arg(d.id, key));
            } else if (op < 87) {
                // The device's write lands in its own copy of the folder; the cloud client keeps the other
                // side and sets this one aside as a conflict copy.
                if (cutShort || !QFile::exists(mainFile))
                    continue;
                const QString sideFile = QDir(side.path()).filePath(syncFileName);
                QFile::remove(sideFile);
                ASSERT_TRUE(QFile::copy(mainFile, sideFile));
                d.backend->setTarget(std::make_shared<FolderSyncBackend>(side.path()));
                d.sync();
                d.backend->setTarget(std::make_shared<FolderSyncBackend>(shared.path()));
                putFile(QDir(shared.path())
                            .filePath(u"PELMORA (%1's conflicted copy %2).pelmorasync"_s.arg(d.id).arg(++copies)),
                    fileBytes(sideFile));
                trace.push_back(u"%1 syncs into a conflict copy"_s.arg(d.id));
            } else if (op < 93) {
                if (cutShort) {
                    putFile(mainFile, *cutShort);
                    cutShort.reset();
                    trace.push_back(u"the cloud client finishes the file"_s);
                } else if (QFile::exists(mainFile)) {
                    cutShort = fileBytes(mainFile);
                    putFile(mainFile, cutShort->left(cutShort->size() / 2));
                    trace.push_back(u"the cloud client cuts the file short"_s);
                }
            } else {
                if (cutShort || history.size() < 2)
                    continue;
                const qsizetype back = 1 + qsizetype(random.bounded(int(history.size() - 1)));
                putFile(mainFile, history[history.size() - 1 - back]);
                trace.push_back(u"the cloud client puts back a version %1 writes old"_s.arg(back));
            }
        }
        if (cutShort)
            putFile(mainFile, *cutShort);
        for (int round = 0; round < 3; ++round) {
            for (auto& d : devices) {
                time.advance(std::chrono::seconds(7));
                d->sync();
            }
        }

        const std::string context = "seed " + std::to_string(seed) + ": " + trace.join(u"\n"_s).toStdString();
        const Json first = deviceContent(*devices[0]);
        for (auto& d : devices)
            EXPECT_EQ(deviceContent(*d), first) << d->id.toStdString() << "\n" << context;
        std::map<QString, QString> texts;
        for (auto it = first["posts"].begin(); it != first["posts"].end(); ++it)
            texts[toQString(it.key())] = toQString(it.value()["text"].get<std::string>());
        EXPECT_EQ(shown(texts), shown(expected.postText)) << context;
        std::map<QString, QString> tokens;
        for (auto it = first["keys"].begin(); it != first["keys"].end(); ++it)
            tokens[toQString(it.key())] = toQString(it.value()["access_token"].get<std::string>());
        EXPECT_EQ(shown(tokens), shown(expected.accountKeys)) << context;
        EXPECT_EQ(first["accounts"].size(), expected.accountKeys.size()) << context;
        std::map<QString, int> settings;
        for (auto it = first["settings"].begin(); it != first["settings"].end(); ++it)
            settings[toQString(it.key())] = it.value().get<int>();
        EXPECT_EQ(shown(settings), shown(expected.settings)) << context;
        // Every conflict copy was merged and removed.
        EXPECT_EQ(QDir(shared.path()).entryList(QDir::Files), QStringList { syncFileName }) << context;
        if (HasFailure())
            break;
    }
}
