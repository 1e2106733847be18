/* RNNoise with its built-in model: 480-sample frames of 48 kHz audio on the
 * 16-bit scale. All buffers are made by create; process only copies. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KestuRnnoise KestuRnnoise;

/* A new state, or null when the module cannot be set up. */
KestuRnnoise* kestu_rnnoise_create(void);
/* Starts the state afresh; 0 on failure. */
int kestu_rnnoise_init(KestuRnnoise* state);
/* Denoises 480 samples in place; 0 when the module trapped (the frame is then unchanged). */
int kestu_rnnoise_process(KestuRnnoise* state, float* frame);
void kestu_rnnoise_destroy(KestuRnnoise* state);

#ifdef __cplusplus
}
#endif
