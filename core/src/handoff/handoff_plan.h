#pragma once

#include "model/media_attachment.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace pelmora {

/// Which words a hand-off uses: a phone hands files on through its share sheet and is touched; a computer
/// has neither, so its person clicks, pastes with the keyboard and attaches files by hand.
enum class HandoffDevice { phone, desktop };

/// The device this build runs on.
HandoffDevice currentHandoffDevice();

/// How a hand-off works. Never stored.
enum class HandoffMethod {
    manual, ///< the person copies the text and follows the steps in the network's app or site
    shareSheet, ///< the system share sheet hands the media and the share text to the network's app
    webIntent, ///< `composeUri` opens the network's composer with the text in place
};

/// A further text the person may need, with its own copy button.
struct HandoffSnippet {
    QString label; ///< "Title", "Tags", ...
    QString text;

    friend bool operator==(const HandoffSnippet&, const HandoffSnippet&) = default;
};

/// What goes on the clipboard: the text, and an HTML form beside it where there is one.
struct HandoffClipboard {
    QString text;
    std::optional<QString> html {};
};

/// What the share sheet gets.
struct HandoffShare {
    MediaList media;
    std::optional<QString> text {};
};

/// The steps to show and the caveat beside them.
struct HandoffSteps {
    QString steps;
    std::optional<QString> note {};
};

/// What a plan put online for the person's hand-off (photos on a media host for a share tool to fetch), taken
/// down once the hand-off ends: posted or skipped.
class HandoffRelease {
public:
    virtual ~HandoffRelease() = default;
    /// Takes it down. Best effort: a failure is logged, never thrown.
    virtual QCoro::Task<void> release() = 0;
};

/// Everything a hand-off hands over to the person (or the paired browser extension): the steps, the
/// texts, the media and the links into the network. Built by each network's adapter; this value also
/// owns the precedences by which its fields are read wherever a plan is shown or carried out.
struct HandoffPlan {
    QString platformId;
    /// Numbered Markdown steps ("1. Open **Compose**"), one per line.
    QString instructions;
    std::optional<QUrl> composeUri {};
    std::optional<QString> copyText {};
    std::optional<QString> clipboardHtml {};
    std::optional<QString> shareText {};
    MediaList media;
    std::optional<QString> androidPackage {};
    std::optional<QString> appUrl {};
    std::optional<QString> webUrl {};
    HandoffMethod method = HandoffMethod::manual;
    std::optional<QString> note {};
    QList<HandoffSnippet> snippets;
    /// The page the paired browser extension opens and fills; none when it cannot fill this network.
    std::optional<QUrl> extensionUri {};
    std::optional<QString> extensionInstructions {};
    /// What to take down once the hand-off ends; none when the plan put nothing online.
    std::shared_ptr<HandoffRelease> release {};

    bool hasMedia() const { return !media.isEmpty(); }
    /// A copy with other instructions (the engine puts the reason for a hand-off in front of the steps).
    HandoffPlan copyWith(const QString& newInstructions) const;

    /// The text of the hand-off: `copyText`, else `shareText`, else the variant's text.
    QString textFor(const QString& variantText) const;
    /// The text, with `clipboardHtml` beside it when it is set, not empty and the clipboard takes HTML.
    HandoffClipboard clipboardFor(const QString& variantText, bool clipboardTakesHtml) const;
    /// Every file with `shareText` (which may be none); without files, `shareText` else the hand-off text.
    HandoffShare shareFor(const QString& variantText) const;
    /// On a phone `appUrl`, else `webUrl`; on a computer, which has no handler for a network app's scheme,
    /// `webUrl`, else `appUrl`. Parsed leniently; none when neither is set or the address does not parse.
    std::optional<QUrl> openLink(HandoffDevice device = currentHandoffDevice()) const;
    /// The extension can fill this hand-off only when the plan names a page for it.
    bool extensionCanFill() const { return extensionUri.has_value(); }
    /// With the extension filling: its steps (else the plain ones) and no note. Otherwise the plain steps
    /// with the note beside them.
    HandoffSteps stepsFor(bool extensionFills) const;
};

} // namespace pelmora
