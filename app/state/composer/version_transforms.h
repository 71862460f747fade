#pragma once

#include "model/platform_descriptor.h"
#include "text/network_text_transforms.h"

#include <QList>
#include <QString>

namespace pelmora {

/// How people write on a network: a hint for its version of the post and how many hashtags suit it.
struct NetworkStyle {
    QString hint;
    int hashtags = 3;
};

/// The writing hint of a network id.
NetworkStyle styleFor(const QString& networkId);
/// The button label of a transform.
QString versionTransformLabel(VersionTransform transform);
/// The transforms that change this text for the network, in their declared order; `fit` only where the
/// network has no threads.
QList<VersionTransform> usefulTransforms(const QString& text, const PlatformDescriptor& descriptor);
/// The text after one transform.
QString applyTransform(VersionTransform transform, const QString& text, const PlatformDescriptor& descriptor);

} // namespace pelmora
