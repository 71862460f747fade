/*
 * Describes Google Business Profile as a hand-off-only network and prepares what a person needs to
 * post there by hand. The descriptor carries the limits, validate adds a phone number warning to
 * the base class's issues, and buildHandoff turns the post into numbered steps, text to copy and
 * addresses to open. No request is sent from this code, and the only state is the descriptor and
 * the pattern, each built on first use.
 */
#include "adapters/handoff_networks/handoff_network_pieces.h"
#include "adapters/handoff_networks/handoff_networks.h"

#include "adapters/handoff_recipe.h"
#include "text/white_space.h"

#include <QRegularExpression>

namespace pelmora {

namespace {

using namespace handoff_networks;

const QString businessProfileHome = QStringLiteral("https://business.google.com/");

PlatformDescriptor googleBusinessDescription()
{
    // The shared hand-off defaults come first, because the lines below override some of them, such
    // as personalAccounts.
    PlatformDescriptor d = handoffNetwork("google_business", "Google Business Profile", "https://business.google.com/");
    d.shortName = QStringLiteral("Google Business");
    d.personalAccounts = false;
    d.hasLinkField = true;
    d.accountHelp = QStringLiteral(
        "You must be an owner or manager of a verified Google Business Profile. PELMORA never signs in to Google; you "
        "add the update on business.google.com or in Google Maps.");
    d.costNote = QStringLiteral(
        "Free. Google's Business Profile API only works after Google approves a separate access request for your own "
        "Google Cloud project, so PELMORA uses hand-off: it copies your text and opens Google.");
    // The shared defaults count in UTF-16 code units, so an emoji outside the basic plane uses two
    // of the 1,500.
    d.text.limit = 1500;
    d.text.notes = QStringLiteral("Updates allow about 1,500 characters (widely cited; Google does not publish the "
                                  "number). Event and offer posts also have a title, which you type in Google.");
    d.media.maxImages = 1;
    d.media.maxVideos = 1;
    // Sizes are in binary megabytes: 5 x 1,048,576 here and 75 x 1,048,576 for videos, matching
    // the 5 MB and 75 MB in the notes below.
    d.media.imageMaxBytes = 5242880;
    d.media.videoMaxBytes = 78643200;
    d.media.videoMaxSeconds = 30;
    d.media.imageTypes = types({ "image/jpeg", "image/png" });
    d.media.videoTypes = types({ "video/mp4", "video/quicktime" });
    d.media.notes = QStringLiteral("Photos JPG/PNG, 10 KB to 5 MB, at least 250 x 250 px (720 x 720 recommended). "
                                   "Videos up to 30 seconds and 75 MB, 720p or higher.");
    return d;
}

/// A run of digit groups: "+", a parenthesised first group, single spaces, dots or hyphens between groups.
/// White space is that of JavaScript's "\s", so a no-break space separates groups as it does there.
const QRegularExpression& phoneRun()
{
    // A first group of 1 to 4 digits is followed by two to four groups of 2 to 4, each after at
    // most one separator, so a match holds 5 to 20 digits. The look-behind and look-ahead stop a
    // match from starting or ending inside a longer number, a word or a path. "+1 555 123 4567"
    // matches as 1, 555, 123 and 4567.
    static const QRegularExpression run(QStringLiteral(
        "(?<![A-Za-z0-9_/.])\\+?\\(?[0-9]{1,4}\\)?"
        "(?:[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
        "\\x{FEFF}.-]?[0-9]{2,4}){2,4}(?![A-Za-z0-9_/])"));
    return run;
}

} // namespace

const PlatformDescriptor& GoogleBusinessAdapter::descriptor() const
{
    // Built once, so the returned reference stays valid for later calls and buildHandoff can read
    // the id from it.
    static const PlatformDescriptor d = googleBusinessDescription();
    return d;
}

std::optional<QString> GoogleBusinessAdapter::connectIntro() const
{
    // The phone wording is a separate piece with an empty alternative, so the sentence around it
    // has to read well with or without it.
    return QStringLiteral(
               "**Google Business Profile works by hand-off only.** There is nothing to create or sign in to.\n\n"
               "Google does have a Business Profile API, but every new Google Cloud project starts with a quota of **0 "
               "requests** until\nGoogle approves an *Application for Basic API Access*. To apply you must manage a "
               "profile "
               "that has been verified and\nactive for 60+ days and have a website for the business. PELMORA is a "
               "free, "
               "open-source app and cannot share one approved\nproject between its users, so it does not use the "
               "API.\n\n"
               "When you publish, PELMORA copies your text and opens "
               "[business.google.com](https://business.google.com/)")
        + handoffWording(QStringLiteral(" (on a phone:\nyour Business Profile in the Google Maps app)"), QString())
        + QStringLiteral(
            ". Choose **Posts** > **Add post** > **Update**, paste, add your photo and\nselect **Post**. You "
            "need to be an owner or manager of a verified Business Profile.");
}

bool GoogleBusinessAdapter::hasPhoneNumber(const QString& text)
{
    for (const QRegularExpressionMatch& match : phoneRun().globalMatch(text)) {
        const QStringView run = match.capturedView();
        // The pattern also fits dates and short numbers, so the digits decide: "2024-01-15" has 8
        // and passes without a warning, while "(555) 123-4567" has 10 and counts as a phone
        // number. Signs and separators are not counted.
        if (std::count_if(run.begin(), run.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }) >= 9)
            return true;
    }
    return false;
}

ValidationIssues GoogleBusinessAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues = HandoffOnlyAdapter::validate(variant, account);
    // Only a warning about the text field, added after the base class's issues so that those are
    // kept.
    if (hasPhoneNumber(variant.text))
        issues.append(networkIssue(IssueSeverity::warning, "google_business.phone_in_text",
            QStringLiteral("Google may remove posts with unverified contact details; add a \"Call now\" button instead "
                           "of a phone number"),
            "text"));
    return issues;
}

std::optional<HandoffPlan> GoogleBusinessAdapter::buildHandoff(
    const PostVariant& variant, const ConnectedAccount&) const
{
    const bool media = !variant.media.isEmpty();
    // A missing link and one of white space alone both end up empty, which leaves out the button
    // step below.
    const QString link = trimmedText(variant.link.value_or(QString()));
    // The order of this list is the order of the numbered instructions, so each step has to be
    // appended where the person performs it.
    QStringList steps { QStringLiteral("Open your profile on **business.google.com**")
        + handoffWording(QStringLiteral(" (phone: your Business Profile in the Google Maps app)"), QString())
        + QStringLiteral(", choose **Posts** > **Add post** and pick **Update**.") };
    steps.append(media ? QStringLiteral("Paste your text (it is on the clipboard) and add your photo or video.")
                       : QStringLiteral("Paste your text: it is on the clipboard."));
    if (!link.isEmpty())
        steps.append(QStringLiteral("Under **Button**, pick **Learn more** and enter ") + link);
    steps.append(QStringLiteral("Select **Post**."));

    HandoffPlan plan;
    plan.platformId = descriptor().id;
    plan.instructions = numberedSteps(steps);
    // None when there is no text to copy, although the steps and the note still mention the
    // clipboard.
    plan.copyText = copiedText(variant);
    plan.media = variant.media;
    plan.androidPackage = QStringLiteral("com.google.android.apps.maps");
    plan.appUrl = QStringLiteral("comgooglemaps://");
    plan.webUrl = businessProfileHome;
    plan.method = HandoffMethod::manual;
    // The full stop is added last because the media clause is optional and continues the same
    // sentence.
    plan.note = QStringLiteral("Google has no link that opens a prefilled update, so your text is on the clipboard")
        + (media ? QStringLiteral(" and you add the photo or video yourself") : QString()) + u'.';
    return plan;
}

} // namespace pelmora
