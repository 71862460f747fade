// What links in help texts name and do: anchors, guide files, web and mail addresses.
#include "ui/accounts/guide_links.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora {
namespace {

TEST(GuideLinks, AnchorsAndGuideFilesOfLinks)
{
    struct Case {
        std::optional<QString> target;
        std::optional<QString> anchor;
        std::optional<QString> asset;
    };
    const std::optional<QString> none;
    const Case cases[] = {
        { none, none, none },
        { u"#"_s, none, none },
        { u"#Keys-And-Tokens"_s, u"keys-and-tokens"_s, none },
        { u"sync.md"_s, none, u"sync.md"_s },
        { u"sync.md#When-It-Runs"_s, u"when-it-runs"_s, u"sync.md"_s },
        { u"docs/platforms/mastodon.md"_s, none, u"mastodon.md"_s },
        { u"../sign-in-lifetimes.md#x"_s, u"x"_s, u"sign-in-lifetimes.md"_s },
        { u"Sync.md"_s, none, none },
        { u"sync.markdown"_s, none, none },
        { u"sync.txt#a"_s, u"a"_s, none },
        { u"a%20b.md"_s, none, none },
        { u"https://example.org/sync.md#part"_s, none, none },
        { u"//example.org/sync.md#part"_s, none, none },
        { u"mailto:someone@example.org"_s, none, none },
        { u"folder/"_s, none, none },
        { u"http://[broken"_s, none, none },
        { u""_s, none, none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.value_or(u"(none)"_s).toStdString());
        EXPECT_EQ(guideAnchorForLink(c.target), c.anchor);
        EXPECT_EQ(guideAssetForLink(c.target), c.asset);
    }
}

TEST(GuideLinks, OnlyWebAndMailAddressesReachTheOpener)
{
    QList<QUrl> opened;
    setMarkdownUrlOpener([&](const QUrl& url) { opened.append(url); });
    const std::pair<std::optional<QString>, bool> cases[] = { { u"https://example.org/a#frag"_s, true },
        { u"HTTP://example.org"_s, true }, { u"mailto:me@example.org"_s, true }, { u"ftp://example.org"_s, false },
        { u"javascript:alert(1)"_s, false }, { u"file:///etc/passwd"_s, false }, { u"sync.md"_s, false },
        { u"#anchor"_s, false }, { std::nullopt, false }, { u"http://[broken"_s, false } };
    for (const auto& [target, opens] : cases) {
        SCOPED_TRACE(target.value_or(u"(none)"_s).toStdString());
        opened.clear();
        openMarkdownLink(target);
        ASSERT_EQ(opened.size(), opens ? 1 : 0);
        if (opens) {
            EXPECT_EQ(opened.first(), QUrl(*target));
        }
    }
    setMarkdownUrlOpener({});
}

TEST(GuideLinks, WhatATappedLinkDoes)
{
    using Kind = MarkdownLinkTap::Kind;
    struct Case {
        QString target;
        bool handlesAnchors;
        MarkdownLinkTap tap;
    };
    const Case cases[] = {
        { u"#"_s, true, {} },
        { u"#Limits"_s, true, { Kind::anchor, u"limits"_s, {} } },
        { u"#limits"_s, false, {} },
        { u"sync.md"_s, false, { Kind::guide, {}, u"sync"_s } },
        { u"media-hosts.md#Fallback-Host"_s, true, { Kind::guide, u"fallback-host"_s, u"media-hosts"_s } },
        { u"docs/platforms/mastodon.md"_s, true, { Kind::guide, {}, u"mastodon"_s } },
        { u"Sync.md"_s, true, { Kind::address, {}, {} } },
        { u"https://example.org/page#top"_s, true, { Kind::address, {}, {} } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(markdownLinkTap(c.target, c.handlesAnchors), c.tap);
    }
}

} // namespace
} // namespace pelmora
