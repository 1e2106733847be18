"""Writes a small streaming network for the deep filter's inference engine:
a causal 1-D convolution, ReLU and a GRU with fixed seeded weights, plus an
input sequence and the output that a plain numpy computation gives for it.

Usage: make_test_model.py OUT_DIR  (writes model.onnx, input.f32, expected.f32)
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

out = sys.argv[1]
rng = np.random.default_rng(43)
C, M, K, H, T = 2, 4, 3, 5, 12

conv_w = rng.normal(0, 0.5, (M, C, K)).astype(np.float32)
conv_b = rng.normal(0, 0.1, (M,)).astype(np.float32)
gru_w = rng.normal(0, 0.5, (1, 3 * H, M)).astype(np.float32)
gru_r = rng.normal(0, 0.5, (1, 3 * H, H)).astype(np.float32)
gru_b = rng.normal(0, 0.1, (1, 6 * H)).astype(np.float32)

nodes = [
    helper.make_node("Conv", ["x", "conv_w", "conv_b"], ["c"], pads=[K - 1, 0], kernel_shape=[K]),
    helper.make_node("Relu", ["c"], ["a"]),
    helper.make_node("Transpose", ["a"], ["s"], perm=[2, 0, 1]),
    helper.make_node("GRU", ["s", "gru_w", "gru_r", "gru_b"], ["y", "y_h"], hidden_size=H),
    helper.make_node("Squeeze", ["y", "axes"], ["out"]),
]
inits = [numpy_helper.from_array(a, n) for a, n in
         [(conv_w, "conv_w"), (conv_b, "conv_b"), (gru_w, "gru_w"), (gru_r, "gru_r"), (gru_b, "gru_b"),
          (np.array([1], dtype=np.int64), "axes")]]
graph = helper.make_graph(
    nodes, "stream", [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, C, None])],
    [helper.make_tensor_value_info("out", TensorProto.FLOAT, [None, 1, H])], inits)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 14)])
onnx.checker.check_model(model)
onnx.save(model, out + "/model.onnx")

x = rng.normal(0, 1, (1, C, T)).astype(np.float32)
x.tofile(out + "/input.f32")

# The reference: the same network written out in numpy.
padded = np.concatenate([np.zeros((1, C, K - 1), np.float32), x], axis=2)
conv = np.zeros((1, M, T), np.float32)
for t in range(T):
    conv[0, :, t] = np.einsum("mck,ck->m", conv_w, padded[0, :, t:t + K]) + conv_b
act = np.maximum(conv, 0)
sig = lambda v: 1 / (1 + np.exp(-v))
h = np.zeros(H, np.float32)
ys = []
wz, wr, wh = np.split(gru_w[0], 3)
rz, rr, rh = np.split(gru_r[0], 3)
wbz, wbr, wbh, rbz, rbr, rbh = np.split(gru_b[0], 6)
for t in range(T):
    xt = act[0, :, t]
    z = sig(wz @ xt + rz @ h + wbz + rbz)
    r = sig(wr @ xt + rr @ h + wbr + rbr)
    cand = np.tanh(wh @ xt + rh @ (r * h) + rbh + wbh)
    h = (1 - z) * cand + z * h
    ys.append(h.copy())
np.array(ys, dtype=np.float32).reshape(T, 1, H).tofile(out + "/expected.f32")
