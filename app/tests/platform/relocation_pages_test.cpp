#include "platform/relocation_pages.h"

#include <QFile>
#include <QLibraryInfo>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <dlfcn.h>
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
    // The function bindings' table, and whether the file is bound at load.
    std::uintptr_t bindings = 0;
    std::uintptr_t bindingsSize = 0;
    bool boundAtLoad = false;
};

// The dynamic entries of the loaded file that holds `address`, read from its program headers as the loader
// does, each with the file's base; whether the file is bound at load is noted in `bound`.
template<typename Visit> void dynamicEntriesHolding(const void* address, bool& bound, Visit visit)
{
    struct Search {
        std::uintptr_t address = 0;
        bool* bound = nullptr;
        Visit* visit = nullptr;
    } search { reinterpret_cast<std::uintptr_t>(address), &bound, &visit };
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* found = static_cast<Search*>(data);
            bool holds = false;
            const ElfW(Dyn)* entry = nullptr;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
                if (header.p_type == PT_LOAD && found->address >= start && found->address < start + header.p_memsz)
                    holds = true;
                if (header.p_type == PT_DYNAMIC)
                    entry = reinterpret_cast<const ElfW(Dyn)*>(start);
            }
            if (!holds)
                return 0;
            for (; entry && entry->d_tag != DT_NULL; ++entry) {
                if ((entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_BIND_NOW))
                    || (entry->d_tag == DT_FLAGS_1 && (entry->d_un.d_val & DF_1_NOW)))
                    *found->bound = true;
                (*found->visit)(*entry, info->dlpi_addr);
            }
            return 1;
        },
        &search);
}

// A pointer of the dynamic section: glibc writes the loaded address into most files' pointers; one still
// below the base is an offset from it.
std::uintptr_t loadedPointer(const ElfW(Dyn) & entry, std::uintptr_t base)
{
    return entry.d_un.d_ptr < base ? entry.d_un.d_ptr + base : entry.d_un.d_ptr;
}

// The relocation table of the loaded file that holds `address`.
Table tableHolding(const void* address)
{
    Table table;
    dynamicEntriesHolding(address, table.boundAtLoad, [&table](const ElfW(Dyn) & entry, std::uintptr_t base) {
        if (entry.d_tag == DT_RELA)
            table.start = loadedPointer(entry, base);
        if (entry.d_tag == DT_RELASZ)
            table.size = entry.d_un.d_val;
        if (entry.d_tag == DT_JMPREL)
            table.bindings = loadedPointer(entry, base);
        if (entry.d_tag == DT_PLTRELSZ)
            table.bindingsSize = entry.d_un.d_val;
    });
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

// Whether the table's pages are gone, but for the blocks at its ends: the system maps a file's pages in the
// aligned 64 KiB block around a touch, so a block the table shares may come back with what lies beside it.
::testing::AssertionResult goneBetweenItsEnds(const Table& table)
{
    const std::uintptr_t block = 64 * 1024;
    const std::uintptr_t first = (table.start + block - 1) / block * block;
    const std::uintptr_t end = (table.start + table.size) / block * block;
    if (end <= first)
        return ::testing::AssertionFailure() << "the table is too small to judge";
    const int resident = residentPages(first, end);
    if (resident != 0)
        return ::testing::AssertionFailure() << resident << " pages are resident";
    return ::testing::AssertionSuccess();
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
    const Table table = tableHolding(&inThisProgram);
    ASSERT_GT(table.size, 0u);
    const long long released = releaseRelocationPages(&inThisProgram);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Every whole page of the table; a page it shares with what lies beside it stays.
    const std::uintptr_t first = (table.start + page - 1) / page * page;
    const std::uintptr_t end = (table.start + table.size) / page * page;
    EXPECT_EQ(released, static_cast<long long>(end - first));
    // Between the ends of the table nothing reads it any more.
    EXPECT_TRUE(goneBetweenItsEnds(table));

    const Square square;
    const Shape& shape = square;
    EXPECT_EQ(shape.corners(), 4);
    EXPECT_EQ(typeid(shape), typeid(Square));
    EXPECT_THROW(throw std::runtime_error("relocated"), std::runtime_error);
    // Asked again, it lets go of the same pages, which were never touched since.
    EXPECT_EQ(releaseRelocationPages(&inThisProgram), released);
}

// Every loaded file's table goes: the program's and its libraries' (Qt's own here), and they go on.
TEST(RelocationPages, EveryLoadedFilesTableGoesAndEachGoesOn)
{
    static const char inThisProgram = 0;
    const Table program = tableHolding(&inThisProgram);
    const Table qtCore = tableHolding(reinterpret_cast<const void*>(&qVersion));
    ASSERT_GT(qtCore.size, 0u);
    ASSERT_NE(qtCore.start, program.start);
    // Another test may have let them go already: both are read in again first.
    for (const Table& table : { program, qtCore }) {
        volatile const char* bytes = reinterpret_cast<const char*>(table.start);
        for (std::uintptr_t at = 0; at < table.size; at += 4096)
            (void)bytes[at];
    }
    ASSERT_FALSE(goneBetweenItsEnds(qtCore));

    const long long released = releaseLoadedRelocationPages();
    EXPECT_GE(released, static_cast<long long>(qtCore.size / 2));
    EXPECT_TRUE(goneBetweenItsEnds(program));
    EXPECT_TRUE(goneBetweenItsEnds(qtCore));
    EXPECT_EQ(QString::number(42).repeated(2), QStringLiteral("4242"));
    EXPECT_THROW(throw std::runtime_error("relocated"), std::runtime_error);
    // Asked again, it lets go of the same pages, untouched since.
    EXPECT_EQ(releaseLoadedRelocationPages(), released);
}

// A file bound at load read its function bindings' table then too, so that goes with the relocations that it
// follows; a file bound lazily keeps it for its first calls.
TEST(RelocationPages, TheBindingsTableGoesOnlyWhereTheFileWasBoundAtLoad)
{
    static const char inThisProgram = 0;
    const struct {
        const char* what;
        const void* address;
    } files[]
        = { { "Qt's core library", reinterpret_cast<const void*>(&qVersion) }, { "this program", &inThisProgram } };
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const Table table = tableHolding(file.address);
        ASSERT_GT(table.size, 0u);
        const bool follows
            = table.bindings >= table.start + table.size && table.bindings - (table.start + table.size) < 16;
        const std::uintptr_t last = table.boundAtLoad && table.bindingsSize > 0 && follows
            ? table.bindings + table.bindingsSize
            : table.start + table.size;
        const std::uintptr_t first = (table.start + page - 1) / page * page;
        EXPECT_EQ(releaseRelocationPages(file.address), static_cast<long long>(last / page * page - first));
    }
}

// The symbol names' table (DT_STRTAB, DT_STRSZ) of the loaded file that holds `address`, and whether the file
// is bound at load.
Table namesHolding(const void* address)
{
    Table table;
    dynamicEntriesHolding(address, table.boundAtLoad, [&table](const ElfW(Dyn) & entry, std::uintptr_t base) {
        if (entry.d_tag == DT_STRTAB)
            table.start = loadedPointer(entry, base);
        if (entry.d_tag == DT_STRSZ)
            table.size = entry.d_un.d_val;
    });
    return table;
}

// A file bound at load lets go of its symbol lookup tables with its relocations (Qt's core library: its names'
// table leaves the resident pages); a file bound lazily (this program) keeps them for its first calls. The
// loader reads them back when it needs them: a library loaded after binds against Qt's, and a symbol asked for
// by name is found.
TEST(RelocationPages, TheSymbolTablesOfAFileBoundAtLoadGoAndTheLoaderReadsThemBack)
{
    static const char inThisProgram = 0;
    const Table qtCore = namesHolding(reinterpret_cast<const void*>(&qVersion));
    const Table program = namesHolding(&inThisProgram);
    ASSERT_GT(qtCore.size, 0u);
    ASSERT_TRUE(qtCore.boundAtLoad);
    ASSERT_GT(program.size, 0u);
    ASSERT_FALSE(program.boundAtLoad);
    for (const Table& table : { program, qtCore }) {
        volatile const char* bytes = reinterpret_cast<const char*>(table.start);
        for (std::uintptr_t at = 0; at < table.size; at += 4096)
            (void)bytes[at];
    }
    ASSERT_FALSE(goneBetweenItsEnds(qtCore));

    releaseLoadedRelocationPages();
    EXPECT_TRUE(goneBetweenItsEnds(qtCore));
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = program.start / page * page;
    const std::uintptr_t end = (program.start + program.size + page - 1) / page * page;
    EXPECT_EQ(residentPages(first, end), static_cast<int>((end - first) / page));

    EXPECT_EQ(dlsym(RTLD_DEFAULT, "qVersion"), reinterpret_cast<void*>(&qVersion));
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats/libqwbmp.so");
    if (!QFile::exists(plugin))
        GTEST_SKIP() << "no " << qPrintable(plugin) << " to load";
    void* library = dlopen(QFile::encodeName(plugin).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Instance = QObject* (*)();
    const auto instance = reinterpret_cast<Instance>(dlsym(library, "qt_plugin_instance"));
    ASSERT_NE(instance, nullptr) << dlerror();
    QObject* created = instance();
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->metaObject()->className(), "QWbmpPlugin");
}

TEST(RelocationPages, AnAddressInNoLoadedFileLetsGoOfNothing)
{
    EXPECT_EQ(releaseRelocationPages(nullptr), 0);
}

} // namespace
} // namespace pelmora
