#pragma once

#include "state/fonts/font_library.h"

#include <QString>

#include <utility>

namespace pelmora::testing {

/// A workspace's fonts under a folder of the test's own, with nothing downloaded or imported.
class FolderFonts final : public FontLibrary {
public:
    explicit FolderFonts(QString folder)
        : m_folder(std::move(folder))
    { }
    QString folder() const override { return m_folder; }

private:
    QString m_folder;
};

} // namespace pelmora::testing
