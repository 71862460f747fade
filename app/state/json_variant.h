#pragma once

#include "util/json.h"

#include <QVariant>

namespace pelmora {

/// A JSON value as QML takes it: null as an invalid QVariant, objects as QVariantMap (whose keys QML
/// does not keep in order), arrays as QVariantList.
QVariant variantFromJson(const Json& value);

/// What QML hands over (a QVariant, possibly holding a QJSValue) as JSON. Whole numbers that JavaScript
/// gives as doubles become JSON integers; anything without a JSON form (a function, an object of a C++
/// type) becomes null.
Json jsonFromVariant(const QVariant& value);

} // namespace pelmora
