"""Writes deep-filter models whose networks give fixed outputs, and a numpy
reference of the filter's input features.

Usage:
  make_df_test_model.py model OUT_DIR GAIN LSNR COEF [TAP]
      config.ini, enc.onnx, erb_dec.onnx, df_dec.onnx and model.tar.gz: the
      encoder estimates LSNR dB for every frame, the gain decoder gives GAIN in
      every band, the deep-filter decoder COEF at tap TAP (oldest frame 0; by
      default the filtered frame's own tap) and 0 elsewhere.
  make_df_test_model.py features OUT_DIR
      signal.f32 (hops of 480 samples), widths.i32, erb.f32 and complex.f32
      (one row per hop).
  make_df_test_model.py hostile_model OUT_DIR
      model.tar.gz as "model" writes it (gains 0.5, SNR 25 dB), but with an
      encoder whose first node names an output it never writes, read next.
  make_df_test_model.py hostile OUT_DIR
      networks that take input "x" of shape [1, 2, 3] and ask for what no
      engine should do: a Transpose that repeats an axis, a Reshape to a NaN
      size, a Conv with an immense dilation, a Div by zero into a size.
"""
import io
import sys
import tarfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SR, FFT, HOP, NB_ERB, NB_DF, ORDER, DF_LOOKAHEAD, CONV_LOOKAHEAD, MIN_FREQS = 48000, 960, 480, 32, 96, 5, 2, 2, 2
CONFIG = f"""[deepfilternet]
conv_lookahead = {CONV_LOOKAHEAD}

[df]
sr = {SR}
fft_size = {FFT}
hop_size = {HOP}
nb_erb = {NB_ERB}
nb_df = {NB_DF}
df_order = {ORDER}
df_lookahead = {DF_LOOKAHEAD}
min_nb_erb_freqs = {MIN_FREQS}
norm_tau = 1
"""


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 14)])
    onnx.checker.check_model(model)
    data = model.SerializeToString()
    with open(path, "wb") as f:
        f.write(data)
    return data


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array), name + "_v"))


def write_model(out, gain, lsnr, coef, tap):
    f32 = TensorProto.FLOAT
    enc = helper.make_graph(
        [helper.make_node("Relu", ["feat_erb"], ["emb"]),
         helper.make_node("Identity", ["feat_spec"], ["c0"]),
         const("lsnr", np.full((1, 1, 1), lsnr, np.float32))],
        "enc",
        [helper.make_tensor_value_info("feat_erb", f32, [1, 1, 1, NB_ERB]),
         helper.make_tensor_value_info("feat_spec", f32, [1, 2, 1, NB_DF])],
        [helper.make_tensor_value_info("emb", f32, [1, 1, 1, NB_ERB]),
         helper.make_tensor_value_info("c0", f32, [1, 2, 1, NB_DF]),
         helper.make_tensor_value_info("lsnr", f32, [1, 1, 1])])
    erb = helper.make_graph(
        [const("zero", np.zeros(1, np.float32)), const("gain", np.full(1, gain, np.float32)),
         helper.make_node("Mul", ["emb", "zero"], ["silent"]),
         helper.make_node("Add", ["silent", "gain"], ["m"])],
        "erb_dec",
        [helper.make_tensor_value_info("emb", f32, [1, 1, 1, NB_ERB])],
        [helper.make_tensor_value_info("m", f32, [1, 1, 1, NB_ERB])])
    coefs = np.zeros((1, 1, NB_DF, ORDER, 2), np.float32)
    coefs[..., tap, 0] = coef
    df = helper.make_graph(
        [const("coefs", coefs.reshape(1, 1, NB_DF, ORDER * 2))],
        "df_dec",
        [helper.make_tensor_value_info("emb", f32, [1, 1, 1, NB_ERB]),
         helper.make_tensor_value_info("c0", f32, [1, 2, 1, NB_DF])],
        [helper.make_tensor_value_info("coefs", f32, [1, 1, NB_DF, ORDER * 2])])
    files = {"config.ini": CONFIG.encode(), "enc.onnx": save(enc, out + "/enc.onnx"),
             "erb_dec.onnx": save(erb, out + "/erb_dec.onnx"), "df_dec.onnx": save(df, out + "/df_dec.onnx")}
    with open(out + "/config.ini", "wb") as f:
        f.write(files["config.ini"])
    with tarfile.open(out + "/model.tar.gz", "w:gz") as tar:
        for name, data in files.items():
            info = tarfile.TarInfo("DeepFilterNet3/" + name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))


def erb_widths():
    freq2erb = lambda hz: 9.265 * np.log1p(hz / (24.7 * 9.265))
    erb2freq = lambda e: 24.7 * 9.265 * (np.exp(e / 9.265) - 1)
    low, high = freq2erb(0), freq2erb(SR // 2)
    step = (high - low) / NB_ERB
    widths, prev, over = [], 0, 0
    for i in range(1, NB_ERB + 1):
        edge = int(np.round(erb2freq(low + i * step) / (SR / FFT)))
        w = edge - prev - over
        if w < MIN_FREQS:
            over, w = MIN_FREQS - w, MIN_FREQS
        else:
            over = 0
        widths.append(w)
        prev = edge
    widths[-1] += FFT // 2 + 1 - sum(widths)
    return np.array(widths)


def write_features(out):
    rng = np.random.default_rng(4303)
    hops = 40
    t = np.arange(hops * HOP) / SR
    signal = (0.3 * np.sin(2 * np.pi * 440 * t) + rng.normal(0, 0.05, t.size)).astype(np.float32)
    signal[: 5 * HOP] *= 0.01  # a quiet start, then the level jumps
    signal.tofile(out + "/signal.f32")
    widths = erb_widths()
    widths.astype(np.int32).tofile(out + "/widths.i32")

    n = np.arange(FFT)
    window = np.sin(0.5 * np.pi * np.sin(np.pi * (n + 0.5) / FFT) ** 2)
    wnorm = 2 * HOP / FFT ** 2
    alpha = np.exp(-HOP / SR / 1.0)
    precision = 3
    a = 1.0
    while a >= 1.0:
        a = np.round(alpha * 10 ** precision) / 10 ** precision
        precision += 1
    alpha = a
    mean = np.linspace(-60, -90, NB_ERB)
    unit = np.linspace(0.001, 0.0001, NB_DF)
    memory = np.zeros(FFT - HOP)
    edges = np.concatenate([[0], np.cumsum(widths)])
    erbs, cplx = [], []
    for h in range(hops):
        frame = np.concatenate([memory, signal[h * HOP:(h + 1) * HOP]])
        memory = frame[HOP:]
        spec = np.fft.rfft(frame * window) * wnorm
        power = np.abs(spec) ** 2
        energy = np.array([power[edges[b]:edges[b + 1]].mean() for b in range(NB_ERB)])
        db = 10 * np.log10(energy + 1e-10)
        mean = db * (1 - alpha) + mean * alpha
        erbs.append((db - mean) / 40)
        unit = np.abs(spec[:NB_DF]) * (1 - alpha) + unit * alpha
        v = spec[:NB_DF] / np.sqrt(unit)
        cplx.append(np.concatenate([v.real, v.imag]))
    np.array(erbs, np.float32).tofile(out + "/erb.f32")
    np.array(cplx, np.float32).tofile(out + "/complex.f32")


def write_hostile(out):
    f32 = TensorProto.FLOAT
    x = helper.make_tensor_value_info("x", f32, [1, 2, 3])
    y = helper.make_tensor_value_info("y", f32, None)
    cases = {
        "repeated_axis": [helper.make_node("Transpose", ["x"], ["y"], perm=[0, 0, 1])],
        "nan_size": [const("zero", np.zeros(3, np.float32)),
                     helper.make_node("Div", ["zero", "zero"], ["shape"]),
                     helper.make_node("Reshape", ["x", "shape"], ["y"])],
        "huge_size": [const("big", np.full(3, 3e9, np.float32)),
                      helper.make_node("Reshape", ["x", "big"], ["y"])],
        "immense_dilation": [const("w", np.ones((1, 2, 3), np.float32)),
                             helper.make_node("Conv", ["x", "w"], ["y"], dilations=[1 << 40], pads=[2 << 40, 0])],
        "overflowing_shape": [const("wide", np.array([1 << 22] * 5 + [-1], np.float32)),
                              helper.make_node("Reshape", ["x", "wide"], ["y"])],
        # Outputs that no operator writes, read by the next one.
        "unwritten_output": [helper.make_node("Relu", ["x"], ["r", "ghost"]),
                             helper.make_node("Add", ["ghost", "ghost"], ["y"])],
        "unwritten_gru_output": [const("gw", np.ones((1, 3, 3), np.float32)),
                                 const("gr", np.ones((1, 3, 1), np.float32)),
                                 helper.make_node("GRU", ["x", "gw", "gr"], ["s", "h", "ghost"], hidden_size=1),
                                 helper.make_node("Mul", ["ghost", "h"], ["y"])],
    }
    for name, nodes in cases.items():
        graph = helper.make_graph(nodes, name, [x], [y])
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 14)])
        with open(f"{out}/{name}.onnx", "wb") as f:
            f.write(model.SerializeToString())


def write_hostile_model(out):
    write_model(out, 0.5, 25, 0.5, ORDER - 1 - DF_LOOKAHEAD)
    enc = onnx.load(out + "/enc.onnx")
    enc.graph.node[0].output.append("ghost")
    enc.graph.node.append(helper.make_node("Add", ["ghost", "ghost"], ["ghost_sum"]))
    files = {"config.ini": CONFIG.encode(), "enc.onnx": enc.SerializeToString()}
    for name in ("erb_dec.onnx", "df_dec.onnx"):
        with open(out + "/" + name, "rb") as f:
            files[name] = f.read()
    with tarfile.open(out + "/model.tar.gz", "w:gz") as tar:
        for name, data in files.items():
            info = tarfile.TarInfo("DeepFilterNet3/" + name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))


if sys.argv[1] == "model":
    tap = int(sys.argv[6]) if len(sys.argv) > 6 else ORDER - 1 - DF_LOOKAHEAD
    write_model(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), tap)
elif sys.argv[1] == "hostile":
    write_hostile(sys.argv[2])
elif sys.argv[1] == "hostile_model":
    write_hostile_model(sys.argv[2])
else:
    write_features(sys.argv[2])
