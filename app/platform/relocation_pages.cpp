#include "platform/relocation_pages.h"

// Before the test for glibc: a C library header is what defines __GLIBC__.
#include <cstdint>

#if defined(__linux__) && defined(__GLIBC__)
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pelmora {

#if defined(__linux__) && defined(__GLIBC__)

namespace {

// A loaded file's relocation table (with the function bindings' when they are read at load too): its place and
// size, and whether it lies wholly in a segment that is never
// written (nor made read-only after relocation), whose pages are the file's own and never copies.
struct Table {
    std::uintptr_t start = 0;
    std::uintptr_t size = 0;
    bool readOnly = false;
};

Table tableOf(const dl_phdr_info* info)
{
    Table table;
    const ElfW(Dyn)* dynamic = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    }
    std::uintptr_t bindings = 0;
    std::uintptr_t bindingsSize = 0;
    bool boundAtLoad = false;
    for (const ElfW(Dyn)* entry = dynamic; entry && entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_RELA)
            table.start = entry->d_un.d_ptr;
        else if (entry->d_tag == DT_RELASZ)
            table.size = entry->d_un.d_val;
        else if (entry->d_tag == DT_JMPREL)
            bindings = entry->d_un.d_ptr;
        else if (entry->d_tag == DT_PLTRELSZ)
            bindingsSize = entry->d_un.d_val;
        else if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_BIND_NOW))
            boundAtLoad = true;
        else if (entry->d_tag == DT_FLAGS_1 && (entry->d_un.d_val & DF_1_NOW))
            boundAtLoad = true;
    }
    if (table.start == 0 || table.size == 0)
        return {};
    // glibc writes the loaded address into the dynamic section's pointers of most files; a pointer still
    // below the file's base is an offset from it.
    if (table.start < info->dlpi_addr)
        table.start += info->dlpi_addr;
    if (bindings != 0 && bindings < info->dlpi_addr)
        bindings += info->dlpi_addr;
    // A file bound at load had its function bindings' table read then too; where it follows the relocations
    // (as linkers lay them out), both go. A file bound lazily reads it at each first call: it stays.
    const std::uintptr_t relocationsEnd = table.start + table.size;
    if (boundAtLoad && bindingsSize != 0 && bindings >= relocationsEnd && bindings - relocationsEnd < 16)
        table.size = bindings + bindingsSize - table.start;
    const std::uintptr_t end = table.start + table.size;
    bool inReadOnly = false;
    bool inWritten = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        const std::uintptr_t stop = start + header.p_memsz;
        const bool overlaps = table.start < stop && end > start;
        if (header.p_type == PT_LOAD && (header.p_flags & PF_W) == 0 && table.start >= start && end <= stop)
            inReadOnly = true;
        if (overlaps && (header.p_type == PT_GNU_RELRO || (header.p_type == PT_LOAD && (header.p_flags & PF_W))))
            inWritten = true;
    }
    table.readOnly = inReadOnly && !inWritten;
    return table;
}

bool holds(const dl_phdr_info* info, std::uintptr_t address)
{
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD && address >= start && address < start + header.p_memsz)
            return true;
    }
    return false;
}

// The table's whole pages let go of; the bytes they held.
long long release(const Table& table)
{
    if (table.size == 0 || !table.readOnly)
        return 0;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (table.start + page - 1) / page * page;
    const std::uintptr_t end = (table.start + table.size) / page * page;
    if (end <= first)
        return 0;
    if (madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED) != 0)
        return 0;
    return static_cast<long long>(end - first);
}

struct Search {
    std::uintptr_t address = 0;
    Table table;
};

} // namespace

long long releaseRelocationPages(const void* inModule)
{
    Search search;
    search.address = reinterpret_cast<std::uintptr_t>(inModule);
    const auto find = [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        if (!holds(info, s->address))
            return 0;
        s->table = tableOf(info);
        return 1;
    };
    if (dl_iterate_phdr(find, &search) == 0)
        return 0;
    return release(search.table);
}

long long releaseLoadedRelocationPages()
{
    long long released = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            *static_cast<long long*>(data) += release(tableOf(info));
            return 0;
        },
        &released);
    return released;
}

#else

long long releaseRelocationPages(const void*)
{
    return 0;
}

long long releaseLoadedRelocationPages()
{
    return 0;
}

#endif

} // namespace pelmora
