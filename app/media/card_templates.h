#pragma once

// The ten built-in card designs. Each builds a whole design for either kind of card (the text card of a post
// and the picture of a sound file); a design made from one keeps its id, by which the picture areas, the
// words-position edit and the labels in the settings and the compose screen find it again.

#include "media/card_design.h"

#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {

/// A built-in design with its label and the line shown under it.
struct CardTemplate {
    /// Stable; stored in designs as their "template".
    QString id;
    QString name;
    QString description;
    /// The template's design for a kind as its builder makes it, before `design` adjusts it.
    std::function<CardDesign(CardKind)> build;

    /// The template's design for a kind, carrying the template's id. A text card shows a cover only in "vinyl"
    /// and "polaroid" and a waveform only in "gradientWave"; a sound's picture shows both wherever defined.
    CardDesign design(CardKind kind) const;
};

/// The ten templates, in the order the designer lists them; built once.
const QList<CardTemplate>& cardTemplates();

/// The template with the id; none for no id or one that names no template (names are not ids).
const CardTemplate* cardTemplateById(const std::optional<QString>& id);

/// The name of the design's template, or "Custom" when it has none or one that names no template.
QString cardTemplateLabel(const CardDesign& design);

/// The shape class of a card size: square from an aspect (width over height) of 0.9 up, portrait from 0.6
/// up, story below.
CardShape cardShapeOf(QSize size);

} // namespace pelmora
