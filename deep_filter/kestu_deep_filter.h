/* The deep filter: speech enhancement of 48 kHz mono audio in 10 ms hops
 * (480 samples, full scale ±1). One handle belongs to one thread. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KESTU_DF_EXPORT __attribute__((visibility("default")))

/* A new filter, or null when there is no usable model. */
KESTU_DF_EXPORT void* kestu_df_create(void);
/* Null is allowed. */
KESTU_DF_EXPORT void kestu_df_destroy(void* handle);
/* One hop from 480 input samples into 480 output samples; false on failure
 * (then the output is not to be used) and for a null handle. */
KESTU_DF_EXPORT bool kestu_df_process(void* handle, const float* input, float* output);
/* Back to the state right after creation; false on failure and for null. */
KESTU_DF_EXPORT bool kestu_df_reset(void* handle);
/* Strength 0..5 (clamped): attenuation limit 40 + 12 × s dB, post-filter
 * beta 0.01 × s. Nothing for null. */
KESTU_DF_EXPORT void kestu_df_set_strength(void* handle, int32_t strength);

#ifdef __cplusplus
}
#endif
