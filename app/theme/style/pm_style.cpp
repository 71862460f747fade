#include "theme/style/pm_style.h"

#include <QQuickStyle>
#include <QString>

namespace pelmora {

void installPmStyle()
{
    const QString style = QStringLiteral("Pelmora.Style");
    // Once Qt Quick Controls are loaded the style is fixed; setting the same one again is no change.
    if (QQuickStyle::name() != style)
        QQuickStyle::setStyle(style);
}

} // namespace pelmora
