#include "platform/relocation_pages.h"

// Before the test for glibc: a C library header is what defines __GLIBC__.
#include <cstdint>

#if defined(__linux__) && defined(__GLIBC__)
#include <algorithm>
#include <array>
#include <cstddef>
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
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

const ElfW(Dyn) * dynamicOf(const dl_phdr_info* info)
{
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            return reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    }
    return nullptr;
}

// glibc writes the loaded address into the dynamic section's pointers of most files; a pointer still below the
// file's base is an offset from it.
std::uintptr_t loaded(const dl_phdr_info* info, std::uintptr_t pointer)
{
    return pointer != 0 && pointer < info->dlpi_addr ? pointer + info->dlpi_addr : pointer;
}

// Whether the bytes from `start` to `end` lie wholly in a segment that is never written (nor made read-only
// after relocation), whose pages are the file's own and never copies.
bool inReadOnlySegment(const dl_phdr_info* info, std::uintptr_t start, std::uintptr_t end)
{
    bool inReadOnly = false;
    bool inWritten = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const std::uintptr_t from = info->dlpi_addr + header.p_vaddr;
        const std::uintptr_t stop = from + header.p_memsz;
        const bool overlaps = start < stop && end > from;
        if (header.p_type == PT_LOAD && (header.p_flags & PF_W) == 0 && start >= from && end <= stop)
            inReadOnly = true;
        if (overlaps && (header.p_type == PT_GNU_RELRO || (header.p_type == PT_LOAD && (header.p_flags & PF_W))))
            inWritten = true;
    }
    return inReadOnly && !inWritten;
}

bool boundAtLoad(const ElfW(Dyn) * dynamic)
{
    for (const ElfW(Dyn)* entry = dynamic; entry && entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_BIND_NOW))
            return true;
        if (entry->d_tag == DT_FLAGS_1 && (entry->d_un.d_val & DF_1_NOW))
            return true;
    }
    return false;
}

Table tableOf(const dl_phdr_info* info)
{
    Table table;
    const ElfW(Dyn)* dynamic = dynamicOf(info);
    std::uintptr_t bindings = 0;
    std::uintptr_t bindingsSize = 0;
    for (const ElfW(Dyn)* entry = dynamic; entry && entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_RELA)
            table.start = entry->d_un.d_ptr;
        else if (entry->d_tag == DT_RELASZ)
            table.size = entry->d_un.d_val;
        else if (entry->d_tag == DT_JMPREL)
            bindings = entry->d_un.d_ptr;
        else if (entry->d_tag == DT_PLTRELSZ)
            bindingsSize = entry->d_un.d_val;
    }
    if (table.start == 0 || table.size == 0)
        return {};
    table.start = loaded(info, table.start);
    bindings = loaded(info, bindings);
    // A file bound at load had its function bindings' table read then too; where it follows the relocations
    // (as linkers lay them out), both go. A file bound lazily reads it at each first call: it stays.
    const std::uintptr_t relocationsEnd = table.start + table.size;
    if (boundAtLoad(dynamic) && bindingsSize != 0 && bindings >= relocationsEnd && bindings - relocationsEnd < 16)
        table.size = bindings + bindingsSize - table.start;
    table.readOnly = inReadOnlySegment(info, table.start, table.start + table.size);
    return table;
}

// The symbol lookup tables of a file bound at load: the GNU hash table, the symbols, their names and their
// versions, those that follow one another (as linkers lay them out) as one run. The loader reads them while it
// binds the files that load with or after this one; between loads nothing does (a later load or a symbol asked
// for by name reads them again, from the file). A file bound lazily, or one without a GNU hash table, keeps
// them: nothing is let go of.
std::array<Table, 4> symbolTablesOf(const dl_phdr_info* info)
{
    // The system's own page of code (the vDSO) is no file of the disk's.
    if (info->dlpi_addr == getauxval(AT_SYSINFO_EHDR))
        return {};
    const ElfW(Dyn)* dynamic = dynamicOf(info);
    if (!boundAtLoad(dynamic))
        return {};
    std::uintptr_t hash = 0, symbols = 0, symbolSize = 0, names = 0, namesSize = 0, versions = 0;
    for (const ElfW(Dyn)* entry = dynamic; entry && entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_GNU_HASH)
            hash = loaded(info, entry->d_un.d_ptr);
        else if (entry->d_tag == DT_SYMTAB)
            symbols = loaded(info, entry->d_un.d_ptr);
        else if (entry->d_tag == DT_SYMENT)
            symbolSize = entry->d_un.d_val;
        else if (entry->d_tag == DT_STRTAB)
            names = loaded(info, entry->d_un.d_ptr);
        else if (entry->d_tag == DT_STRSZ)
            namesSize = entry->d_un.d_val;
        else if (entry->d_tag == DT_VERSYM)
            versions = loaded(info, entry->d_un.d_ptr);
    }
    if (hash == 0 || symbols == 0 || symbolSize == 0 || names == 0 || namesSize == 0)
        return {};
    // The hash table's header (buckets, the first hashed symbol, the filter's words) must lie in a segment of
    // the file before it is read; the count of symbols is where the chain of the last bucket ends.
    if (!inReadOnlySegment(info, hash, hash + 4 * sizeof(std::uint32_t)))
        return {};
    const auto* header = reinterpret_cast<const std::uint32_t*>(hash);
    const std::uint32_t bucketCount = header[0];
    const std::uint32_t firstHashed = header[1];
    const std::uint32_t filterWords = header[2];
    const std::uintptr_t bucketsAt = hash + 4 * sizeof(std::uint32_t) + filterWords * sizeof(ElfW(Addr));
    const std::uintptr_t chainsAt = bucketsAt + bucketCount * sizeof(std::uint32_t);
    if (bucketCount == 0 || !inReadOnlySegment(info, bucketsAt, chainsAt))
        return {};
    const auto* buckets = reinterpret_cast<const std::uint32_t*>(bucketsAt);
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < bucketCount; ++i)
        last = buckets[i] > last ? buckets[i] : last;
    std::uintptr_t symbolCount = firstHashed;
    if (last != 0 && last >= firstHashed) {
        const auto* chains = reinterpret_cast<const std::uint32_t*>(chainsAt);
        std::uint32_t at = last;
        for (;;) {
            const std::uintptr_t word = chainsAt + (at - firstHashed) * sizeof(std::uint32_t);
            if (!inReadOnlySegment(info, word, word + sizeof(std::uint32_t)))
                return {};
            if (chains[at - firstHashed] & 1U)
                break;
            ++at;
        }
        symbolCount = std::uintptr_t(at) + 1;
    }
    const std::uintptr_t hashEnd = chainsAt + (symbolCount - firstHashed) * sizeof(std::uint32_t);
    std::array<Table, 4> runs { { { hash, hashEnd - hash, false }, { symbols, symbolCount * symbolSize, false },
        { names, namesSize, false }, { versions, versions == 0 ? 0 : symbolCount * sizeof(ElfW(Half)), false } } };
    std::sort(runs.begin(), runs.end(), [](const Table& a, const Table& b) { return a.start < b.start; });
    // Runs that follow one another (but for alignment) are one, so that the pages they share go too.
    std::array<Table, 4> tables {};
    std::size_t count = 0;
    for (const Table& run : runs) {
        if (run.start == 0 || run.size == 0)
            continue;
        Table& previous = tables[count == 0 ? 0 : count - 1];
        if (count > 0 && run.start >= previous.start + previous.size
            && run.start - (previous.start + previous.size) < 16)
            previous.size = run.start + run.size - previous.start;
        else
            tables[count++] = run;
    }
    for (std::size_t i = 0; i < count; ++i)
        tables[i].readOnly = inReadOnlySegment(info, tables[i].start, tables[i].start + tables[i].size);
    return tables;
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
            long long& total = *static_cast<long long*>(data);
            total += release(tableOf(info));
            for (const Table& table : symbolTablesOf(info))
                total += release(table);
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
