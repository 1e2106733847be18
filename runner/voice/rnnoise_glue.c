/* RNNoise compiled from its WebAssembly build: one module instance per state,
 * with the two host functions the module imports. Every call into the module
 * runs under the runtime's trap guard, so a trap ends the call, never the
 * program. */
#include "runner/voice/rnnoise_glue.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "rnnoise_exports.h"
#include "wasm-rt-impl.h"

enum { kRnnoiseFrame = 480, kRnnoisePage = 65536 };

/* The host side the module's imports receive. */
struct Z_a_instance_t {
    Z_rnnoise_instance_t* module;
};

struct KestuRnnoise {
    Z_rnnoise_instance_t module;
    struct Z_a_instance_t host;
    u32 state;
    u32 input;
    u32 output;
    int instantiated;
};

/* Grows the linear memory to at least `requested` bytes; 1 on success. */
u32 RNNOISE_WASM_IMPORT_EMSCRIPTEN_RESIZE_HEAP(struct Z_a_instance_t* host, u32 requested)
{
    wasm_rt_memory_t* memory = RNNOISE_WASM_MEMORY(host->module);
    const uint64_t have = memory->size;
    if (requested <= have)
        return 1;
    const uint64_t pages = ((uint64_t)requested - have + kRnnoisePage - 1) / kRnnoisePage;
    if (pages > UINT32_MAX)
        return 0;
    return wasm_rt_grow_memory(memory, (uint32_t)pages) != UINT32_MAX;
}

/* A memmove inside the linear memory; a range outside it is a trap. */
void RNNOISE_WASM_IMPORT_EMSCRIPTEN_MEMCPY_BIG(struct Z_a_instance_t* host, u32 dest, u32 src, u32 count)
{
    wasm_rt_memory_t* memory = RNNOISE_WASM_MEMORY(host->module);
    if ((uint64_t)dest + count > memory->size || (uint64_t)src + count > memory->size)
        wasm_rt_trap(WASM_RT_TRAP_OOB);
    memmove(memory->data + dest, memory->data + src, count);
}

static void kestuRnnoiseSetUp(void)
{
    wasm_rt_init();
    Z_rnnoise_init_module();
}

static void kestuRnnoiseRuntime(void)
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, kestuRnnoiseSetUp);
}

KestuRnnoise* kestu_rnnoise_create(void)
{
    kestuRnnoiseRuntime();
    KestuRnnoise* self = calloc(1, sizeof(KestuRnnoise));
    if (!self)
        return NULL;
    self->host.module = &self->module;
    if (wasm_rt_impl_try() != 0) {
        kestu_rnnoise_destroy(self);
        return NULL;
    }
    Z_rnnoise_instantiate(&self->module, &self->host);
    self->instantiated = 1;
    RNNOISE_WASM_WASM_CALL_CTORS(&self->module);
    self->state = RNNOISE_WASM_RNNOISE_CREATE(&self->module, 0);
    self->input = RNNOISE_WASM_MALLOC(&self->module, kRnnoiseFrame * sizeof(float));
    self->output = RNNOISE_WASM_MALLOC(&self->module, kRnnoiseFrame * sizeof(float));
    if (!self->state || !self->input || !self->output) {
        kestu_rnnoise_destroy(self);
        return NULL;
    }
    return self;
}

int kestu_rnnoise_init(KestuRnnoise* self)
{
    if (!self || wasm_rt_impl_try() != 0)
        return 0;
    RNNOISE_WASM_RNNOISE_INIT(&self->module, self->state, 0);
    return 1;
}

int kestu_rnnoise_process(KestuRnnoise* self, float* frame)
{
    if (!self)
        return 0;
    wasm_rt_memory_t* memory = RNNOISE_WASM_MEMORY(&self->module);
    memcpy(memory->data + self->input, frame, kRnnoiseFrame * sizeof(float));
    if (wasm_rt_impl_try() != 0)
        return 0;
    (void)RNNOISE_WASM_RNNOISE_PROCESS_FRAME(&self->module, self->state, self->output, self->input);
    /* The memory may have moved if the call grew it. */
    memory = RNNOISE_WASM_MEMORY(&self->module);
    memcpy(frame, memory->data + self->output, kRnnoiseFrame * sizeof(float));
    return 1;
}

void kestu_rnnoise_destroy(KestuRnnoise* self)
{
    if (!self)
        return;
    if (self->instantiated)
        Z_rnnoise_free(&self->module);
    free(self);
}
