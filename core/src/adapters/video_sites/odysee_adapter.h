#pragma once

#include "adapters/family_adapter.h"
#include "adapters/video_sites/odysee_family.h"

#include <QUrl>

#include <chrono>

namespace pelmora {

/// Odysee, the LBRY network's video site. Automatic uploads go through the LBRY SDK daemon (`lbrynet`) that
/// the person's LBRY desktop app runs on this computer: it holds the wallet and the channels, reads the
/// file from its path and keeps sending it to the network after it answers. PELMORA never signs in to
/// Odysee and keeps no secrets: the daemon's address, the deposit and the channel live in the account's
/// configuration. A hand-off tier opens Odysee's upload page instead.
///
/// Exactly once: the claim name of a publish is the post's slug and six characters of the attempt's key,
/// so a cut-off publish made again names the same claim; before it is made again, the wallet's claims are
/// looked through for that name (`claim_list`), and a claim found there is the published post.
class OdyseeAdapter : public FamilyAdapter<OdyseeSites, odyseeFamily, odyseeSignIn> {
public:
    /// The Odysee web host and the LBRY app's download page.
    explicit OdyseeAdapter(QUrl web = OdyseeSites {}.web, QUrl download = OdyseeSites {}.download);

    static constexpr std::chrono::seconds publishWait { 1800 };
    static inline const QString defaultBid = odyseeDefaultBid;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }
    /// The wallet's claim under the name the attempt published, when there is one.
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

    /// "@name" from a channel name, a pasted channel page address or a name with ":" and a claim id; empty
    /// stays empty.
    QString normalizeChannel(const QString& text) const;
    /// The post's title, else the artist and title of its sound file's tags, as `videoTitle` cuts it (200).
    static QString odyseeTitle(const PostVariant& variant);
    /// The post's text (or thread), else its sound file's tags as "{artist} – {title} ({album}, {year})".
    static QString odyseeDescription(const PostVariant& variant);
    /// The claim name of a title: lower case, every run of other characters than letters and digits one "-",
    /// no "-" at the ends, at most 60 UTF-16 units; "video" when nothing is left.
    static QString slugFor(const QString& title);
    /// The claim name a publish of the variant uses: its slug, "-" and six characters of the attempt's key
    /// (of a fresh UUID outside a publish run).
    static QString claimNameFor(const PostVariant& variant, const std::optional<CreateAttempt>& attempt);

protected:
    /// The LBRY app's daemon, the deposit and the channel, checked against the wallet.
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;

private:
    QUrl page(const QString& path) const;
    /// The published result of a claim the daemon listed: its id and web address when it has an id.
    PublishResult publishedClaim(const Json& claim, const QString& sentName, const DateTime& now) const;
};

} // namespace pelmora
