#pragma once

#include "adapters/handoff_recipe.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// One part of a guide, cut at its second-level headings.
struct GuideSection {
    /// The heading as plain text; none for the introduction before the first section heading.
    std::optional<QString> title;
    /// The heading line as written, trimmed; empty for the introduction.
    QString heading;
    /// The lines after the heading, trimmed.
    QString body;
    /// The slug of the section's heading and of every other heading inside it.
    QSet<QString> anchors;
    /// Shown in full; false for a collapsible panel.
    bool open = true;

    friend bool operator==(const GuideSection&, const GuideSection&) = default;
};

/// Whether a section title names a procedure: its first word is "steps", in any letter case.
bool isGuideProcedureHeading(const QString& title);

/// A heading's text with links reduced to their labels and every asterisk and backtick removed, trimmed.
QString plainGuideHeading(const QString& heading);

/// The anchor of a heading: plain, lower case, letters, marks, digits, spaces, "_" and "-" kept, and each
/// space turned into "-" (so "A & B" gives "a--b").
QString guideSlug(const QString& heading);

/// The guide as `device` reads it: a `<span class="phone">…</span>` or `<span class="desktop">…</span>` holds
/// words for that device alone; the other device's spans are left out and the device's own lose their tags.
QString guideForDevice(const QString& markdown, HandoffDevice device);

/// The guide's sections in order: the introduction and the run of procedure sections at the start are
/// open, every section from the first other one on is a panel.
QList<GuideSection> parseGuide(const QString& markdown);

/// The sections a guide body shows: those of parseGuide, with a first-level title line at the top of the
/// introduction left out when it repeats the sheet's title (the introduction keeps its anchors).
QList<GuideSection> guideBodySections(const QString& markdown, const std::optional<QString>& title);

/// The index of the first section that holds the anchor, or -1.
int guideSectionOfAnchor(const QList<GuideSection>& sections, const QString& anchor);

} // namespace pelmora
