/*
 * Checks the account page's connection section: its rows, key lines, sync pill and warnings, along
 * with the colours for a sign-in that runs out, the date text, the toasts after copying setups and
 * the order of copying. Most tests take one sample connection, change a field or two and pass it
 * to connectionSectionView with a formatter and a fixed present moment. The view is plain data, so
 * the tests compare strings and flags.
 */
#include "state/accounts/connection_section.h"

#include "state/time_formatting.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// The sign-in dates further down are counted in days from this moment, so the real clock plays no
// part.
const DateTime sectionNow = DateTime::utc(2026, 3, 2, 12);

// The formatter handed to the view. For the sample's connectedAt it gives 2025-12-01, without a
// time of day.
QString sectionWhen(DateTime t)
{
    return connectionCopyDate(t);
}

AccountConnection sectionConnection()
{
    AccountConnection c;
    c.networkName = QStringLiteral("X");
    c.method = connectionMethodText(PlatformTier::byokApi, c.networkName);
    // Two details share the label Blog, with another between them, to show how their row keys are
    // told apart. The leading flag marks a detail whose value is withheld.
    c.details = { { false, QStringLiteral("Blog"), QStringLiteral("one") },
        { true, QStringLiteral("Client key"), QStringLiteral("Not shown: it is one of the stored keys") },
        { false, QStringLiteral("Blog"), QStringLiteral("two") } };
    c.storedKeys = { QStringLiteral("Access token"), QStringLiteral("Refresh token") };
    c.connectedAt = DateTime::utc(2025, 12, 1, 9);
    c.rotatesRefreshTokens = true;
    return c;
}

TEST(ConnectionSection, RowsKeysAndTheOneDeviceWarning)
{
    const auto view = connectionSectionView(sectionConnection(), KeysTravel::thisDeviceOnly, sectionWhen, sectionNow);
    // Each row is flattened to key, label, value and tone, so one comparison covers them all and a
    // failure prints the full list. A row without a tone ends in a bare bar.
    QStringList rows;
    for (const auto& r : view.rows)
        rows.append(r.key + u'|' + r.label + u'|' + r.value + u'|' + r.tone);
    // The number in a detail's key counts earlier details with the same label, not its place in
    // the list: the second Blog is #1 although it is the third detail.
    EXPECT_EQ(rows,
        (QStringList {
            QStringLiteral("network|Network|X|"),
            QStringLiteral("method|How it posts|Automatically, through the official X API and your own "
                           "developer app|"),
            QStringLiteral("detail:Blog#0|Blog|one|"),
            QStringLiteral("detail:Client key#0|Client key|Not shown: it is one of the stored keys|muted"),
            QStringLiteral("detail:Blog#1|Blog|two|"),
        }));
    // Row 3 is the client key, after the network, the method and the first Blog.
    EXPECT_TRUE(view.rows[3].withheld);
    // Guards the index into keyLines below.
    ASSERT_EQ(view.keyLines.size(), 2);
    EXPECT_EQ(
        view.keyLines[0].label + QStringLiteral(": ") + view.keyLines[0].value, QStringLiteral("Access token: stored"));
    EXPECT_TRUE(view.noKeysText.isEmpty());
    EXPECT_EQ(view.pillText, QStringLiteral("Only on this device"));
    EXPECT_EQ(view.pillTone, QStringLiteral("neutral"));
    EXPECT_EQ(view.travelExplanation,
        QStringLiteral("To have them on another device, turn on Settings > Sync, or use Settings > Data & privacy > "
                       "Move to another device."));
    EXPECT_EQ(view.oneDeviceWarning,
        QStringLiteral("X can stay connected on only one device: the first device to renew the sign-in ends "
                       "the other's."));
    EXPECT_EQ(view.connected, QStringLiteral("2025-12-01"));

    // Sync that is not working warns just like keys kept on this device; only working sync removes
    // the warning.
    const struct {
        KeysTravel travel;
        const char* pill;
        const char* tone;
        bool warned;
    } travels[] = {
        { KeysTravel::synced, "Synced", "success", false },
        { KeysTravel::syncNotWorking, "Sync is not working", "warning", true },
        { KeysTravel::thisDeviceOnly, "Only on this device", "neutral", true },
    };
    for (const auto& t : travels) {
        const auto v = connectionSectionView(sectionConnection(), t.travel, sectionWhen, sectionNow);
        EXPECT_EQ(v.pillText, QString::fromLatin1(t.pill));
        EXPECT_EQ(v.pillTone, QString::fromLatin1(t.tone));
        EXPECT_EQ(!v.oneDeviceWarning.isEmpty(), t.warned);
    }
}

// The pill and the one-device warning speak about keys, so both have to stay empty here, even
// though the keys are said to be on this device only.
TEST(ConnectionSection, WithoutKeysASentenceTakesTheirPlace)
{
    auto demo = sectionConnection();
    demo.storedKeys.clear();
    demo.demo = true;
    // Copied after the keys were cleared, so the two connections differ only in the demo flag.
    auto missing = demo;
    missing.demo = false;
    for (const auto* c : { &demo, &missing }) {
        const auto v = connectionSectionView(*c, KeysTravel::thisDeviceOnly, sectionWhen, sectionNow);
        EXPECT_TRUE(v.keyLines.isEmpty());
        EXPECT_TRUE(v.pillText.isEmpty());
        EXPECT_TRUE(v.oneDeviceWarning.isEmpty());
        // Compares with the function that makes the sentence, so its wording is not fixed here.
        EXPECT_EQ(v.noKeysText, noStoredKeysText(*c));
        // The pointer tells which of the two is being checked: having no keys is normal for a demo
        // account and a warning for the other one.
        EXPECT_EQ(v.noKeysWarning, c == &missing);
    }
}

TEST(ConnectionSection, SignInColours)
{
    const auto day = std::chrono::hours(24);
    // The two endsOn rows enclose the threshold: ten days ahead is coloured, exactly fourteen days
    // ahead is not yet. A sign-in that renews has no end date and no colour.
    const struct {
        SignInState state;
        std::optional<DateTime> end;
        const char* tone;
    } cases[] = {
        { SignInState::endsOn, sectionNow + 10 * day, "warning" },
        { SignInState::endsOn, sectionNow + 14 * day, "" },
        { SignInState::ended, sectionNow - day, "danger" },
        { SignInState::renews, std::nullopt, "" },
    };
    for (const auto& c : cases) {
        SignInLifetime l;
        l.state = c.state;
        l.end = c.end;
        // The tone is checked from the function itself and then again as it arrives in the view's
        // row.
        EXPECT_EQ(connectionSignInTone(l, sectionNow), QString::fromLatin1(c.tone));
        auto connection = sectionConnection();
        connection.signIn = l;
        const auto view = connectionSectionView(connection, KeysTravel::synced, sectionWhen, sectionNow);
        // The sign-in row comes after the details, so last() finds it however many details there
        // are.
        EXPECT_EQ(view.rows.last().key, QStringLiteral("signIn"));
        EXPECT_EQ(view.rows.last().tone, QString::fromLatin1(c.tone));
    }
}

TEST(ConnectionSection, MomentsInThePersonsClock)
{
    // The month name and AM would otherwise follow the locale of the machine.
    QLocale::setDefault(QLocale::c());
    ScopedLocalZone zone(QTimeZone("Europe/Berlin"));
    const DateTime t = DateTime::utc(2026, 3, 5, 8, 30);
    // Berlin is one hour ahead of UTC on 5 March, before summer time starts, so 08:30 UTC reads
    // 9:30. The second flag chooses the 24-hour clock.
    EXPECT_EQ(connectionWhen(t, TimeFormatting { false, false }), QStringLiteral("5 Mar 2026, 9:30 AM"));
    EXPECT_EQ(connectionWhen(t, TimeFormatting { false, true }), QStringLiteral("5 Mar 2026, 09:30"));
}

TEST(ConnectionSection, CopyAllToasts)
{
    // In the result, the flag says the keychain did not answer and the number counts the accounts
    // whose keys were not read. The flag decides which explanation follows. One account is named
    // without a number and zero takes the plural, while the count of unread keys has its own
    // singular and plural.
    const struct {
        int accounts;
        AllConnectionSetups result;
        const char* message;
        const char* icon;
    } cases[] = {
        { 1, { {}, false, 0 }, "Setup copied, without keys or passwords", "check" },
        { 4, { {}, false, 1 },
            "Setups of 4 accounts copied, without keys or passwords. The keys of 1 account could not be read on this "
            "device.",
            "warning" },
        { 5, { {}, true, 4 },
            "Setups of 5 accounts copied, without keys or passwords. The keychain did not answer, so the keys of 4 "
            "accounts were not read: unlock it and copy again.",
            "warning" },
        { 2, { {}, true, 1 },
            "Setups of 2 accounts copied, without keys or passwords. The keychain did not answer, so the keys of 1 "
            "account were not read: unlock it and copy again.",
            "warning" },
        { 0, { {}, false, 0 }, "Setups of 0 accounts copied, without keys or passwords", "check" },
    };
    for (const auto& c : cases) {
        const auto toast = copyAllSetupsToast(c.accounts, c.result);
        EXPECT_EQ(toast.message, QString::fromUtf8(c.message));
        EXPECT_EQ(toast.icon, QString::fromLatin1(c.icon));
    }
}

TEST(ConnectionSection, CopyOrderIsByTierThenList)
{
    // The tiers are mixed on purpose, and within a tier the given order has to survive: o1 is
    // fourth here but comes out first, with o2 right behind it.
    const std::pair<const char*, PlatformTier> given[] = {
        { "h1", PlatformTier::handoff },
        { "b1", PlatformTier::byokApi },
        { "w1", PlatformTier::webSession },
        { "o1", PlatformTier::openApi },
        { "b2", PlatformTier::byokApi },
        { "o2", PlatformTier::openApi },
    };
    QList<ConnectedAccount> accounts;
    for (const auto& [id, tier] : given) {
        ConnectedAccount a;
        a.id = QString::fromLatin1(id);
        a.tier = tier;
        accounts.append(a);
    }
    QStringList ids;
    for (const auto& a : accountsInCopyOrder(accounts))
        ids.append(a.id);
    // The expected order of tiers is open API, own key, web session and handoff.
    EXPECT_EQ(ids.join(u','), QStringLiteral("o1,o2,b1,b2,w1,h1"));
}

} // namespace
} // namespace pelmora
