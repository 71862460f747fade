#pragma once

// The composer as the compose screen's benchmarks find it: test networks of six kinds, as many selected
// accounts as asked, a post with two photos, a link and tags.

#include "adapters/adapter_registry.h"
#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/platform_descriptor.h"
#include "model/platform_tier.h"
#include "settings/app_settings.h"
#include "state/composer/composer_previews.h"
#include "state/composer/composer_state.h"

#include "test_adapter.h"

#include <QList>
#include <QString>

#include <memory>

namespace pelmora::bench {

struct Setup {
    std::shared_ptr<AdapterRegistry> registry = std::make_shared<AdapterRegistry>();
    QList<ConnectedAccount> accounts;
    AppSettings settings;
    ComposerState state;
};

// Six kinds of network, as many accounts as asked: weighted, link-weighted, grapheme, byte, UTF-16 and
// code-point counts, the last of them hand-offs. With `pictureNetworksEvery` n, every n-th network takes
// only posts with a picture, as Instagram does (so a text-only post gets a text card there).
inline Setup composerSetup(int count, int pictureNetworksEvery = 0)
{
    Setup s;
    for (int i = 0; i < count; ++i) {
        auto adapter = std::make_shared<testing::TestAdapter>(
            QStringLiteral("net%1").arg(i), QStringLiteral("Network %1").arg(i));
        auto& d = adapter->desc;
        d.media.maxImages = 4;
        d.media.maxVideos = 1;
        d.media.imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png") };
        d.media.supportsAltText = true;
        d.text.linkInText = true;
        d.media.requiresMedia = pictureNetworksEvery > 0 && i % pictureNetworksEvery == pictureNetworksEvery - 1;
        ConnectedAccount a;
        a.id = QStringLiteral("acc%1").arg(i);
        a.platformId = d.id;
        a.displayName = a.id;
        a.tier = PlatformTier::openApi;
        switch (i % 6) {
        case 0:
            d.text.countingRule = CountingRule::weightedX;
            d.text.limit = 280;
            d.text.supportsThreads = true;
            d.text.hashtagsInText = true;
            break;
        case 1:
            d.text.countingRule = CountingRule::codePointsWithUrlWeight;
            d.text.limit = 500;
            d.text.supportsThreads = true;
            d.text.hashtagsInText = true;
            break;
        case 2:
            d.text.countingRule = CountingRule::graphemes;
            d.text.limit = 300;
            d.text.supportsThreads = true;
            break;
        case 3:
            d.text.countingRule = CountingRule::utf8Bytes;
            d.text.limit = 2000;
            d.text.supportsTitle = true;
            d.text.titleLimit = 300;
            d.text.hasTagField = true;
            break;
        case 4:
            d.text.countingRule = CountingRule::utf16;
            d.text.limit = 2200;
            d.media.maxImages = 10;
            break;
        case 5:
            d.text.countingRule = CountingRule::codePoints;
            d.text.limit = 1000;
            a.tier = PlatformTier::handoff;
            break;
        }
        s.registry->register_(adapter);
        s.accounts.append(a);
        s.state.selected.append(a.id);
    }
    s.state.text
        = QStringLiteral("Morning light over the harbour, ferries leaving one by one. Café au lait and a croissant! "
                         "The first draft of the week's notes is up — read it and tell me what you think? "
                         "東京の朝は静かです。 \U0001F305\U0001F3FD \U0001F1EF\U0001F1F5\n\n"
                         "Second paragraph: the **tide** was low, the gulls were loud, and the market opened early. "
                         "Three stalls sold nothing but lemons.");
    s.state.link = QStringLiteral("https://example.com/notes/week-50");
    s.state.tags = { QStringLiteral("harbour"), QStringLiteral("morning") };
    for (int i = 0; i < 2; ++i) {
        MediaAttachment m;
        m.id = QStringLiteral("photo%1").arg(i);
        m.mimeType = QStringLiteral("image/jpeg");
        m.altText = QStringLiteral("The harbour at dawn, picture %1").arg(i);
        m.sizeBytes = 2'400'000;
        s.state.media.append(m);
    }
    return s;
}

} // namespace pelmora::bench
