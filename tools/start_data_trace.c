/* Records which bytes of the program's read-only data (.rodata, and the
 * start's tables in front of it, .rodata.start) a run
 * reads, for tools/startup_order.py. Preloaded (LD_PRELOAD) into the
 * program: it takes away the read right of .rodata, and on each read that
 * faults it notes the address, gives the page back for one instruction
 * (the trap flag) and takes it away again. At exit it writes the offsets
 * from the section's start, one a line in hex, to the file named by
 * KESTU_DATA_TRACE_OUT (its name gets ".<pid>"). Only the program named by
 * KESTU_DATA_TRACE_PROGRAM is traced, and the programs it starts are not.
 *
 * Built by the script: cc -O2 -shared -fPIC -o trace.so start_data_trace.c
 */
#define _GNU_SOURCE
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>
#include <link.h>

#define PAGE 4096u
#define HELD_MAX 16

static uintptr_t data_from, data_to; /* the section in memory */
static uintptr_t prot_from, prot_to; /* the whole pages inside it */
static unsigned char* seen;          /* a bit per 8 bytes of the section */
static __thread uintptr_t held[HELD_MAX];
static __thread int held_count;

static void note(uintptr_t at)
{
    if (at < data_from || at >= data_to)
        return;
    uintptr_t slot = (at - data_from) / 8;
    __atomic_fetch_or(&seen[slot / 8], (unsigned char)(1u << (slot % 8)), __ATOMIC_RELAXED);
}

static void on_fault(int sig, siginfo_t* info, void* context)
{
    (void)sig;
    uintptr_t at = (uintptr_t)info->si_addr;
    if (at < prot_from || at >= prot_to) {
        /* Not ours: let the fault be what it is. */
        signal(SIGSEGV, SIG_DFL);
        return;
    }
    note(at);
    uintptr_t page = at & ~(uintptr_t)(PAGE - 1);
    mprotect((void*)page, PAGE, PROT_READ);
    if (held_count < HELD_MAX)
        held[held_count++] = page;
    ucontext_t* uc = (ucontext_t*)context;
    uc->uc_mcontext.gregs[REG_EFL] |= 0x100;
}

static void on_step(int sig, siginfo_t* info, void* context)
{
    (void)sig;
    (void)info;
    for (int i = 0; i < held_count; ++i)
        mprotect((void*)held[i], PAGE, PROT_NONE);
    held_count = 0;
    ucontext_t* uc = (ucontext_t*)context;
    uc->uc_mcontext.gregs[REG_EFL] &= ~(greg_t)0x100;
}

static void write_out(void)
{
    const char* out = getenv("KESTU_DATA_TRACE_OUT");
    if (!out || !seen)
        return;
    /* Everything readable again: the rest of the exit must not fault. */
    mprotect((void*)prot_from, prot_to - prot_from, PROT_READ);
    char name[4096];
    snprintf(name, sizeof name, "%s.%d", out, (int)getpid());
    FILE* f = fopen(name, "w");
    if (!f)
        return;
    size_t slots = (data_to - data_from + 7) / 8;
    for (size_t slot = 0; slot < slots; ++slot)
        if (seen[slot / 8] & (1u << (slot % 8)))
            fprintf(f, "%zx\n", slot * 8);
    fclose(f);
}

static void on_end(int sig)
{
    write_out();
    signal(sig, SIG_DFL);
    raise(sig);
}

static int find_main(struct dl_phdr_info* info, size_t size, void* base)
{
    (void)size;
    *(uintptr_t*)base = info->dlpi_addr;
    return 1; /* the first object is the program */
}

__attribute__((constructor)) static void start(void)
{
    const char* wanted = getenv("KESTU_DATA_TRACE_PROGRAM");
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (!getenv("KESTU_DATA_TRACE_OUT") || !wanted || length <= 0)
        return;
    self[length] = 0;
    char* real = realpath(wanted, NULL);
    const int same = real && strcmp(real, self) == 0;
    free(real);
    if (!same)
        return;
    unsetenv("LD_PRELOAD");
    int fd = open("/proc/self/exe", O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return;
    unsigned char* image = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (image == MAP_FAILED)
        return;
    const Elf64_Ehdr* header = (const Elf64_Ehdr*)image;
    const Elf64_Shdr* sections = (const Elf64_Shdr*)(image + header->e_shoff);
    const char* names = (const char*)image + sections[header->e_shstrndx].sh_offset;
    uintptr_t base = 0;
    dl_iterate_phdr(find_main, &base);
    /* .rodata with the start's tables in front of it (.rodata.start). */
    for (int i = 0; i < header->e_shnum; ++i)
        if (strcmp(names + sections[i].sh_name, ".rodata") == 0
            || strcmp(names + sections[i].sh_name, ".rodata.start") == 0) {
            uintptr_t from = base + sections[i].sh_addr, to = from + sections[i].sh_size;
            data_from = data_from && data_from < from ? data_from : from;
            data_to = data_to > to ? data_to : to;
        }
    munmap(image, (size_t)st.st_size);
    if (data_to <= data_from)
        return;
    /* The pages at either end are shared with the neighbouring sections,
     * which are read-only too: reads of theirs are stepped over unnoted. */
    prot_from = data_from & ~(uintptr_t)(PAGE - 1);
    prot_to = (data_to + PAGE - 1) & ~(uintptr_t)(PAGE - 1);
    seen = calloc((data_to - data_from) / 64 + 1, 1);
    struct sigaction fault = {0}, step = {0};
    fault.sa_sigaction = on_fault;
    fault.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGSEGV, &fault, NULL);
    step.sa_sigaction = on_step;
    step.sa_flags = SA_SIGINFO;
    sigaction(SIGTRAP, &step, NULL);
    signal(SIGTERM, on_end);
    signal(SIGINT, on_end);
    atexit(write_out);
    mprotect((void*)prot_from, prot_to - prot_from, PROT_NONE);
}
