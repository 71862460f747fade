#include "sheet_rules.h"

namespace pelmora {

bool sheetHoldsTyping(const QStringList& started, const QStringList& now)
{
    if (started.size() != now.size())
        return true;
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (started[i].trimmed() != now[i].trimmed())
            return true;
    }
    return false;
}

} // namespace pelmora

#include "moc_sheet_rules.cpp"
