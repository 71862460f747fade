/*
 * Checks the favourites list, the render warnings and the loading of the character catalogue. The
 * favourites function takes a list and gives back a new one, while warnings go through one shared
 * object, so a listener has to be attached before the report it wants to hear. The catalogue load
 * is a task that the tests wait on; it can be given a reader, which lets a test swap one asset.
 */
#include "platform/debug_console.h"
#include "state/character_data.h"
#include "util/exceptions.h"
#include "wait_for.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(Favourites, ToggleRemovesOrPutsFirstWithinTheCap)
{
    // The star is in the list twice, and one toggle takes out both copies.
    const QStringList start { QStringLiteral("★"), QStringLiteral("→"), QStringLiteral("★") };
    EXPECT_EQ(withFavouriteToggled(start, QStringLiteral("★")), QStringList { QStringLiteral("→") });
    EXPECT_EQ(withFavouriteToggled(QStringList { QStringLiteral("→") }, QStringLiteral("★")),
        (QStringList { QStringLiteral("★"), QStringLiteral("→") }));

    QStringList full;
    // Consecutive code points give distinct entries, none equal to the é toggled next, so the
    // toggle has to insert.
    for (int i = 0; i < maxCharacterFavourites; ++i)
        full.append(QString(QChar(0x2600 + i)));
    const QStringList added = withFavouriteToggled(full, QStringLiteral("é"));
    ASSERT_EQ(added.size(), maxCharacterFavourites);
    EXPECT_EQ(added.first(), QStringLiteral("é"));
    // With a cap of n, the new entry takes index 0 and the old ones move up by one: old index n -
    // 2 lands on n - 1.
    EXPECT_EQ(added.last(), full[maxCharacterFavourites - 2]); // the oldest fell off
    EXPECT_FALSE(added.contains(full.last()));
}

TEST(RenderWarnings, AWarningBeforeListeningIsPrintedButNotReceived)
{
    DebugConsoleCapture console;
    reportRenderWarning(QStringLiteral("The font Inter is missing; a fallback was used."));
    // The spy is attached between the two reports. Signals aren't replayed, so its count is 1
    // while the console has both lines.
    QSignalSpy received(RenderWarnings::instance(), &RenderWarnings::warning);
    reportRenderWarning(QStringLiteral("The text card took too long."));
    EXPECT_EQ(console.lines(),
        (QStringList { QStringLiteral("The font Inter is missing; a fallback was used."),
            QStringLiteral("The text card took too long.") }));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("The text card took too long."));
    EXPECT_EQ(RenderWarnings::instance(), RenderWarnings::create(nullptr, nullptr));
}

TEST(CharacterCatalog, LoadsFromTheBundledAssets)
{
    const auto catalog = testing::waitForTask(loadCharacterCatalog());
    ASSERT_TRUE(catalog);
    EXPECT_FALSE(catalog->groups(CharacterTab::symbols).isEmpty());
    EXPECT_FALSE(catalog->groups(CharacterTab::kaomoji).isEmpty());
    EXPECT_FALSE(catalog->search(QStringLiteral("arrow"), CharacterTab::symbols).isEmpty());
}

TEST(CharacterCatalog, AMissingOrNonObjectAssetIsAnError)
{
    const struct {
        const char* file;
        // No value means the asset is absent; a value replaces its bytes.
        std::optional<QByteArray> replacement;
        // Compared as a prefix, so the rest of the message is left open.
        const char* message;
    } cases[] = {
        { "text_styles.json", std::nullopt, "Could not read text_styles.json: it is not part of this build." },
        { "keywords.json", QByteArray("[1, 2]"), "keywords.json is " },
        { "symbols.json", QByteArray("\"text\""), "symbols.json is " },
        { "symbols.json", QByteArray("{not json"), "Could not read symbols.json: it is not valid JSON" },
    };
    for (const auto& c : cases) {
        QStringList asked;
        auto read = [&c, &asked](const QString& name) -> std::optional<QByteArray> {
            asked.append(name);
            if (name == QString::fromLatin1(c.file))
                return c.replacement;
            return readBundledCharacterAsset(name);
        };
        try {
            testing::waitForTask(loadCharacterCatalog(read));
            // Reached when the load returns normally.
            ADD_FAILURE() << c.file << " should fail";
        } catch (const JsonReadException& e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromLatin1(c.message))) << e.message().toStdString();
        }
    }
}

} // namespace
} // namespace pelmora
