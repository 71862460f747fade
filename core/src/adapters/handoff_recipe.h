#pragma once

// A family's hand-off plan as data: the sentences, links and app names of its plans as rows, and one
// function of the family's own code that reads a post into the facts the rows ask about.

#include "handoff/handoff_plan.h"
#include "model/connected_account.h"
#include "model/post_variant.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace pelmora {

/// The marks the builder adds for the device a plan is for.
inline const QString onPhone = QStringLiteral("phone");
inline const QString onDesktop = QStringLiteral("desktop");

/// `phone` on a phone, else `desktop`: a text outside a plan (a hand-off form's intro) in the device's words.
QString handoffWording(const QString& phone, const QString& desktop);

/// What a family's code read of one post for its hand-off: the marks the rows ask about ("media",
/// "thread", ...; the builder adds `onPhone` or `onDesktop`), the values its sentences fill in ("{server}"
/// is the value named "server"), and the texts and addresses built from the post.
struct HandoffFacts {
    QStringList marks;
    QList<std::pair<QString, QString>> values {};
    std::optional<QUrl> composeUri {};
    std::optional<QString> copyText {};
    std::optional<QString> shareText {};
    std::optional<QString> webUrl {};
    std::optional<QUrl> extensionUri {};

    bool has(const QString& mark) const { return marks.contains(mark); }
};

/// One sentence, used when every mark of `when` holds and none of `unless`.
struct HandoffLine {
    QStringList when {};
    QStringList unless {};
    QString text;
};

/// The method of a plan when every mark of `when` holds; the first row that applies wins.
struct HandoffMethodRow {
    QStringList when {};
    HandoffMethod method = HandoffMethod::manual;
};

/// A family's hand-off: `facts` is its code; the rest is data the shared builder turns into the plan.
struct HandoffRecipe {
    std::function<HandoffFacts(const PostVariant&, const ConnectedAccount&)> facts;
    /// The steps, numbered in the order they apply.
    QList<HandoffLine> steps;
    /// The steps when the browser extension fills the page; none apply: no such steps.
    QList<HandoffLine> extensionSteps {};
    /// The sentences of the note, joined with a space; none apply: no note.
    QList<HandoffLine> note {};
    QList<HandoffMethodRow> method {};
    std::optional<QString> androidPackage {};
    std::optional<QString> appUrl {};
};

/// Marks what the person attaches by hand in the network's composer: "media" (named `mediaWords`) and
/// "thread" (the other parts), "adds" when either holds, with the value "additions" naming them.
void markAdditions(HandoffFacts& facts, const PostVariant& variant, const QString& mediaWords);

/// The lines of `lines` that apply to `facts`, filled in, in order.
QStringList handoffLines(const QList<HandoffLine>& lines, const HandoffFacts& facts);

/// The steps numbered from 1 ("1. …"), one a line.
QString numberedSteps(const QStringList& steps);

/// The title and the tags (joined with `separator`) as snippets the person copies into the network's form,
/// each only when there is one.
void addTitleAndTags(
    HandoffPlan& plan, const QString& title, const QStringList& tags, const QString& separator = QStringLiteral(", "));

/// The plan `recipe` gives for `variant` on `device`, for the network `platformId`.
HandoffPlan handoffPlan(const HandoffRecipe& recipe, const QString& platformId, const PostVariant& variant,
    const ConnectedAccount& account, HandoffDevice device = currentHandoffDevice());

} // namespace pelmora
