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

struct Search {
    std::uintptr_t address = 0;
    std::uintptr_t table = 0;
    std::uintptr_t size = 0;
    bool readOnly = false;
};

// The module whose loaded segments hold the address, and its relocation table's place and size.
int findTable(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<Search*>(data);
    bool holds = false;
    const ElfW(Dyn)* dynamic = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD && search->address >= start && search->address < start + header.p_memsz)
            holds = true;
        if (header.p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(start);
    }
    if (!holds)
        return 0;
    for (const ElfW(Dyn)* entry = dynamic; entry && entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_RELA)
            search->table = entry->d_un.d_ptr;
        else if (entry->d_tag == DT_RELASZ)
            search->size = entry->d_un.d_val;
    }
    // glibc writes the loaded address into the dynamic section's pointers of most files; a pointer still
    // below the file's base is an offset from it.
    if (search->table != 0 && search->table < info->dlpi_addr)
        search->table += info->dlpi_addr;
    // Only a table wholly in a segment that is never written (nor made read-only after relocation), whose
    // pages are the file's own and never copies.
    const std::uintptr_t end = search->table + search->size;
    bool inReadOnly = false;
    bool inWritten = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        const std::uintptr_t stop = start + header.p_memsz;
        const bool overlaps = search->table < stop && end > start;
        if (header.p_type == PT_LOAD && (header.p_flags & PF_W) == 0 && search->table >= start && end <= stop)
            inReadOnly = true;
        if (overlaps && (header.p_type == PT_GNU_RELRO || (header.p_type == PT_LOAD && (header.p_flags & PF_W))))
            inWritten = true;
    }
    search->readOnly = inReadOnly && !inWritten;
    return 1;
}

} // namespace

long long releaseRelocationPages(const void* inModule)
{
    Search search;
    search.address = reinterpret_cast<std::uintptr_t>(inModule);
    if (dl_iterate_phdr(&findTable, &search) == 0 || search.table == 0 || search.size == 0 || !search.readOnly)
        return 0;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (search.table + page - 1) / page * page;
    const std::uintptr_t end = (search.table + search.size) / page * page;
    if (end <= first)
        return 0;
    if (madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED) != 0)
        return 0;
    return static_cast<long long>(end - first);
}

#else

long long releaseRelocationPages(const void*)
{
    return 0;
}

#endif

} // namespace pelmora
