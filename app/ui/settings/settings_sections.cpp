/*
 * Builds the settings page as plain data and holds the small calculations the page's controller
 * needs. Section builders compose rows from a handful of row helpers, and `settingsSections` puts
 * the sections in page order, then drops what the facts say this build or device does not offer.
 * The rest are pure functions: they merge the list of collapsed sections, find the section at the
 * scroll position, judge the page width and snap slider values to their grid. Nothing here reads
 * or writes a setting. A row only names its key, plus the keys it depends on, and the controller
 * does the reading and writing. The one thing kept between calls is the constant table of sliders.
 */
#include "settings_sections.h"

#include "media/text_card_enums.h"
#include "ui/compose/text_card_panels.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace pelmora {

namespace {

// The key is read as Latin-1, so it has to be a plain setting name; the title and description may
// hold any text. A description left out stays empty.
SettingRowSpec toggle(const char* key, QString title, QString description = {})
{
    SettingRowSpec row;
    row.kind = SettingRowKind::toggle;
    row.key = QString::fromLatin1(key);
    row.title = std::move(title);
    row.description = std::move(description);
    return row;
}

// The options keep the order given here. Each is a stored value, a label and a description, in
// that order: the label can be reworded freely, but the value is what the setting holds, so
// changing it would part the row from what people have already stored.
SettingRowSpec choice(const char* key, QString title, QList<SettingOption> options, QString description = {})
{
    SettingRowSpec row;
    row.kind = SettingRowKind::choice;
    row.key = QString::fromLatin1(key);
    row.title = std::move(title);
    row.description = std::move(description);
    row.options = std::move(options);
    return row;
}

// A choice row with its kind changed, drawn side by side instead of as a list. Stacking on a
// compact page is switched on here, so callers get it without asking.
SettingRowSpec segmented(const char* key, QString title, QList<SettingOption> options, QString description = {})
{
    SettingRowSpec row = choice(key, std::move(title), std::move(options), std::move(description));
    row.kind = SettingRowKind::segmented;
    row.stackOnCompact = true;
    return row;
}

// A row of text alone. Its key stays empty because there is no setting behind it.
SettingRowSpec note(QString title, QString description)
{
    SettingRowSpec row;
    row.kind = SettingRowKind::note;
    row.title = std::move(title);
    row.description = std::move(description);
    return row;
}

// For rows whose kind has a drawing of its own. It starts from a note, so the kind has to be
// replaced afterwards. An empty `key` is allowed and marks a row that stores nothing itself, such
// as the export or the media size.
SettingRowSpec special(SettingRowKind kind, const char* key, QString title, QString description = {})
{
    SettingRowSpec row = note(std::move(title), std::move(description));
    row.kind = kind;
    row.key = QString::fromLatin1(key);
    return row;
}

// Carries only the numbers of a slider. Title and description stay empty, and whoever shows the
// row fills them in on its own copy, as `appearance` does for the text size.
SettingRowSpec ranged(const char* key, double from, double to, double step, double resetValue)
{
    SettingRowSpec row;
    row.kind = SettingRowKind::scale;
    row.key = QString::fromLatin1(key);
    row.from = from;
    row.to = to;
    row.step = step;
    row.resetValue = resetValue;
    return row;
}

// The order of the rows is part of their wording: the navigation bar's option "The accent color
// chosen above." holds only while the accent row comes first.
SettingsSectionSpec appearance()
{
    // The result is dereferenced without a check, so this key must stay in the table of
    // `sliderSetting`. What comes back is a copy, so the title and description set below do not
    // reach that table.
    SettingRowSpec textSize = *sliderSetting(QStringLiteral("mobileTextScale"));
    textSize.title = QStringLiteral("Text size");
    textSize.description
        = QStringLiteral("Makes text bigger or smaller in PELMORA, on top of the text size set on this device.");
    SettingRowSpec accent = special(SettingRowKind::accent, "accent", QStringLiteral("Accent color"),
        QStringLiteral("Used for highlights and the main button."));
    // Unlike `segmented`, `special` leaves stacking alone, so a row that needs it on a compact
    // page has to ask for it.
    accent.stackOnCompact = true;
    SettingRowSpec navigationColor
        = special(SettingRowKind::navigationColor, "navigationChromeColor", QStringLiteral("Navigation bar color"),
            QStringLiteral("PELMORA darkens it a little where the labels need it."));
    navigationColor.stackOnCompact = true;
    // This pair hides the row unless the named setting has the named value. The value must match
    // an option of the "navigationChrome" choice below letter for letter; if the option were
    // renamed there alone, the row would never appear.
    navigationColor.onlyWhileKey = QStringLiteral("navigationChrome");
    navigationColor.onlyWhileValue = QStringLiteral("custom");
    // Its description follows the background picture; the controller gives it.
    SettingRowSpec seeThrough
        = special(SettingRowKind::seeThrough, "navigationChromeOpacity", QStringLiteral("See-through navigation"));
    // Tied to the same setting as the colour row but to another of its values. As the setting
    // holds one value at a time, at most one of the two rows is on the page.
    seeThrough.onlyWhileKey = QStringLiteral("navigationChrome");
    seeThrough.onlyWhileValue = QStringLiteral("transparent");
    SettingRowSpec background = special(SettingRowKind::background, "backgroundImagePath", QStringLiteral("Background"),
        QStringLiteral("A picture of your own behind the pages, on this device only. PELMORA dims it as much as text "
                       "needs to stay readable."));
    background.stackOnCompact = true;
    return { QStringLiteral("Appearance"), QStringLiteral("palette"), {},
        {
            segmented("themeMode", QStringLiteral("Theme"),
                { { QStringLiteral("system"), QStringLiteral("System"), {} },
                    { QStringLiteral("light"), QStringLiteral("Light"), {} },
                    { QStringLiteral("dark"), QStringLiteral("Dark"), {} } }),
            accent,
            choice("navigationChrome", QStringLiteral("Navigation bar"),
                { { QStringLiteral("brand"), QStringLiteral("PELMORA purple"),
                      QStringLiteral("Deep purple in both themes.") },
                    { QStringLiteral("theme"), QStringLiteral("Match the theme"),
                        QStringLiteral("Light in the light theme, dark in the dark theme.") },
                    { QStringLiteral("accent"), QStringLiteral("Your accent color"),
                        QStringLiteral("The accent color chosen above.") },
                    { QStringLiteral("custom"), QStringLiteral("Your own color"),
                        QStringLiteral("Any color, picked on the color wheel. Labels stay readable.") },
                    { QStringLiteral("transparent"), QStringLiteral("See-through"),
                        QStringLiteral(
                            "Your background picture, or the page, shows through. Labels stay readable.") } },
                // A computer shows no tab bar: the description names only what this window has.
                QStringLiteral("The sidebar and the rail beside the page.")),
            navigationColor,
            seeThrough,
            segmented("cornerStyle", QStringLiteral("Corners"),
                { { QStringLiteral("rounded"), QStringLiteral("Rounded"), {} },
                    { QStringLiteral("square"), QStringLiteral("Square"), {} } },
                QStringLiteral("Square makes every corner sharp: cards, buttons, menus and pictures.")),
            segmented("interfaceDensity", QStringLiteral("Density"),
                { { QStringLiteral("comfortable"), QStringLiteral("Comfortable"), {} },
                    { QStringLiteral("compact"), QStringLiteral("Compact"), {} } },
                QStringLiteral("Compact puts less space around things, so more fits on the screen.")),
            toggle("seamlessSurfaces", QStringLiteral("Seamless"),
                QStringLiteral("No lines around cards, panels, menus and dialogs. Text fields, buttons and selected "
                               "items keep theirs.")),
            background,
            textSize,
            toggle("compactPreviews", QStringLiteral("Compact previews"),
                QStringLiteral("Smaller preview cards in the composer, so more of them fit on the screen.")),
        } };
}

// Several texts here point at their neighbours, so rows cannot be moved freely: "the way chosen
// above" in the frame row means the photo choice before it, and the story caption row depends on
// the caption row just above it.
SettingsSectionSpec posting()
{
    // Its description follows the accounts; the row's own controller gives it.
    SettingRowSpec order
        = special(SettingRowKind::publishingOrder, "publishingOrder", QStringLiteral("Publishing order"));
    // The value behind this row is a list of networks, shown as chips, rather than a single flag.
    SettingRowSpec fillFrame = special(SettingRowKind::networkChips, "fillFramePlatforms",
        QStringLiteral("Fill the whole frame"),
        QStringLiteral("Fit every photo to the frame these networks show it in, the way chosen above, so nothing is "
                       "cut off and there are no black bars: Instagram 4:5 (stories 9:16). You can also switch it "
                       "under the preview."));
    fillFrame.stackOnCompact = true;
    SettingRowSpec captionPhotos = special(SettingRowKind::networkChips, "captionPhotoPlatforms",
        QStringLiteral("Write the caption on the first photo or video"),
        QStringLiteral("Your caption, set on the photo in the network's own font (Instagram Sans on Instagram), on a "
                       "label clear of the network's buttons or in a block above the photo. A video gets the block "
                       "above it: PELMORA makes a copy "
                       "in the network's 9:16 frame on this device. The caption is still posted as text too. You can "
                       "also switch it per post under the preview."));
    captionPhotos.stackOnCompact = true;
    // Where the build lacks this feature, `settingsSections` takes the row out. The rest of the
    // section stays.
    captionPhotos.feature = AppFeature::captionedPhotos;
    return { QStringLiteral("Posting"), QStringLiteral("send"),
        QStringLiteral("How PELMORA adapts one post for many networks."),
        {
            order,
            choice("overflow", QStringLiteral("When a post is too long for a network"),
                { { QStringLiteral("threadOrError"), QStringLiteral("Split into a thread, or ask me to shorten it"),
                      QStringLiteral("Recommended. Networks without threads ask you to customize the text.") },
                    { QStringLiteral("threadOrTruncate"),
                        QStringLiteral("Split into a thread, or shorten it with \u2026"),
                        QStringLiteral("Never blocks posting.") },
                    { QStringLiteral("truncate"), QStringLiteral("Always shorten it with \u2026"),
                        QStringLiteral("Never makes threads.") },
                    { QStringLiteral("error"), QStringLiteral("Never change my text"),
                        QStringLiteral("You customize the text for networks where it does not fit.") } }),
            choice("photoFit", QStringLiteral("When a photo does not fit a network"),
                { { QStringLiteral("pad"), QStringLiteral("Add borders"),
                      QStringLiteral("Recommended. The whole photo stays, on a soft blur of its own colours.") },
                    { QStringLiteral("color"), QStringLiteral("Fill with its colours"),
                        QStringLiteral("The whole photo stays; the space around it is filled with its dominant "
                                       "colours, flowing from its edges like Instagram stories. No black bars.") },
                    { QStringLiteral("crop"), QStringLiteral("Crop it to fit"),
                        QStringLiteral("Cuts the edges, keeping the middle.") },
                    { QStringLiteral("off"), QStringLiteral("Never change my photos"),
                        QStringLiteral("The network shows an error and you replace the photo yourself.") } },
                QStringLiteral("Instagram takes photos from 4:5 (portrait) to 1.91:1 (wide), some networks only JPEG "
                               "or files up to a size. That network gets an adjusted copy; your photo stays as it is "
                               "everywhere else.")),
            fillFrame,
            captionPhotos,
            [] {
                // The helper cannot set a feature or a dependency, so a lambda called on the spot
                // builds the row, completes it and returns it in its place in the list.
                SettingRowSpec row = toggle("captionOnStory",
                    QStringLiteral("Write the caption on the Instagram story too"),
                    QStringLiteral("For Post + Story on Instagram: a story has no caption field, so its photo gets "
                                   "your caption written on it as well, in the story's 9:16 frame and the same style. "
                                   "Only when the caption goes on Instagram's photo."));
                // The same feature as the caption row above, so the two leave the page together
                // and this one is not left depending on a row nobody can see.
                row.feature = AppFeature::captionedPhotos;
                // The story's caption follows the photo's: it answers only while Instagram is chosen above.
                row.enabledWhileKey = QStringLiteral("captionPhotoPlatforms");
                // The setting named before is a list, not a switch, so the condition is that the
                // list contains this network. With the networks "tiktok" alone chosen, the row is
                // shown but does not answer; adding "instagram" brings it to life.
                row.enabledWhileListed = QStringLiteral("instagram");
                return row;
            }(),
            [] {
                // Shown only where the device can make video copies, so its description is that case's.
                SettingRowSpec row
                    = toggle("shrinkOversizedVideos", QStringLiteral("Shrink videos that are too big for a network"),
                        QStringLiteral("When a video is over a network's size limit, PELMORA makes a smaller copy for "
                                       "that network as it posts, just under that network's own limit, on this device. "
                                       "Networks where the video fits get it as it is. A long video takes a while to "
                                       "shrink."));
                // The filter in `settingsSections` removes this row when `facts.built` does not
                // have the feature, so whoever fills in the facts decides whether it is offered.
                row.feature = AppFeature::shrunkVideos;
                return row;
            }(),
            toggle("threadNumbering", QStringLiteral("Number thread parts"),
                QStringLiteral("Adds (1/3), (2/3)\u2026 to each part.")),
            choice("threadMediaLayout", QStringLiteral("Media in a thread"),
                { { QStringLiteral("perPart"), QStringLiteral("Media for each part"),
                      QStringLiteral("Every part of a thread has its own Add media, and you scroll through each "
                                     "part's media under it.") },
                    { QStringLiteral("singleTray"), QStringLiteral("One media tray for the post"),
                        QStringLiteral("Everything is added under the first part. The Part chip on each item moves it "
                                       "to another part.") } },
                QStringLiteral("X, Bluesky, Mastodon and Misskey post each part with its own media. Other networks "
                               "get all of it on the first post. Switching keeps every photo and video in the part it "
                               "is in.")),
            toggle("appendHashtags", QStringLiteral("Add my hashtags to the text"),
                QStringLiteral("Where the network has no separate tags field.")),
            toggle("appendLink", QStringLiteral("Add my link to the text"),
                QStringLiteral("Where the network has no link field and the link is not in the text yet.")),
            toggle("discordMentionEveryone", QStringLiteral("Mention @everyone on Discord"),
                QStringLiteral("Discord posts start with @everyone, which notifies everyone in the channel. You can "
                               "switch it for one post in Customize.")),
            toggle("fallbackToHandoff", QStringLiteral("Hand off when an API limit is reached"),
                QStringLiteral("If an account runs out of quota, PELMORA opens the app for you instead of failing.")),
            toggle("confirmBeforePosting", QStringLiteral("Ask before posting")),
            segmented("defaultVisibility", QStringLiteral("Default visibility"),
                { { QStringLiteral("public"), QStringLiteral("Public"), {} },
                    { QStringLiteral("unlisted"), QStringLiteral("Unlisted"), {} },
                    { QStringLiteral("followers"), QStringLiteral("Followers only"), {} },
                    { QStringLiteral("private"), QStringLiteral("Private"), {} } },
                QStringLiteral("For networks that support it.")),
        } };
}

// The switch covers the platforms that can hold a post themselves, and the note tells what happens
// for the others. Because the note has no key, it cannot be written or reset.
SettingsSectionSpec scheduling()
{
    return { QStringLiteral("Scheduling"), QStringLiteral("event_available"),
        QStringLiteral("No PELMORA server: platforms or this device publish on time."),
        {
            toggle("delegateSchedules", QStringLiteral("Let platforms hold scheduled posts"),
                QStringLiteral("Mastodon and Facebook Pages can publish a scheduled post themselves, even when this "
                               "device is off. Editing, rescheduling or deleting the post in PELMORA takes their copy "
                               "back first.")),
            note(QStringLiteral("Every other network"),
                QStringLiteral("This computer posts on a timer: at the scheduled time PELMORA publishes the post, "
                               "also while its window is closed, as long as the computer is on and you are logged "
                               "in. Hand-off networks get a notification when it is time to post.")),
        } };
}

// Pairs a stored value with its label and leaves the option's description empty. The labels come
// from `textCardLabel`, so the settings and the other users of that function say the same words.
// An initializer list gives read-only access, so each label is copied, which is cheap for a
// QString.
QList<SettingOption> textCardOptions(std::initializer_list<std::pair<const char*, QString>> values)
{
    QList<SettingOption> options;
    for (const auto& [value, label] : values)
        options.append({ QString::fromLatin1(value), label, {} });
    return options;
}

// The one section whose options and texts depend on both the build and the device: `built` decides
// which networks its description names, and `faces` which fonts can be picked.
SettingsSectionSpec textCards(const BuiltFeatures& built, const std::map<TextCardFont, QString>& faces)
{
    // Only the photo networks this build reaches are named.
    QStringList photoNetworks;
    // The first of each pair is the id asked of the build, the second the name shown. Their order
    // is the order in the sentence: with only Instagram and TikTok built, the description ends in
    // "Instagram, TikTok."
    for (const auto& [id, name] : { std::pair { "instagram", "Instagram" }, std::pair { "pinterest", "Pinterest" },
             std::pair { "tiktok", "TikTok" }, std::pair { "snapchat", "Snapchat" } }) {
        if (built.hasNetwork(QString::fromLatin1(id)))
            photoNetworks.append(QString::fromLatin1(name));
    }
    // Ties a row to the "textCards" switch: the row stays visible but does not answer while the
    // switch is off, unlike `onlyWhileKey`, which hides it. The row is taken by value, so the
    // variable passed in is not changed; only the returned copy has the tie.
    const auto whileCards = [](SettingRowSpec row) {
        row.enabledWhileKey = QStringLiteral("textCards");
        return row;
    };
    // Mind the direction: the title offers the signature, while the key speaks of plain cards. The
    // next row is the same, with "Show @handle" over a key about hidden handles. Code that reads
    // these lists must not take a listed network for one where the titled thing is on.
    SettingRowSpec plain = special(SettingRowKind::networkChips, "textCardPlainPlatforms",
        QStringLiteral("PELMORA signature"),
        QStringLiteral("The purple rule, mark and name on the card. Turn it off for a plain card with just your words "
                       "and handle. You can also switch it per post under the preview."));
    plain.stackOnCompact = true;
    SettingRowSpec handle = special(SettingRowKind::networkChips, "textCardHandleHiddenPlatforms",
        QStringLiteral("Show @handle"),
        QStringLiteral("Your account's handle in the corner of the card. Turn it off where you would rather not show "
                       "it. You can also switch it per post under the preview."));
    handle.stackOnCompact = true;
    // Left out of `whileCards` below on purpose of its text: the design also serves the picture of
    // a sound file, so it has a use while text cards are off.
    SettingRowSpec designer = special(SettingRowKind::cardDesigner, "textCardDesign", QStringLiteral("Card designer"),
        QStringLiteral("The designed card new posts start with, for their text cards and for the picture of a sound "
                       "file on networks that take only video. Each post can change it."));
    designer.stackOnCompact = true;
    SettingRowSpec alignment = segmented("textCardAlignment", QStringLiteral("Alignment"),
        { { QStringLiteral("left"), QStringLiteral("Left"), QStringLiteral("Lines start at the left edge") },
            { QStringLiteral("center"), QStringLiteral("Centre"), QStringLiteral("Lines are centred") },
            { QStringLiteral("right"), QStringLiteral("Right"), QStringLiteral("Lines end at the right edge") },
            { QStringLiteral("justify"), QStringLiteral("Justify"),
                QStringLiteral("Lines fill the width, except the last one") },
            { QStringLiteral("distributed"), QStringLiteral("Distributed"),
                QStringLiteral("Every line fills the width, the last one too") } },
        QStringLiteral("How the lines of your words are lined up. Distributed spreads every line across the card, the "
                       "last one too. You can also switch it per post under the preview."));
    alignment.stackOnCompact = true;
    SettingRowSpec shape = segmented("textCardShape", QStringLiteral("Shape and layout"),
        textCardOptions({ { "automatic", textCardLabel(TextCardShape::automatic) },
            { "square", textCardLabel(TextCardShape::square) },
            { "landscape", textCardLabel(TextCardShape::landscape) }, { "wide", textCardLabel(TextCardShape::wide) } }),
        QStringLiteral(
            "Each network's own shape, square, or landscape (16:9, or 1.91:1, the widest most networks show "
            "whole). A network that shows pictures full screen, such as a story, gets its own frame with your "
            "card whole inside it. A quote card sets your words on a card with rounded corners."));
    shape.stackOnCompact = true;
    // Has neither title nor description, because the row before it is titled "Shape and layout"
    // and speaks for both. It therefore has to follow the shape row directly in the list.
    SettingRowSpec layout = segmented("textCardLayout", QString(),
        textCardOptions(
            { { "full", textCardLabel(TextCardLayout::full) }, { "panel", textCardLabel(TextCardLayout::panel) } }));
    SettingRowSpec theme = segmented("textCardTheme", QStringLiteral("Card style"),
        textCardOptions(
            { { "dark", textCardLabel(TextCardTheme::dark) }, { "light", textCardLabel(TextCardTheme::light) } }),
        QStringLiteral("You can also switch it per post under the preview, or set your words over a photo there."));
    // Only the fonts this device draws, each under the name of the face used; "Each network's own" where
    // the photo networks' own fonts are here.
    QList<SettingOption> fonts;
    for (const OfferedCardFont& offered :
        offeredCardFonts(faces, { QStringLiteral("instagram"), QStringLiteral("tiktok") })) {
        // These two stand for a way of picking a font and not for one typeface, so they keep their
        // general label. Any other font is shown under the face found for it: one offered with the
        // face "Georgia" reads "Georgia".
        const bool named = offered.font == TextCardFont::original || offered.font == TextCardFont::platform;
        // The stored value is the name of the enum entry, not of the face. The setting thus keeps
        // its meaning on a device where the same entry is drawn with another face; only the label
        // differs there.
        fonts.append({ enumName(offered.font), named ? textCardLabel(offered.font) : offered.face, {} });
    }
    SettingRowSpec font = choice("textCardFont", QStringLiteral("Font"), fonts,
        QStringLiteral("The typeface of your words on the card: a built-in font, one installed on this device, or a "
                       "font file you import. The PELMORA signature keeps its own. You can also switch it per post "
                       "under the preview."));
    // Untitled because it continues the font choice, so it has to stay right after that row.
    SettingRowSpec customFont = special(SettingRowKind::cardCustomFont, "textCardCustomFont", QString());
    // Not dimmed with text cards off: captions on photos are their own feature.
    SettingRowSpec captionStyle = special(SettingRowKind::captionStyle, "captionStyle",
        QStringLiteral("Caption on photos"),
        QStringLiteral("How your caption is written on TikTok and Instagram photos: on the photo or in a block above "
                       "it, its size, colours, background, alignment and font. Turn it on per network in Posting, or "
                       "per post under the preview."));
    // This gate works on top of the section's own. The whole section is offered only with
    // `AppFeature::textCards`, so the row needs both features to reach the page.
    captionStyle.feature = AppFeature::captionedPhotos;
    // The list of names is added only when there is one, since otherwise the sentence would end in
    // a colon with nothing after it.
    return { QStringLiteral("Text cards"), QStringLiteral("heading"),
        photoNetworks.isEmpty()
            ? QStringLiteral("For networks that only take photos.")
            : QStringLiteral("For networks that only take photos: ") + photoNetworks.join(QStringLiteral(", ")) + u'.',
        {
            toggle("textCards", QStringLiteral("Turn text-only posts into an image"),
                QStringLiteral("Your words, set large on a plain card with the PELMORA signature. The caption still "
                               "carries the full text, hashtags and link.")),
            whileCards(toggle("textCardEveryNetwork", QStringLiteral("Use the text card on every network"),
                QStringLiteral("Text-only posts get the same card on every network that takes images, at each "
                               "network's usual size, with your words as its description. Networks without images get "
                               "plain text."))),
            whileCards(plain),
            whileCards(handle),
            designer,
            whileCards(theme),
            whileCards(font),
            whileCards(customFont),
            whileCards(alignment),
            whileCards(shape),
            whileCards(layout),
            captionStyle,
        } };
}

// Holds a single row without a feature of its own; `settingsSections` ties the section as a whole
// to `AppFeature::artwork`.
SettingsSectionSpec artwork()
{
    return { QStringLiteral("Artwork"), QStringLiteral("brush"),
        QStringLiteral("Defaults for posts to art sites. Turn on Artwork under Post to when you write one."),
        {
            choice("artworkMaturity", QStringLiteral("Rating of new artwork"),
                { { QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("Suitable for everyone.") },
                    { QStringLiteral("mature"), QStringLiteral("Mature"),
                        QStringLiteral("Suggestive themes, mild nudity or violence.") },
                    { QStringLiteral("adult"), QStringLiteral("Adult"),
                        QStringLiteral(
                            "Explicit. Sites that do not allow it stop the post until you deselect them.") } }),
            // "Ask sites not to use my work for AI training" comes back with the first site that takes a NoAI
            // option: no site built yet has one, so the switch would change nothing.
        } };
}

// The first choice decides how long published posts are kept, so its option values must go on
// matching what the settings store. The other two change only how times are written.
SettingsSectionSpec activity()
{
    return { QStringLiteral("Activity and history"), QStringLiteral("schedule"), {},
        {
            choice("publishedPostRetention", QStringLiteral("After a post is published everywhere"),
                { { QStringLiteral("discardOnCompletion"), QStringLiteral("Delete it right away"),
                      QStringLiteral("Recommended. PELMORA keeps no copy of the post, its text or its photos once "
                                     "every network has it.") },
                    { QStringLiteral("retainSevenDays"), QStringLiteral("Keep it for 7 days"),
                        QStringLiteral("Then it is deleted with its photos.") },
                    { QStringLiteral("retainThirtyDays"), QStringLiteral("Keep it for 30 days"),
                        QStringLiteral("Then it is deleted with its photos.") },
                    { QStringLiteral("retainIndefinitely"), QStringLiteral("Keep it"),
                        QStringLiteral("Published posts stay in Activity until you delete them.") } }),
            segmented("timestampDisplay", QStringLiteral("Times"),
                { { QStringLiteral("relative"), QStringLiteral("Relative"), {} },
                    { QStringLiteral("exact"), QStringLiteral("Exact"), {} } },
                QStringLiteral("In Activity, the Queue and post details. Exact shows the weekday, date and time, for "
                               "example \"Saturday, 24 October 2026, 14:05\".")),
            segmented("clockFormat", QStringLiteral("Clock"),
                { { QStringLiteral("system"), QStringLiteral("System"), {} },
                    { QStringLiteral("twelveHour"), QStringLiteral("12-hour"), {} },
                    { QStringLiteral("twentyFourHour"), QStringLiteral("24-hour"), {} } },
                QStringLiteral("System follows the setting of this device.")),
        } };
}

SettingsSectionSpec mediaHosting()
{
    // The rows with the hosts' editors draw themselves (MediaHostSection).
    SettingRowSpec hosts;
    // One row stands for the whole section. It has a key, unlike the other rows that draw
    // themselves without a setting, so the controller can look it up, for instance for its status
    // pill.
    hosts.kind = SettingRowKind::mediaHosts;
    hosts.key = QStringLiteral("mediaHostId");
    hosts.title = QStringLiteral("Why this exists");
    return { QStringLiteral("Media hosting"), QStringLiteral("cloud"),
        QStringLiteral("Needed for Instagram and Threads in API mode, and for images on WriteFreely."), { hosts } };
}

SettingsSectionSpec notifications()
{
    // Its texts follow the platform's answer; the row's own controller gives them.
    SettingRowSpec access = special(SettingRowKind::notificationAccess, "", QStringLiteral("Notifications"));
    access.stackOnCompact = true;
    return { QStringLiteral("Notifications"), QStringLiteral("bell"), {},
        { access, toggle("notifyOnPublish", QStringLiteral("Tell me how each post went")) } };
}

// The switch comes first and the two other rows are hidden until it is on, so a person who does
// not use the extension sees one row.
SettingsSectionSpec browserExtension()
{
    // The row follows the bridge's state and paired browsers; its own controller gives the texts.
    SettingRowSpec row = special(SettingRowKind::browserExtension, "", QStringLiteral("Paired browsers"));
    row.stackOnCompact = true;
    // The value a row waits for is given as text, so a switch that is on is written "true" here.
    row.onlyWhileKey = QStringLiteral("browserExtension");
    row.onlyWhileValue = QStringLiteral("true");
    // Scheduled hand-offs go out through the paired extension at their time.
    SettingRowSpec automatic = toggle("automaticHandoffPosting", QStringLiteral("Post scheduled hand-offs by itself"),
        QStringLiteral("At a scheduled post's time the extension fills in the network's page and presses Post after "
                       "a countdown you can stop there. X, LinkedIn, Snapchat and networks where you have two "
                       "accounts wait for you."));
    // The same condition as for the paired browsers, as posting hand-offs by itself has no meaning
    // while the extension may not connect.
    automatic.onlyWhileKey = QStringLiteral("browserExtension");
    automatic.onlyWhileValue = QStringLiteral("true");
    return { QStringLiteral("Browser extension"), QStringLiteral("globe"),
        QStringLiteral("The PELMORA extension fills in a network's own page in your browser when you hand a post "
                       "off."),
        { toggle("browserExtension", QStringLiteral("Let the browser extension connect"),
              QStringLiteral("PELMORA listens for the extension on this computer only.")),
            row, automatic } };
}

SettingsSectionSpec sync()
{
    // The rows follow the sync configuration and the driver's status; SyncSection draws them.
    SettingRowSpec rows = special(SettingRowKind::syncRows, "syncProviderId", QStringLiteral("Sync between devices"));
    rows.stackOnCompact = true;
    return { QStringLiteral("Sync"), QStringLiteral("sync"),
        QStringLiteral("The same accounts, keys, posts and settings on every device, through storage you already "
                       "have."),
        { rows } };
}

SettingsSectionSpec workspace()
{
    // There is no key, because the demo is not written like a setting: the controller passes the
    // wish on through `demoAsked`, and the application switches the workspace.
    SettingRowSpec demo;
    demo.kind = SettingRowKind::demoWorkspace;
    demo.title = QStringLiteral("Demo workspace");
    demo.description = QStringLiteral("Sample accounts and posts to explore PELMORA. Nothing is really posted. Your "
                                      "real accounts come back when you turn it off.");
    return { QStringLiteral("Workspace"), QStringLiteral("science"), {}, { demo } };
}

// Mixes rows of text, rows that start an action and one stored setting, the font downloads. The
// others have an empty key.
SettingsSectionSpec data(const SettingsPageFacts& facts)
{
    SettingRowSpec folder;
    folder.kind = SettingRowKind::dataFolder;
    folder.title = QStringLiteral("Data folder");
    // The description is the path itself, taken from the facts, so this function does not need to
    // know where the data lies.
    folder.description = facts.dataFolder;
    return { QStringLiteral("Data & privacy"), QStringLiteral("verified_user"), {},
        {
            note(QStringLiteral("Everything stays on this device"),
                QStringLiteral("PELMORA has no server, no account and no analytics. Your keys and tokens live in the "
                               "system keychain. Posts go straight from this device to each network. Account "
                               "pictures are loaded from where each network keeps them: for a WordPress site that "
                               "is usually Gravatar, the picture service WordPress uses. With Sync on, one "
                               "encrypted file also sits in the storage you chose.")),
            folder,
            special(SettingRowKind::mediaSize, "", QStringLiteral("Media library")),
            // Its description names the font service's hosts and the downloaded fonts (FontDownloadsRow).
            special(SettingRowKind::fontDownloads, "fontDownloads", QStringLiteral("Find and download fonts")),
            // Moving to another device: its rows draw themselves (MoveDeviceRows).
            [] {
                // Only kind and title are set. Key and description stay empty, since the row's own
                // drawing supplies what is below the title.
                SettingRowSpec rows;
                rows.kind = SettingRowKind::moveDevice;
                rows.title = QStringLiteral("Move to another device");
                return rows;
            }(),
            special(SettingRowKind::exportPosts, "", QStringLiteral("Export posts"),
                QStringLiteral("A readable JSON file with your posts and account list, without keys (for your "
                               "records; it cannot be imported).")),
            special(SettingRowKind::deleteEverything, "", QStringLiteral("Delete everything"),
                QStringLiteral("Removes all accounts, keys, posts and downloaded fonts from this device.")),
        } };
}

// Built only when `settingsSections` adds it, so it does not test for itself how the application
// was installed.
SettingsSectionSpec updates()
{
    SettingRowSpec rows
        = special(SettingRowKind::updateRows, "updateCheck", QStringLiteral("Check for updates automatically"));
    return { QStringLiteral("Updates"), QStringLiteral("download"),
        QStringLiteral("PELMORA never installs anything by itself."), { rows } };
}

SettingsSectionSpec about()
{
    SettingRowSpec block;
    block.kind = SettingRowKind::about;
    block.title = QStringLiteral("About");
    return { QStringLiteral("About"), QStringLiteral("info"), {}, { block } };
}

} // namespace

// Works in two steps: gather the sections in page order, each with its gate, then filter sections
// and rows by what the build has. The titles double as identity, since collapsing, jumping and the
// highlight all go by title. They must therefore differ from one another, and a renamed section
// loses its stored collapsed state.
QList<SettingsSectionSpec> settingsSections(const SettingsPageFacts& facts)
{
    // Each section with the feature it is about, if it is about one.
    QList<std::pair<SettingsSectionSpec, std::optional<AppFeature>>> all = { { appearance(), {} }, { posting(), {} },
        { scheduling(), {} }, { textCards(facts.built, facts.cardFontFaces), AppFeature::textCards },
        { artwork(), AppFeature::artwork }, { activity(), {} }, { mediaHosting(), {} }, { notifications(), {} },
        { sync(), {} }, { workspace(), {} }, { data(facts), {} } };
    // Position 3 is right after Appearance, Posting and Scheduling, which puts the extension
    // before Text cards. The number counts on those three coming first and on nothing being
    // inserted ahead of them; a new section near the top means changing it.
    if (facts.browserBridge)
        all.insert(3, { browserExtension(), {} });
    // A package manager brings the updates of such an installation: there is nothing to check.
    if (!facts.installedByPackageManager)
        all.append({ updates(), {} });
    // Added after the conditional update section so that About closes the page in either case.
    all.append({ about(), {} });
    // No feature means the thing is always offered. The order of the test matters: the empty case
    // is settled before the optional is dereferenced. The same check serves sections and rows.
    const auto offered
        = [&facts](const std::optional<AppFeature>& feature) { return !feature || facts.built.has(*feature); };
    QList<SettingsSectionSpec> sections;
    // Bound by reference and not const, because the loop trims each section's rows in place and
    // then moves the section out. `all` holds emptied entries afterwards and must not be read
    // again.
    for (auto& [section, feature] : all) {
        if (!offered(feature))
            continue;
        // Takes out single rows. Without `AppFeature::captionedPhotos`, for example, Posting loses
        // the caption row and the story caption row and keeps the rest.
        section.rows.removeIf([&offered](const SettingRowSpec& row) { return !offered(row.feature); });
        // A section whose last row was filtered out goes too, so the page has no heading with
        // nothing under it.
        if (!section.rows.isEmpty())
            sections.append(std::move(section));
    }
    return sections;
}

// Gives the new list of collapsed sections after `titles` are collapsed or expanded, leaving the
// sections not named as they were. With A and B collapsed, collapsing B and C gives A, B, C;
// expanding B and C gives A. The order of `current` is kept, and expanding a section that was not
// collapsed changes nothing.
QStringList collapsedAfter(const QStringList& current, const QStringList& titles, bool collapse)
{
    QStringList next;
    for (const QString& title : current) {
        if (collapse || !titles.contains(title))
            next.append(title);
    }
    if (collapse) {
        for (const QString& title : titles) {
            // Checks the list being built and not `current`, so a title that appears twice in
            // `titles` is still added once.
            if (!next.contains(title))
                next.append(title);
        }
    }
    return next;
}

// The limit itself counts as wide: 840 is wide, 839.5 is narrow.
bool settingsPageIsWide(double pageWidth)
{
    return pageWidth >= 840;
}

// Finds the last section whose top has passed a reading line a little below the upper edge of the
// viewport. `tops` goes with `titles` by position and is expected to grow down the page. For an
// offset of 500 and a viewport 800 high the line is at 660, so with tops 0, 400 and 700 the second
// section is current.
QString currentSectionTitle(const QStringList& titles, const QList<std::optional<double>>& tops, double offset,
    double viewportHeight, double maxOffset)
{
    // Also guards the calls of `first` and `last` below, which need a list with something in it.
    if (titles.isEmpty())
        return {};
    // The line sits 30 percent down the viewport but at most 160 below its top. A viewport 400
    // high gives 120; from about 534 upwards the 160 applies.
    const double line = offset + std::min(160.0, viewportHeight * 0.3);
    // The answer when no section has been laid out yet, or when even the first top is still below
    // the line.
    QString candidate = titles.first();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // `tops` may be shorter than `titles`; a missing entry counts as a section not laid out,
        // which avoids reading past the end.
        const std::optional<double> top = i < tops.size() ? tops[i] : std::nullopt;
        // Skipped and not treated as the end, because a later section may already have its
        // position.
        if (!top)
            continue;
        // Stopping here relies on the tops being in ascending order: once one is below the line,
        // the following ones are too.
        if (*top > line)
            break;
        candidate = titles[i];
    }
    // A short last section may never get its top up to the line, so reaching the end of the scroll
    // selects it outright. The tolerance of 1 absorbs fractional offsets. The test for a positive
    // `maxOffset` is for a page that fits without scrolling: there 0 >= -1 would hold, and the
    // last section would be highlighted from the start.
    if (maxOffset > 0 && offset >= maxOffset - 1)
        candidate = titles.last();
    return candidate;
}

// The single place for the range, grid and default of each slider setting. It returns a copy that
// the caller may fill in, or nothing for a key that is no slider, so callers have to check unless
// they know the key is listed.
std::optional<SettingRowSpec> sliderSetting(const QString& key)
{
    // Each line gives lowest, highest, step and default. A new entry has to suit `snappedScale`:
    // both ends and the default should be multiples of the step, as 0.85 is 17 steps of 0.05, and
    // the step no finer than 0.01, since values are rounded to hundredths. The table is created on
    // the first call and not changed after that.
    static const QList<SettingRowSpec> sliders = {
        ranged("mobileTextScale", 0.85, 1.5, 0.05, 1.0),
        ranged("backgroundBlur", 0, 40, 1, 0),
        ranged("backgroundDim", 0, 1, 0.05, 0.4),
        ranged("navigationChromeOpacity", 0, 1, 0.05, 0),
        ranged("navigationChromeBlur", 0, 24, 1, 0),
    };
    for (const SettingRowSpec& row : sliders) {
        if (row.key == key)
            return row;
    }
    return std::nullopt;
}

// Brings any number to one the slider can show: nearest step first, then hundredths, then the
// range. For the text size, 1.07 is 21.4 steps, becomes 21 and gives 1.05, while 1.6 lies on the
// grid but ends at 1.5. Steps are counted from zero and not from `row.from`. The clamp comes last
// so that rounding cannot carry a value past an end, and it needs `from` to be no greater than
// `to`.
double snappedScale(const SettingRowSpec& row, double value)
{
    // NaN would pass through the rounding and the clamp unchanged, as its comparisons are all
    // false. Infinity is sent to the default as well, not to the nearer end of the range.
    if (!std::isfinite(value))
        return row.resetValue;
    // A step of zero means no grid and would otherwise be a division by zero. Such a value is
    // still rounded to hundredths and kept within the range.
    const double snapped = row.step > 0 ? std::round(value / row.step) * row.step : value;
    // Whole hundredths, so that 0.05 steps store as 1.05 and not 1.0500000000000003.
    return std::clamp(std::round(snapped * 100.0) / 100.0, row.from, row.to);
}

} // namespace pelmora
