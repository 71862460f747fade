#include "platform/relocation_pages.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

namespace pelmora {
namespace {

struct Table {
    std::uintptr_t start = 0;
    std::uintptr_t size = 0;
};

// This test program's own relocation table, read from its program headers as the loader does.
Table ownTable()
{
    Table table;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            // The first module is the program itself.
            auto* found = static_cast<Table*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
                    continue;
                const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                for (; entry->d_tag != DT_NULL; ++entry) {
                    if (entry->d_tag == DT_RELA)
                        found->start = entry->d_un.d_ptr < info->dlpi_addr ? entry->d_un.d_ptr + info->dlpi_addr
                                                                           : entry->d_un.d_ptr;
                    if (entry->d_tag == DT_RELASZ)
                        found->size = entry->d_un.d_val;
                }
            }
            return 1;
        },
        &table);
    return table;
}

// How many of the pages from `start` to `end` are mapped into this process (/proc/self/pagemap's present bit).
int residentPages(std::uintptr_t start, std::uintptr_t end)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    if (!pagemap.open(QIODevice::ReadOnly) || !pagemap.seek(qint64(start / page * 8)))
        return -1;
    const QByteArray entries = pagemap.read(qint64((end - start) / page * 8));
    int resident = 0;
    for (qsizetype at = 0; at + 8 <= entries.size(); at += 8) {
        std::uint64_t entry = 0;
        std::memcpy(&entry, entries.constData() + at, 8);
        resident += (entry >> 63) ? 1 : 0;
    }
    return resident;
}

struct Shape {
    virtual ~Shape() = default;
    virtual int corners() const { return 0; }
};
struct Square final : Shape {
    int corners() const override { return 4; }
};

// A loaded program's relocation table goes from its resident pages, and the program goes on: its virtual
// calls, type information and exceptions (all of them relocated data) work as before.
TEST(RelocationPages, TheTableOfALoadedProgramGoesAndTheProgramGoesOn)
{
    static const char inThisProgram = 0;
    const Table table = ownTable();
    ASSERT_GT(table.size, 0u);
    const long long released = releaseRelocationPages(&inThisProgram);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Every whole page of the table; a page it shares with what lies beside it stays.
    const std::uintptr_t first = (table.start + page - 1) / page * page;
    const std::uintptr_t end = (table.start + table.size) / page * page;
    EXPECT_EQ(released, static_cast<long long>(end - first));
    // The system maps a file's pages in blocks of up to 64 KiB around a touch, so the pages near the ends of
    // the table may come back with what lies beside it; between them nothing reads the table any more.
    const std::uintptr_t block = 64 * 1024;
    ASSERT_GT(end - first, 4 * block) << "the test program's table is too small to judge";
    EXPECT_EQ(residentPages((first + block) / block * block + block, end / block * block - block), 0);

    const Square square;
    const Shape& shape = square;
    EXPECT_EQ(shape.corners(), 4);
    EXPECT_EQ(typeid(shape), typeid(Square));
    EXPECT_THROW(throw std::runtime_error("relocated"), std::runtime_error);
    // Asked again, it lets go of the same pages, which were never touched since.
    EXPECT_EQ(releaseRelocationPages(&inThisProgram), released);
}

TEST(RelocationPages, AnAddressInNoLoadedFileLetsGoOfNothing)
{
    EXPECT_EQ(releaseRelocationPages(nullptr), 0);
}

} // namespace
} // namespace pelmora
