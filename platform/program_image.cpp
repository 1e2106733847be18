#include "platform/program_image.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kestu::platform {

namespace {

struct LoadTimeRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

struct ProgramImageScan {
    std::size_t released = 0;
};

// Whether [start, end) lies in a loaded segment that is read-only and not
// part of the area the loader writes and then seals (RELRO): pages of such a
// segment were never written, so giving them back loses nothing.
bool programImageUntouched(const dl_phdr_info& info, std::uintptr_t start, std::uintptr_t end)
{
    bool inReadOnly = false;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info.dlpi_phdr[i];
        const std::uintptr_t from = info.dlpi_addr + ph.p_vaddr;
        const std::uintptr_t to = from + ph.p_memsz;
        const bool overlaps = start < to && end > from;
        if (ph.p_type == PT_GNU_RELRO && overlaps)
            return false;
        if (ph.p_type == PT_LOAD && overlaps) {
            if ((ph.p_flags & PF_W) || start < from || end > to)
                return false;
            inReadOnly = true;
        }
    }
    return inReadOnly;
}

// The program and every library loaded so far: each table was read once, when
// its object was loaded; a library loaded later is relocated from its own.
int programImageScan(dl_phdr_info* info, std::size_t, void* data)
{
    auto* scan = static_cast<ProgramImageScan*>(data);
    const ElfW(Dyn)* dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    if (!dynamic)
        return 0;
    std::uintptr_t rela = 0, relaSize = 0, relr = 0, relrSize = 0;
    bool textRelocations = false;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_RELA: rela = d->d_un.d_ptr; break;
        case DT_RELASZ: relaSize = d->d_un.d_val; break;
#ifdef DT_RELR
        case DT_RELR: relr = d->d_un.d_ptr; break;
        case DT_RELRSZ: relrSize = d->d_un.d_val; break;
#endif
        case DT_TEXTREL: textRelocations = true; break;
        case DT_FLAGS: textRelocations |= (d->d_un.d_val & DF_TEXTREL) != 0; break;
        default: break;
        }
    }
    // The loader wrote into the read-only segments of such an object: its
    // pages there are private copies that must stay.
    if (textRelocations)
        return 0;
    // The loader may have turned the table addresses into absolute ones.
    const auto absolute = [info](std::uintptr_t at) { return at < info->dlpi_addr ? at + info->dlpi_addr : at; };
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    for (const LoadTimeRange range : {LoadTimeRange{absolute(rela), absolute(rela) + relaSize},
                                      LoadTimeRange{absolute(relr), absolute(relr) + relrSize}}) {
        if (range.end <= range.start || range.start == 0)
            continue;
        // Whole pages inside the table only.
        const std::uintptr_t from = (range.start + page - 1) / page * page;
        const std::uintptr_t to = range.end / page * page;
        if (to <= from || !programImageUntouched(*info, range.start, range.end))
            continue;
        if (madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0)
            scan->released += to - from;
    }
    return 0;
}

}  // namespace

std::size_t releaseLoadTimeTables()
{
    ProgramImageScan scan;
    dl_iterate_phdr(&programImageScan, &scan);
    return scan.released;
}

}  // namespace kestu::platform
