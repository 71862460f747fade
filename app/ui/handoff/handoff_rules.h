#pragma once

#include "handoff/handoff_plan.h"
#include "model/media_attachment.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pelmora {

/// The plan's instructions as steps: one per non-empty line, trimmed, without a leading "1." / "1)" /
/// "-" / "*" / "•" marker and the spaces after it.
QStringList handoffSteps(const QString& instructions);
/// A step as shown: its Markdown bold marks removed.
QString handoffStepText(const QString& step);

/// What the words of a step or note can truly say on this sheet.
struct HandoffWordingFacts {
    /// The label of the button that opens the network ("Open Instagram"); empty when none does. Nothing
    /// opens before the person presses it.
    QString openLabel;
    /// The sheet's text is on the clipboard now.
    bool textOnClipboard = false;
};

/// A plan's step or note worded after what happens on this sheet: "PELMORA opens …" names the button that
/// opens it, a step that starts with what opens ("LinkedIn opens …") starts with pressing it, and while the text is not
/// on the clipboard, words saying it is ask for "Copy text" instead.
QString handoffWording(const QString& words, const HandoffWordingFacts& facts);

/// One part the person pastes into the network's app, in the order they are copied for them.
struct PasteItem {
    Q_GADGET
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)

public:
    enum class Kind { text, snippet, photo };
    Kind kind = Kind::text;
    /// The snippet's position in the plan, or the photo's among the photos; 0 for the text.
    int position = 0;
    QString label;
    /// The photo's attachment id.
    QString photoId;

    QString key() const;
    friend bool operator==(const PasteItem&, const PasteItem&) = default;
};

/// The plan's pictures (images and GIFs), in the plan's order.
MediaList handoffPhotos(const MediaList& media);
/// "Text" when there is text, then each snippet, then each photo ("Photo", or "Photo <i> of <n>").
QList<PasteItem> handoffPasteItems(const QString& text, const QList<HandoffSnippet>& snippets, const MediaList& photos);
/// The paste item a snippet's own copy button stands for.
int snippetPasteIndex(int snippetPosition, bool hasText);
/// The copy button of a photo's thumbnail: "Copy photo" for a single photo, else "Copy photo <i>".
QString photoCopyTooltip(int position, int photoCount);
/// A snippet row's button: "Copy <label in lower case>", then "Copied".
QString snippetCopyLabel(const QString& label, bool copied);

/// The sentence after the next part went onto the clipboard by itself.
QString pastedPartSentence(const QString& label);
/// The sentence for a part that could not be put on the clipboard.
QString skippedPartSentence(const QString& label);
/// The sentences once every part was copied; the photo sentence where there is no image clipboard.
QStringList lastPartSentences(bool imageClipboard, bool hasPhotos);

/// What an action row does.
enum class HandoffAction { share, openExtensionPage, openCompose, shareWithMedia, openApp, saveMedia };

struct HandoffActionRow {
    Q_GADGET
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(bool main MEMBER main CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)

public:
    HandoffAction action = HandoffAction::share;
    QString label;
    /// The main (filled) button; else an outlined one.
    bool main = true;
    /// "share", "open_in_new", "save" or none.
    QString icon;

    QString key() const;
    friend bool operator==(const HandoffActionRow&, const HandoffActionRow&) = default;
};

/// What the action rows depend on.
struct HandoffActionFacts {
    QString network;
    /// The paired browser extension fills this hand-off.
    bool extensionFills = false;
    /// The plan's method is the share sheet.
    bool shareSheetMethod = false;
    /// The extension is posting by itself.
    bool automaticRunning = false;
    bool hasComposeLink = false;
    bool hasAppLink = false;
    int mediaCount = 0;
    bool imageClipboard = false;
    /// The platform has a share sheet at all.
    bool shareSheetAvailable = true;
};

/// The action rows in display order. Without a share sheet, a share row becomes "Save media to Downloads"
/// where the plan has media and is left out otherwise; when nothing else is a main button then, the first
/// remaining row becomes it.
QList<HandoffActionRow> handoffActions(const HandoffActionFacts& facts);

/// Whether a link of the plan may be opened: http and https addresses with a host, and the network's own
/// app scheme (the scheme of the plan's app link) unless it is one that reaches scripts, local files or
/// inline data.
bool planLinkOpenable(const QUrl& link, const HandoffPlan& plan);

/// The toast after media were saved to the folder.
QString savedMediaSentence(qsizetype count, const QString& folder);

} // namespace pelmora
