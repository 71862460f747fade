/*
 * Turns a hand-off plan into what a sheet shows: numbered steps, wording that fits the moment, the
 * parts to paste, the action buttons, and the decision whether a link may be opened. The functions
 * keep no state between calls apart from constant patterns and lists built on first use, so
 * results depend on the arguments alone. HandoffSheetState feeds them in sequence: photos are
 * filtered first, paste items are built from them, and step texts pass through splitting, wording
 * and then bold removal. Positions and keys made here are used again later to find the same part
 * or row.
 */
#include "handoff_rules.h"

#include "util/enum_names.h"

#include <QRegularExpression>

namespace pelmora {

// HandoffActionRow::key() hands out these names and HandoffSheetState::runAction finds the pressed
// row by them, so each action needs its own distinct entry. A specialization also has to be
// declared before its first use.
template<>
inline constexpr std::array enumNames<HandoffAction> = {
    EnumName<HandoffAction> { HandoffAction::share, "share" },
    EnumName<HandoffAction> { HandoffAction::openExtensionPage, "openExtensionPage" },
    EnumName<HandoffAction> { HandoffAction::openCompose, "openCompose" },
    EnumName<HandoffAction> { HandoffAction::shareWithMedia, "shareWithMedia" },
    EnumName<HandoffAction> { HandoffAction::openApp, "openApp" },
    EnumName<HandoffAction> { HandoffAction::saveMedia, "saveMedia" },
};

namespace {

// A leading "12." or "12)", or a dash, asterisk or bullet, with the white space after it. The class is
// JavaScript's \s spelled out.
const QRegularExpression& stepMarker()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(?:[0-9]+[.)]|[-*\\x{2022}])[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
        "\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]*"));
    return pattern;
}

// Schemes that run script, reach this computer's files or carry their own content: never opened.
bool refusedScheme(const QString& scheme)
{
    // The comparison is case-sensitive, so the caller passes the scheme in lower case. A link
    // without a scheme is refused as well.
    static const QStringList refused { QStringLiteral("javascript"), QStringLiteral("vbscript"), QStringLiteral("file"),
        QStringLiteral("data"), QStringLiteral("blob"), QStringLiteral("about"), QStringLiteral("ftp"),
        QStringLiteral("smb") };
    return scheme.isEmpty() || refused.contains(scheme);
}

} // namespace

QStringList handoffSteps(const QString& instructions)
{
    QStringList steps;
    // Windows, old Mac and Unix line ends all split. "1. Open it\r\n\r\n- Paste" gives "1. Open
    // it", an empty piece that is dropped, and "- Paste"; the steps are then "Open it" and
    // "Paste".
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    for (const QString& raw : instructions.split(lineBreak)) {
        QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch marker = stepMarker().match(line);
        if (marker.hasMatch())
            line.remove(0, marker.capturedLength());
        steps.append(line);
    }
    return steps;
}

QString handoffStepText(const QString& step)
{
    QString text = step;
    return text.remove(QStringLiteral("**"));
}

QString handoffWording(const QString& words, const HandoffWordingFacts& facts)
{
    QString out = words;
    if (!facts.openLabel.isEmpty()) {
        static const QRegularExpression opens(QStringLiteral("\\bPELMORA opens "));
        const QString press = QStringLiteral("ress **") + facts.openLabel + QStringLiteral("** to open ");
        // Each replacement removes the match, so searching again from the same start moves on to
        // the next one. With the label "Open LinkedIn composer", "PELMORA opens LinkedIn" becomes
        // "Press **Open LinkedIn composer** to open LinkedIn"; after "Copy it, then" the same
        // words begin with a small "press".
        for (auto found = opens.match(out); found.hasMatch(); found = opens.match(out, found.capturedStart())) {
            // A sentence starts at the line's start or after a full stop.
            const QString before = out.left(found.capturedStart()).trimmed();
            const bool starts = before.isEmpty() || before.endsWith(u'.') || before.endsWith(u':');
            out.replace(found.capturedStart(), found.capturedLength(), (starts ? u'P' : u'p') + press);
        }
        // "LinkedIn opens with your text", "Facebook's share window opens", "The Bluesky composer opens":
        // it opens once the button is pressed, which the words then say first.
        static const QRegularExpression subjectOpens(
            QStringLiteral("^(?!PELMORA\\b)(?:The )?[A-Z][\\w'’.]*(?: [\\w'’.]+){0,3} opens\\b"));
        // Text already rewritten above starts with "Press **", and the asterisks stop this pattern
        // from matching it, so the button is not named twice.
        if (subjectOpens.match(out).hasMatch())
            out.prepend(QStringLiteral("Press **") + facts.openLabel + QStringLiteral("**: "));
    }
    if (facts.textOnClipboard)
        return out;
    // "Your caption is already on the clipboard", "the full description is also on the clipboard".
    static const QRegularExpression claim(
        QStringLiteral("\\b([Yy]our|[Tt]he) ((?:full )?\\w+) is (?:already |also )?on (?:the|your) clipboard"));
    // "Your caption is already on the clipboard" becomes "Press **Copy text** to put your caption
    // on the clipboard". The first letter follows the matched word, while the word itself goes to
    // lower case because it now stands inside the sentence.
    for (auto found = claim.match(out); found.hasMatch(); found = claim.match(out, found.capturedStart() + 1)) {
        const bool capital = found.captured(1).front().isUpper();
        const QString asked = (capital ? QStringLiteral("Press") : QStringLiteral("press"))
            + QStringLiteral(" **Copy text** to put ") + found.captured(1).toLower() + u' ' + found.captured(2)
            + QStringLiteral(" on the clipboard");
        out.replace(found.capturedStart(), found.capturedLength(), asked);
    }
    static const QRegularExpression put(QStringLiteral("\\bPELMORA put your (\\w+) on the clipboard"));
    out.replace(put, QStringLiteral("**Copy text** puts your \\1 on the clipboard"));
    // "(it is on the clipboard)", ": it is on the clipboard.", "; it is also on the clipboard."
    static const QRegularExpression it(QStringLiteral("\\bit is (?:already |also )?on (?:the|your) clipboard"));
    out.replace(it, QStringLiteral("press **Copy text** first"));
    return out;
}

QString PasteItem::key() const
{
    // A photo is keyed by its attachment id, the other parts by kind and position, such as
    // "snippet:0".
    switch (kind) {
    case Kind::text:
        return QStringLiteral("text");
    case Kind::snippet:
        return QStringLiteral("snippet:") + QString::number(position);
    case Kind::photo:
        return QStringLiteral("photo:") + photoId;
    }
    return {};
}

MediaList handoffPhotos(const MediaList& media)
{
    // A photo's position in PasteItem counts within this filtered list, not within the plan's
    // media: for image, video, image the second image has position 1.
    MediaList photos;
    for (const MediaAttachment& attachment : media) {
        if (attachment.isImage())
            photos.append(attachment);
    }
    return photos;
}

QList<PasteItem> handoffPasteItems(const QString& text, const QList<HandoffSnippet>& snippets, const MediaList& photos)
{
    // The order here fixes the indexes that the sheet advances through. Text, two snippets and two
    // photos get 0, then 1 and 2, then 3 and 4; snippetPasteIndex relies on the text coming first
    // and the snippets right after it.
    QList<PasteItem> items;
    if (!text.isEmpty())
        items.append(PasteItem { PasteItem::Kind::text, 0, QStringLiteral("Text"), {} });
    for (int k = 0; k < snippets.size(); ++k)
        items.append(PasteItem { PasteItem::Kind::snippet, k, snippets[k].label, {} });
    const int count = static_cast<int>(photos.size());
    for (int i = 0; i < count; ++i) {
        const QString label
            = count == 1 ? QStringLiteral("Photo") : QStringLiteral("Photo %1 of %2").arg(i + 1).arg(count);
        items.append(PasteItem { PasteItem::Kind::photo, i, label, photos[i].id });
    }
    return items;
}

int snippetPasteIndex(int snippetPosition, bool hasText)
{
    return hasText ? snippetPosition + 1 : snippetPosition;
}

QString photoCopyTooltip(int position, int photoCount)
{
    return photoCount == 1 ? QStringLiteral("Copy photo") : QStringLiteral("Copy photo %1").arg(position + 1);
}

QString snippetCopyLabel(const QString& label, bool copied)
{
    return copied ? QStringLiteral("Copied") : QStringLiteral("Copy ") + label.toLower();
}

QString pastedPartSentence(const QString& label)
{
    return label + QStringLiteral(" copied. Paste it in the app.");
}

QString skippedPartSentence(const QString& label)
{
    return label + QStringLiteral(" could not be copied here, so it was skipped.");
}

QStringList lastPartSentences(bool imageClipboard, bool hasPhotos)
{
    QStringList sentences { QStringLiteral("That was the last part: everything has been copied.") };
    if (!imageClipboard && hasPhotos)
        sentences.append(QStringLiteral("Photos cannot be copied on this computer: use Save media to Downloads."));
    return sentences;
}

QString HandoffActionRow::key() const
{
    return enumName(action);
}

QList<HandoffActionRow> handoffActions(const HandoffActionFacts& f)
{
    const QString& n = f.network;
    const bool e = f.extensionFills;
    const bool s = f.shareSheetMethod;
    const bool r = f.automaticRunning;
    const bool hasMedia = f.mediaCount > 0;
    const QString shareIcon = QStringLiteral("share");
    const QString openIcon = QStringLiteral("open_in_new");
    const HandoffActionRow save { HandoffAction::saveMedia, QStringLiteral("Save media to Downloads"), true,
        QStringLiteral("save") };

    QList<HandoffActionRow> rows;
    // A share row or its saving replacement belongs to the share sheet method without the
    // extension. Two media files give "Share 2 files to" and the network's name; none gives "Share
    // to" and the name.
    if (!e && s) {
        if (f.shareSheetAvailable) {
            const QString what
                = f.mediaCount == 1 ? QStringLiteral("photo") : QStringLiteral("%1 files").arg(f.mediaCount);
            const QString label
                = hasMedia ? QStringLiteral("Share %1 to %2").arg(what, n) : QStringLiteral("Share to ") + n;
            rows.append({ HandoffAction::share, label, true, shareIcon });
        } else if (hasMedia) {
            rows.append(save);
        }
    }
    if (e && !r)
        rows.append({ HandoffAction::openExtensionPage, QStringLiteral("Open %1 composer").arg(n), true, openIcon });
    // Next to a share method the composer is an outlined button with an icon; otherwise it is the
    // main button and has no icon.
    if (!e && f.hasComposeLink && !r)
        rows.append(
            { HandoffAction::openCompose, QStringLiteral("Open %1 composer").arg(n), !s, s ? openIcon : QString() });
    // This needs a method other than the share sheet and the saving row above needs that method,
    // so saveMedia cannot appear twice and its key stays unique.
    if (!s && hasMedia && f.imageClipboard) {
        if (f.shareSheetAvailable)
            rows.append({ HandoffAction::shareWithMedia, QStringLiteral("Share with media"), false, shareIcon });
        else
            rows.append({ HandoffAction::saveMedia, save.label, false, save.icon });
    }
    if (!e && !r && f.hasAppLink && !f.hasComposeLink && !s)
        rows.append({ HandoffAction::openApp, QStringLiteral("Open ") + n, true, QString() });
    if (!e && !r && f.hasAppLink && s)
        rows.append({ HandoffAction::openApp, QStringLiteral("Open ") + n, false, openIcon });

    // With the share method, no share sheet, no media and a composer link, the composer row is the
    // first and is outlined; it becomes the main button here. The list can be empty, for instance
    // while automatic posting runs without media, hence the check before first().
    const bool anyMain = std::any_of(rows.cbegin(), rows.cend(), [](const HandoffActionRow& row) { return row.main; });
    if (!f.shareSheetAvailable && !anyMain && !rows.isEmpty())
        rows.first().main = true;
    return rows;
}

bool planLinkOpenable(const QUrl& link, const HandoffPlan& plan)
{
    if (!link.isValid())
        return false;
    const QString scheme = link.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        return !link.host().isEmpty();
    // The refused schemes are checked before the plan's app link, so a plan whose app link itself
    // starts with "file" does not open such links.
    if (refusedScheme(scheme) || !plan.appUrl)
        return false;
    const QUrl app(*plan.appUrl, QUrl::TolerantMode);
    return app.isValid() && app.scheme().toLower() == scheme;
}

QString savedMediaSentence(qsizetype count, const QString& folder)
{
    // The folder is filled in last, so a "%1" inside its path is not taken for a place marker.
    // Three files give "Saved 3 files to" and the folder.
    return count == 1 ? QStringLiteral("Saved 1 file to %1.").arg(folder)
                      : QStringLiteral("Saved %1 files to %2.").arg(count).arg(folder);
}

} // namespace pelmora

#include "moc_handoff_rules.cpp"
