// What links in help texts name and do: anchors, guide files, web and mail addresses.
#include "ui/accounts/guide_links.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Runs tables of link targets through the functions that take a link apart and act on it. The
// anchor and the guide file are read from a target separately, and the tap decision is checked
// against the same kinds of target. The opener is shared state set by setMarkdownUrlOpener, so the
// test that installs one also puts an empty one back.
TEST(GuideLinks, AnchorsAndGuideFilesOfLinks)
{
    struct Case {
        std::optional<QString> target;
        std::optional<QString> anchor;
        std::optional<QString> asset;
    };
    const std::optional<QString> none;
    // The two answers are independent: "sync.txt#a" has an anchor but no guide file, and "sync.md"
    // the reverse. Anchors come back in lower case and folders are dropped, so
    // "../sign-in-lifetimes.md#x" gives "x" and "sign-in-lifetimes.md". A scheme or a host rules
    // out both, even when the path ends in sync.md.
    const Case cases[] = {
        { none, none, none },
        { QStringLiteral("#"), none, none },
        { QStringLiteral("#Keys-And-Tokens"), QStringLiteral("keys-and-tokens"), none },
        { QStringLiteral("sync.md"), none, QStringLiteral("sync.md") },
        { QStringLiteral("sync.md#When-It-Runs"), QStringLiteral("when-it-runs"), QStringLiteral("sync.md") },
        { QStringLiteral("docs/platforms/mastodon.md"), none, QStringLiteral("mastodon.md") },
        { QStringLiteral("../sign-in-lifetimes.md#x"), QStringLiteral("x"), QStringLiteral("sign-in-lifetimes.md") },
        { QStringLiteral("Sync.md"), none, none },
        { QStringLiteral("sync.markdown"), none, none },
        { QStringLiteral("sync.txt#a"), QStringLiteral("a"), none },
        { QStringLiteral("a%20b.md"), none, none },
        { QStringLiteral("https://example.org/sync.md#part"), none, none },
        { QStringLiteral("//example.org/sync.md#part"), none, none },
        { QStringLiteral("mailto:someone@example.org"), none, none },
        { QStringLiteral("folder/"), none, none },
        { QStringLiteral("http://[broken"), none, none },
        { QStringLiteral(""), none, none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(guideAnchorForLink(c.target), c.anchor);
        EXPECT_EQ(guideAssetForLink(c.target), c.asset);
    }
}

TEST(GuideLinks, OnlyWebAndMailAddressesReachTheOpener)
{
    QList<QUrl> opened;
    // The lambda holds a reference to the local list, so it must not stay installed after this
    // test returns.
    setMarkdownUrlOpener([&](const QUrl& url) { opened.append(url); });
    const std::pair<std::optional<QString>, bool> cases[] = { { QStringLiteral("https://example.org/a#frag"), true },
        { QStringLiteral("HTTP://example.org"), true }, { QStringLiteral("mailto:me@example.org"), true },
        { QStringLiteral("ftp://example.org"), false }, { QStringLiteral("javascript:alert(1)"), false },
        { QStringLiteral("file:///etc/passwd"), false }, { QStringLiteral("sync.md"), false },
        { QStringLiteral("#anchor"), false }, { std::nullopt, false }, { QStringLiteral("http://[broken"), false } };
    for (const auto& [target, opens] : cases) {
        SCOPED_TRACE(target.value_or(QStringLiteral("(none)")).toStdString());
        opened.clear();
        openMarkdownLink(target);
        // Must stop here on a mismatch, because first() below needs a non-empty list.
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
        // False stands for a text that cannot jump to its own anchors; "#limits" then does
        // nothing, while links to guide files still work.
        bool handlesAnchors;
        MarkdownLinkTap tap;
    };
    // A guide tap carries the file name without ".md": "media-hosts.md#Fallback-Host" becomes
    // "media-hosts" plus "fallback-host". Whatever is neither anchor nor guide file is an address,
    // "Sync.md" included, and an address tap carries no anchor even when the link has a fragment.
    const Case cases[] = {
        { QStringLiteral("#"), true, {} },
        { QStringLiteral("#Limits"), true, { Kind::anchor, QStringLiteral("limits"), {} } },
        { QStringLiteral("#limits"), false, {} },
        { QStringLiteral("sync.md"), false, { Kind::guide, {}, QStringLiteral("sync") } },
        { QStringLiteral("media-hosts.md#Fallback-Host"), true,
            { Kind::guide, QStringLiteral("fallback-host"), QStringLiteral("media-hosts") } },
        { QStringLiteral("docs/platforms/mastodon.md"), true, { Kind::guide, {}, QStringLiteral("mastodon") } },
        { QStringLiteral("Sync.md"), true, { Kind::address, {}, {} } },
        { QStringLiteral("https://example.org/page#top"), true, { Kind::address, {}, {} } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(markdownLinkTap(c.target, c.handlesAnchors), c.tap);
    }
}

} // namespace
} // namespace pelmora
