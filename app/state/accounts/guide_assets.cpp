#include "state/accounts/guide_assets.h"

#include <QFile>
#include <QRegularExpression>

namespace pelmora {

std::optional<QString> bundledGuideText(const QString& file)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]*$"));
    if (!plainName.match(file).hasMatch() || file.contains(QStringLiteral("..")))
        return std::nullopt;
    QFile asset(QStringLiteral(":/packages/pelmora_app/assets/docs/") + file);
    if (!asset.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(asset.readAll());
}

} // namespace pelmora
