#include "deep_filter/onnx_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>

#include "onnx.pb.h"

namespace kestu::df {

namespace {

constexpr std::size_t kOnnxMaxElements = std::size_t(1) << 26;

std::size_t onnxCount(const std::vector<std::int64_t>& shape)
{
    std::size_t n = 1;
    for (std::int64_t d : shape) {
        if (d < 0 || (d > 0 && n > kOnnxMaxElements / std::size_t(d)))
            throw OnnxError("tensor too large or of negative size");
        n *= std::size_t(d);
    }
    return n;
}

Tensor onnxTensor(const onnx::TensorProto& proto)
{
    Tensor t;
    t.shape.assign(proto.dims().begin(), proto.dims().end());
    const std::size_t n = onnxCount(t.shape);
    if (proto.data_type() == onnx::TensorProto::FLOAT) {
        if (proto.has_raw_data()) {
            if (proto.raw_data().size() != n * sizeof(float))
                throw OnnxError("float tensor of the wrong size");
            t.data.resize(n);
            std::memcpy(t.data.data(), proto.raw_data().data(), n * sizeof(float));
        } else {
            if (std::size_t(proto.float_data_size()) != n)
                throw OnnxError("float tensor of the wrong size");
            t.data.assign(proto.float_data().begin(), proto.float_data().end());
        }
    } else if (proto.data_type() == onnx::TensorProto::INT64) {
        // Shapes and axes: kept as floats, read back as integers.
        std::vector<std::int64_t> values;
        if (proto.has_raw_data()) {
            if (proto.raw_data().size() != n * sizeof(std::int64_t))
                throw OnnxError("int64 tensor of the wrong size");
            values.resize(n);
            std::memcpy(values.data(), proto.raw_data().data(), n * sizeof(std::int64_t));
        } else {
            if (std::size_t(proto.int64_data_size()) != n)
                throw OnnxError("int64 tensor of the wrong size");
            values.assign(proto.int64_data().begin(), proto.int64_data().end());
        }
        t.data.assign(values.begin(), values.end());
    } else {
        throw OnnxError("unsupported tensor type");
    }
    return t;
}

std::vector<std::int64_t> onnxInts(const Tensor& t)
{
    std::vector<std::int64_t> out;
    out.reserve(t.data.size());
    for (float v : t.data)
        out.push_back(std::int64_t(v));
    return out;
}

const Tensor& onnxInput(const OnnxGraph::Node& node, std::map<std::string, Tensor>& values, std::size_t i)
{
    if (i >= node.inputs.size() || node.inputs[i].empty())
        throw OnnxError(node.op + ": missing input");
    const auto it = values.find(node.inputs[i]);
    if (it == values.end())
        throw OnnxError(node.op + ": unknown input " + node.inputs[i]);
    return it->second;
}

bool onnxHasInput(const OnnxGraph::Node& node, std::size_t i)
{
    return i < node.inputs.size() && !node.inputs[i].empty();
}

std::int64_t onnxAttr(const OnnxGraph::Node& node, const char* name, std::int64_t fallback)
{
    const auto it = node.ints.find(name);
    return it == node.ints.end() || it->second.empty() ? fallback : it->second.front();
}

std::vector<std::int64_t> onnxStrides(const std::vector<std::int64_t>& shape)
{
    std::vector<std::int64_t> strides(shape.size(), 1);
    for (int i = int(shape.size()) - 2; i >= 0; --i)
        strides[std::size_t(i)] = strides[std::size_t(i) + 1] * shape[std::size_t(i) + 1];
    return strides;
}

// Numpy-style broadcasting of two tensors through `f`.
Tensor onnxBroadcast(const Tensor& a, const Tensor& b, const std::function<float(float, float)>& f)
{
    const std::size_t rank = std::max(a.shape.size(), b.shape.size());
    auto padded = [rank](const std::vector<std::int64_t>& s) {
        std::vector<std::int64_t> out(rank - s.size(), 1);
        out.insert(out.end(), s.begin(), s.end());
        return out;
    };
    const auto sa = padded(a.shape);
    const auto sb = padded(b.shape);
    Tensor out;
    out.shape.resize(rank);
    for (std::size_t i = 0; i < rank; ++i) {
        if (sa[i] != sb[i] && sa[i] != 1 && sb[i] != 1)
            throw OnnxError("shapes do not broadcast");
        out.shape[i] = std::max(sa[i], sb[i]);
    }
    out.data.resize(onnxCount(out.shape));
    const auto stA = onnxStrides(sa);
    const auto stB = onnxStrides(sb);
    const auto stO = onnxStrides(out.shape);
    for (std::size_t idx = 0; idx < out.data.size(); ++idx) {
        std::int64_t ia = 0, ib = 0, rest = std::int64_t(idx);
        for (std::size_t d = 0; d < rank; ++d) {
            const std::int64_t c = rest / stO[d];
            rest %= stO[d];
            ia += (sa[d] == 1 ? 0 : c) * stA[d];
            ib += (sb[d] == 1 ? 0 : c) * stB[d];
        }
        out.data[idx] = f(a.data[std::size_t(ia)], b.data[std::size_t(ib)]);
    }
    return out;
}

Tensor onnxUnary(const Tensor& x, float (*f)(float))
{
    Tensor out = x;
    for (float& v : out.data)
        v = f(v);
    return out;
}

float onnxSigmoid(float v)
{
    return 1.0F / (1.0F + std::exp(-v));
}

}  // namespace

std::int64_t Tensor::size() const
{
    return std::int64_t(data.size());
}

OnnxGraph OnnxGraph::parse(const void* bytes, std::size_t size)
{
    if (size > std::size_t(std::numeric_limits<int>::max()))
        throw OnnxError("model too large");
    onnx::ModelProto model;
    if (!model.ParseFromArray(bytes, int(size)) || !model.has_graph())
        throw OnnxError("not an ONNX model");
    OnnxGraph graph;
    const onnx::GraphProto& g = model.graph();
    for (const auto& init : g.initializer())
        graph._initializers[init.name()] = onnxTensor(init);
    for (const auto& input : g.input()) {
        if (!graph._initializers.count(input.name()))
            graph._inputs.push_back(input.name());
    }
    for (const auto& output : g.output())
        graph._outputs.push_back(output.name());
    static const char* const known[] = {"Conv",  "GRU",  "Relu",     "Sigmoid",   "Tanh",     "Add",    "Sub",
                                        "Mul",   "Div",  "MatMul",   "Transpose", "Identity", "Squeeze",
                                        "Unsqueeze", "Reshape", "Concat", "Constant"};
    for (const auto& n : g.node()) {
        Node node;
        node.op = n.op_type();
        if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return node.op == k; }))
            throw OnnxError("unsupported operator " + node.op);
        node.inputs.assign(n.input().begin(), n.input().end());
        node.outputs.assign(n.output().begin(), n.output().end());
        for (const auto& a : n.attribute()) {
            if (a.type() == onnx::AttributeProto::INT)
                node.ints[a.name()] = {a.i()};
            else if (a.type() == onnx::AttributeProto::INTS)
                node.ints[a.name()].assign(a.ints().begin(), a.ints().end());
            else if (a.type() == onnx::AttributeProto::FLOAT)
                node.floats[a.name()] = a.f();
            else if (a.type() == onnx::AttributeProto::TENSOR && node.op == "Constant")
                graph._initializers[node.outputs.at(0)] = onnxTensor(a.t());
            else if (a.type() == onnx::AttributeProto::STRING && a.name() == "direction" && a.s() != "forward")
                throw OnnxError("only forward GRUs");
        }
        if (node.op != "Constant")
            graph._nodes.push_back(std::move(node));
    }
    return graph;
}

void OnnxGraph::resetStreams()
{
    for (Node& node : _nodes) {
        node.carried = Tensor{};
        node.hasCarried = false;
    }
}

std::map<std::string, Tensor> OnnxGraph::run(const std::map<std::string, Tensor>& inputs, bool streaming)
{
    std::map<std::string, Tensor> values = _initializers;
    for (const std::string& name : _inputs) {
        const auto it = inputs.find(name);
        if (it == inputs.end())
            throw OnnxError("missing graph input " + name);
        if (std::size_t(it->second.size()) != onnxCount(it->second.shape))
            throw OnnxError("graph input of the wrong size");
        values[name] = it->second;
    }
    for (Node& node : _nodes)
        runNode(node, values, streaming);
    std::map<std::string, Tensor> out;
    for (const std::string& name : _outputs)
        out[name] = values.at(name);
    return out;
}

void OnnxGraph::runNode(Node& node, std::map<std::string, Tensor>& values, bool streaming)
{
    const std::string& op = node.op;
    Tensor out;
    if (op == "Relu") {
        out = onnxUnary(onnxInput(node, values, 0), [](float v) { return std::max(v, 0.0F); });
    } else if (op == "Sigmoid") {
        out = onnxUnary(onnxInput(node, values, 0), &onnxSigmoid);
    } else if (op == "Tanh") {
        out = onnxUnary(onnxInput(node, values, 0), [](float v) { return std::tanh(v); });
    } else if (op == "Identity") {
        out = onnxInput(node, values, 0);
    } else if (op == "Add" || op == "Sub" || op == "Mul" || op == "Div") {
        std::function<float(float, float)> f;
        if (op == "Add")
            f = std::plus<float>();
        else if (op == "Sub")
            f = std::minus<float>();
        else if (op == "Mul")
            f = std::multiplies<float>();
        else
            f = std::divides<float>();
        out = onnxBroadcast(onnxInput(node, values, 0), onnxInput(node, values, 1), f);
    } else if (op == "MatMul") {
        const Tensor& a = onnxInput(node, values, 0);
        const Tensor& b = onnxInput(node, values, 1);
        if (a.shape.size() < 2 || b.shape.size() != 2 || a.shape.back() != b.shape[0])
            throw OnnxError("MatMul: shapes not supported");
        const std::int64_t k = b.shape[0], n = b.shape[1];
        const std::int64_t rows = a.size() / k;
        out.shape = a.shape;
        out.shape.back() = n;
        out.data.assign(std::size_t(rows * n), 0.0F);
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t j = 0; j < k; ++j)
                for (std::int64_t c = 0; c < n; ++c)
                    out.data[std::size_t(r * n + c)] += a.data[std::size_t(r * k + j)] * b.data[std::size_t(j * n + c)];
    } else if (op == "Transpose") {
        const Tensor& x = onnxInput(node, values, 0);
        std::vector<std::int64_t> perm = node.ints.count("perm") ? node.ints["perm"] : std::vector<std::int64_t>{};
        if (perm.empty()) {
            perm.resize(x.shape.size());
            std::iota(perm.rbegin(), perm.rend(), 0);
        }
        if (perm.size() != x.shape.size())
            throw OnnxError("Transpose: bad perm");
        out.shape.resize(perm.size());
        for (std::size_t i = 0; i < perm.size(); ++i)
            out.shape[i] = x.shape.at(std::size_t(perm[i]));
        out.data.resize(x.data.size());
        const auto inStrides = onnxStrides(x.shape);
        const auto outStrides = onnxStrides(out.shape);
        for (std::size_t idx = 0; idx < out.data.size(); ++idx) {
            std::int64_t rest = std::int64_t(idx), from = 0;
            for (std::size_t d = 0; d < perm.size(); ++d) {
                const std::int64_t c = rest / outStrides[d];
                rest %= outStrides[d];
                from += c * inStrides[std::size_t(perm[d])];
            }
            out.data[idx] = x.data[std::size_t(from)];
        }
    } else if (op == "Squeeze" || op == "Unsqueeze") {
        const Tensor& x = onnxInput(node, values, 0);
        std::vector<std::int64_t> axes = onnxHasInput(node, 1) ? onnxInts(onnxInput(node, values, 1))
                                                                : node.ints["axes"];
        out.data = x.data;
        if (op == "Squeeze") {
            const auto rank = std::int64_t(x.shape.size());
            for (std::int64_t d = 0; d < rank; ++d) {
                const bool named = std::any_of(axes.begin(), axes.end(), [&](std::int64_t a) {
                    return (a < 0 ? a + rank : a) == d;
                });
                if ((axes.empty() && x.shape[std::size_t(d)] == 1) || named)
                    continue;
                out.shape.push_back(x.shape[std::size_t(d)]);
            }
        } else {
            const auto rank = std::int64_t(x.shape.size() + axes.size());
            for (auto& a : axes)
                a = a < 0 ? a + rank : a;
            std::sort(axes.begin(), axes.end());
            out.shape = x.shape;
            for (std::int64_t a : axes)
                out.shape.insert(out.shape.begin() + std::min<std::int64_t>(a, std::int64_t(out.shape.size())), 1);
        }
    } else if (op == "Reshape") {
        const Tensor& x = onnxInput(node, values, 0);
        std::vector<std::int64_t> shape = onnxInts(onnxInput(node, values, 1));
        std::int64_t known = 1;
        int infer = -1;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            if (shape[i] == 0)
                shape[i] = x.shape.at(i);
            if (shape[i] == -1)
                infer = int(i);
            else
                known *= shape[i];
        }
        if (infer >= 0)
            shape[std::size_t(infer)] = known ? x.size() / known : 0;
        out.shape = shape;
        out.data = x.data;
        if (std::size_t(out.size()) != onnxCount(out.shape))
            throw OnnxError("Reshape: sizes differ");
    } else if (op == "Concat") {
        const Tensor& first = onnxInput(node, values, 0);
        auto axis = onnxAttr(node, "axis", 0);
        const auto rank = std::int64_t(first.shape.size());
        axis = axis < 0 ? axis + rank : axis;
        out.shape = first.shape;
        out.shape.at(std::size_t(axis)) = 0;
        std::vector<const Tensor*> parts;
        for (std::size_t i = 0; i < node.inputs.size(); ++i) {
            parts.push_back(&onnxInput(node, values, i));
            out.shape[std::size_t(axis)] += parts.back()->shape.at(std::size_t(axis));
        }
        const std::int64_t outer = std::accumulate(first.shape.begin(), first.shape.begin() + axis, std::int64_t(1),
                                                   std::multiplies<>());
        for (std::int64_t o = 0; o < outer; ++o) {
            for (const Tensor* p : parts) {
                const std::int64_t chunk = p->size() / std::max<std::int64_t>(outer, 1);
                out.data.insert(out.data.end(), p->data.begin() + o * chunk, p->data.begin() + (o + 1) * chunk);
            }
        }
    } else if (op == "Conv") {
        Tensor x = onnxInput(node, values, 0);
        const Tensor& w = onnxInput(node, values, 1);
        if (x.shape.size() != 3 || w.shape.size() != 3)
            throw OnnxError("Conv: only one-dimensional convolutions");
        const std::int64_t n = x.shape[0], c = x.shape[1], m = w.shape[0], k = w.shape[2];
        const std::int64_t group = onnxAttr(node, "group", 1);
        const std::int64_t dilation = onnxAttr(node, "dilations", 1);
        std::vector<std::int64_t> pads = node.ints.count("pads") ? node.ints["pads"] : std::vector<std::int64_t>{0, 0};
        if (onnxAttr(node, "strides", 1) != 1 || pads.size() != 2 || group < 1 || c % group || m % group
            || w.shape[1] != c / group)
            throw OnnxError("Conv: attributes not supported");
        const std::int64_t reach = dilation * (k - 1);
        if (streaming) {
            // The past frames stand in for the left padding.
            if (pads[0] != reach || pads[1] != 0)
                throw OnnxError("Conv: not causal, cannot stream");
            const std::int64_t t = x.shape[2];
            if (!node.hasCarried) {
                node.carried.shape = {n, c, reach};
                node.carried.data.assign(std::size_t(n * c * reach), 0.0F);
                node.hasCarried = true;
            }
            Tensor joined;
            joined.shape = {n, c, reach + t};
            joined.data.resize(std::size_t(n * c * (reach + t)));
            for (std::int64_t i = 0; i < n * c; ++i) {
                std::copy_n(node.carried.data.begin() + i * reach, reach, joined.data.begin() + i * (reach + t));
                std::copy_n(x.data.begin() + i * t, t, joined.data.begin() + i * (reach + t) + reach);
            }
            for (std::int64_t i = 0; i < n * c; ++i)
                std::copy_n(joined.data.begin() + i * (reach + t) + t, reach, node.carried.data.begin() + i * reach);
            x = std::move(joined);
            pads = {0, 0};
        }
        const std::int64_t tIn = x.shape[2];
        const std::int64_t tOut = tIn + pads[0] + pads[1] - reach;
        if (tOut < 0)
            throw OnnxError("Conv: input too short");
        out.shape = {n, m, tOut};
        out.data.assign(std::size_t(n * m * tOut), 0.0F);
        const bool bias = onnxHasInput(node, 2);
        const Tensor* b = bias ? &onnxInput(node, values, 2) : nullptr;
        const std::int64_t cg = c / group, mg = m / group;
        for (std::int64_t s = 0; s < n; ++s)
            for (std::int64_t o = 0; o < m; ++o) {
                const std::int64_t g = o / mg;
                for (std::int64_t t = 0; t < tOut; ++t) {
                    float acc = b ? b->data.at(std::size_t(o)) : 0.0F;
                    for (std::int64_t ci = 0; ci < cg; ++ci)
                        for (std::int64_t j = 0; j < k; ++j) {
                            const std::int64_t at = t + j * dilation - pads[0];
                            if (at < 0 || at >= tIn)
                                continue;
                            acc += w.data[std::size_t((o * cg + ci) * k + j)]
                                   * x.data[std::size_t((s * c + g * cg + ci) * tIn + at)];
                        }
                    out.data[std::size_t((s * m + o) * tOut + t)] = acc;
                }
            }
    } else if (op == "GRU") {
        const Tensor& x = onnxInput(node, values, 0);
        const Tensor& w = onnxInput(node, values, 1);
        const Tensor& r = onnxInput(node, values, 2);
        const std::int64_t h = onnxAttr(node, "hidden_size", 0);
        if (x.shape.size() != 3 || h <= 0 || onnxAttr(node, "layout", 0) != 0
            || w.shape != std::vector<std::int64_t>{1, 3 * h, x.shape[2]}
            || r.shape != std::vector<std::int64_t>{1, 3 * h, h})
            throw OnnxError("GRU: shapes not supported");
        const std::int64_t steps = x.shape[0], batch = x.shape[1], in = x.shape[2];
        std::vector<float> bias(std::size_t(6 * h), 0.0F);
        if (onnxHasInput(node, 3)) {
            const Tensor& b = onnxInput(node, values, 3);
            if (b.size() != 6 * h)
                throw OnnxError("GRU: bias of the wrong size");
            bias = b.data;
        }
        std::vector<float> state(std::size_t(batch * h), 0.0F);
        if (streaming && node.hasCarried)
            state = node.carried.data;
        else if (onnxHasInput(node, 5))
            state = onnxInput(node, values, 5).data;
        if (std::int64_t(state.size()) != batch * h)
            throw OnnxError("GRU: initial state of the wrong size");
        const bool lbr = onnxAttr(node, "linear_before_reset", 0) != 0;
        Tensor y;
        y.shape = {steps, 1, batch, h};
        y.data.resize(std::size_t(steps * batch * h));
        std::vector<float> gx(static_cast<std::size_t>(3 * h)), gh(static_cast<std::size_t>(3 * h)),
            next(static_cast<std::size_t>(h)), reset(static_cast<std::size_t>(h));
        for (std::int64_t t = 0; t < steps; ++t)
            for (std::int64_t s = 0; s < batch; ++s) {
                const float* xt = x.data.data() + (t * batch + s) * in;
                float* ht = state.data() + s * h;
                for (std::int64_t g = 0; g < 3 * h; ++g) {
                    float a = bias[std::size_t(g)];
                    for (std::int64_t i = 0; i < in; ++i)
                        a += w.data[std::size_t(g * in + i)] * xt[i];
                    gx[std::size_t(g)] = a;
                    float b = bias[std::size_t(3 * h + g)];
                    for (std::int64_t i = 0; i < h; ++i)
                        b += r.data[std::size_t(g * h + i)] * ht[i];
                    gh[std::size_t(g)] = b;
                }
                // The reset gate first: without linear_before_reset it acts on the state.
                for (std::int64_t j = 0; j < h; ++j)
                    reset[std::size_t(j)] = onnxSigmoid(gx[std::size_t(h + j)] + gh[std::size_t(h + j)]);
                for (std::int64_t j = 0; j < h; ++j) {
                    const float z = onnxSigmoid(gx[std::size_t(j)] + gh[std::size_t(j)]);
                    float cand;
                    if (lbr) {
                        cand = std::tanh(gx[std::size_t(2 * h + j)] + reset[std::size_t(j)] * gh[std::size_t(2 * h + j)]);
                    } else {
                        float a = bias[std::size_t(5 * h + j)];
                        for (std::int64_t i = 0; i < h; ++i)
                            a += r.data[std::size_t((2 * h + j) * h + i)] * reset[std::size_t(i)] * ht[i];
                        cand = std::tanh(gx[std::size_t(2 * h + j)] + a);
                    }
                    next[std::size_t(j)] = (1 - z) * cand + z * ht[j];
                }
                std::copy(next.begin(), next.end(), ht);
                std::copy(next.begin(), next.end(), y.data.begin() + (t * batch + s) * h);
            }
        if (streaming) {
            node.carried.shape = {1, batch, h};
            node.carried.data = state;
            node.hasCarried = true;
        }
        values[node.outputs.at(0)] = std::move(y);
        if (node.outputs.size() > 1 && !node.outputs[1].empty())
            values[node.outputs[1]] = Tensor{{1, batch, h}, state};
        return;
    }
    values[node.outputs.at(0)] = std::move(out);
}

}  // namespace kestu::df
