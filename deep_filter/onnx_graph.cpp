/*
 * Loads an ONNX model into a flat list of values and nodes and runs it on the CPU. Parsing gives
 * each named value one slot in `_values` and turns names into slot numbers, so a run is a single
 * pass over the nodes in file order. The caller fills input(), calls run() and reads output(); the
 * map version of run() wraps those steps. Conv and GRU nodes also keep `carried` state, which lets
 * a streaming caller feed a signal piece by piece until resetStreams() starts afresh. What a model
 * asks for beyond the supported subset ends in an exception.
 */
#include "deep_filter/onnx_graph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "onnx.pb.h"

namespace kestu::df {

namespace {

// One hop of the deep filter's networks needs far less; the cap keeps a
// hostile model from asking for gigabytes.
constexpr std::size_t kOnnxMaxElements = std::size_t(1) << 22;
// Shapes, strides and axes live in fixed arrays of this length, so a run needs no heap for them. A
// rank must therefore be checked before its dimensions are copied into an OnnxDims.
constexpr std::size_t kOnnxMaxRank = 8;
using OnnxDims = std::array<std::int64_t, kOnnxMaxRank>;

// The product is tested by division before it is formed, so it cannot overflow. {2048, 2048} is
// exactly the cap and passes; for {2048, 2049} the quotient is 2046, less than 2048, and it
// throws. No dimensions at all give 1, the count of a scalar.
std::size_t onnxCount(const std::int64_t* dims, std::size_t rank)
{
    std::size_t n = 1;
    for (std::size_t i = 0; i < rank; ++i) {
        // Every dimension within the cap, even beside a zero one, so that
        // sums and products of dimensions stay far from overflowing.
        const std::int64_t d = dims[i];
        if (d < 0 || std::size_t(d) > kOnnxMaxElements || (d > 0 && n > kOnnxMaxElements / std::size_t(d)))
            throw OnnxError("tensor too large or of negative size");
        n *= std::size_t(d);
    }
    return n;
}

std::size_t onnxCount(const std::vector<std::int64_t>& shape) { return onnxCount(shape.data(), shape.size()); }

// Gives `t` the shape and room for its elements; in place, so a tensor that
// had this size before keeps its memory.
void onnxShape(Tensor& t, const std::int64_t* dims, std::size_t rank)
{
    if (rank > kOnnxMaxRank)
        throw OnnxError("tensor of too many dimensions");
    // Counting comes first, so a refused shape leaves `t` as it was. The resize does not clear old
    // elements: an operator has to write every element or zero them itself.
    const std::size_t n = onnxCount(dims, rank);
    t.shape.assign(dims, dims + rank);
    t.data.resize(n);
}

void onnxShape(Tensor& t, std::initializer_list<std::int64_t> dims) { onnxShape(t, dims.begin(), dims.size()); }

// Values come either as raw bytes or in the typed field, and the element count must match the
// shape exactly before they are copied.
Tensor onnxTensor(const onnx::TensorProto& proto)
{
    Tensor t;
    t.shape.assign(proto.dims().begin(), proto.dims().end());
    if (t.shape.size() > kOnnxMaxRank)
        throw OnnxError("tensor of too many dimensions");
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
        // Integers up to 2^24 survive as floats unchanged, and onnxInts accepts nothing beyond
        // 2^22, so axes and sizes come back exact.
        t.data.assign(values.begin(), values.end());
    } else {
        throw OnnxError("unsupported tensor type");
    }
    return t;
}

// The integers a small tensor holds (axes, shapes), into fixed room.
std::size_t onnxInts(const Tensor& t, OnnxDims& out)
{
    // Counts elements and ignores the shape, so a scalar and a one-element list both yield one
    // axis.
    if (t.data.size() > kOnnxMaxRank)
        throw OnnxError("too many axes");
    for (std::size_t i = 0; i < t.data.size(); ++i) {
        const float v = t.data[i];
        // This has to precede the cast, since converting a NaN or an out-of-range float to an
        // integer is undefined behaviour.
        if (!std::isfinite(v) || std::abs(v) > float(kOnnxMaxElements))
            throw OnnxError("not an axis or a size");
        out[i] = std::int64_t(v);
    }
    return t.data.size();
}

// Also serves list attributes such as "strides" and "dilations", taking their first entry;
// one-dimensional convolutions have just one.
std::int64_t onnxAttr(const OnnxGraph::Node& node, const char* name, std::int64_t fallback)
{
    const auto it = node.ints.find(name);
    return it == node.ints.end() || it->second.empty() ? fallback : it->second.front();
}

const std::vector<std::int64_t>* onnxAttrs(const OnnxGraph::Node& node, const char* name)
{
    const auto it = node.ints.find(name);
    return it == node.ints.end() ? nullptr : &it->second;
}

// Row-major steps, the last dimension moving fastest: {2, 3, 4} gives {12, 4, 1}. Rank 0 returns
// early because rank − 1 would wrap around.
void onnxStrides(const std::int64_t* shape, std::size_t rank, OnnxDims& strides)
{
    if (rank == 0)
        return;
    strides[rank - 1] = 1;
    for (std::size_t i = rank - 1; i > 0; --i)
        strides[i - 1] = strides[i] * shape[i];
}

enum class OnnxBinary { Add, Sub, Mul, Div };

float onnxApply(OnnxBinary op, float a, float b)
{
    switch (op) {
    case OnnxBinary::Add:
        return a + b;
    case OnnxBinary::Sub:
        return a - b;
    case OnnxBinary::Mul:
        return a * b;
    case OnnxBinary::Div:
        return a / b;
    }
    return 0.0F;
}

// Numpy-style broadcasting of two tensors.
void onnxBroadcast(const Tensor& a, const Tensor& b, Tensor& out, OnnxBinary op)
{
    // Equal shapes need no index arithmetic and are combined element by element.
    if (a.shape == b.shape) {
        onnxShape(out, a.shape.data(), a.shape.size());
        for (std::size_t i = 0; i < out.data.size(); ++i)
            out.data[i] = onnxApply(op, a.data[i], b.data[i]);
        return;
    }
    const std::size_t rank = std::max(a.shape.size(), b.shape.size());
    if (rank > kOnnxMaxRank)
        throw OnnxError("tensor of too many dimensions");
    OnnxDims sa{}, sb{}, so{};
    // Shapes are aligned at their last dimension and the shorter one is filled up with leading
    // ones. {4, 1} with {3} becomes {4, 1} with {1, 3} and gives {4, 3}.
    for (std::size_t i = 0; i < rank; ++i) {
        const std::size_t fromA = rank - a.shape.size(), fromB = rank - b.shape.size();
        sa[i] = i < fromA ? 1 : a.shape[i - fromA];
        sb[i] = i < fromB ? 1 : b.shape[i - fromB];
        if (sa[i] != sb[i] && sa[i] != 1 && sb[i] != 1)
            throw OnnxError("shapes do not broadcast");
        // A 1 takes the other side's size, a 0 included: an empty side
        // gives an empty result.
        so[i] = sa[i] == 1 ? sb[i] : sa[i];
    }
    onnxShape(out, so.data(), rank);
    OnnxDims stA{}, stB{}, stO{};
    onnxStrides(sa.data(), rank, stA);
    onnxStrides(sb.data(), rank, stB);
    onnxStrides(so.data(), rank, stO);
    // Splits the flat index into coordinates and drops those along a side's size-1 dimensions. In
    // the {4, 3} case index 5 is (1, 2), which reads element 1 of `a` and element 2 of `b`. A zero
    // dimension makes the output empty, so the loop never divides by a zero stride.
    for (std::size_t idx = 0; idx < out.data.size(); ++idx) {
        std::int64_t ia = 0, ib = 0, rest = std::int64_t(idx);
        for (std::size_t d = 0; d < rank; ++d) {
            const std::int64_t c = rest / stO[d];
            rest %= stO[d];
            ia += (sa[d] == 1 ? 0 : c) * stA[d];
            ib += (sb[d] == 1 ? 0 : c) * stB[d];
        }
        out.data[idx] = onnxApply(op, a.data[std::size_t(ia)], b.data[std::size_t(ib)]);
    }
}

template <typename F>
void onnxUnary(const Tensor& x, Tensor& out, F f)
{
    onnxShape(out, x.shape.data(), x.shape.size());
    for (std::size_t i = 0; i < x.data.size(); ++i)
        out.data[i] = f(x.data[i]);
}

// For a very negative v the exponential becomes infinite and the result is 0, not NaN.
float onnxSigmoid(float v) { return 1.0F / (1.0F + std::exp(-v)); }

// Each name here needs its branch in runNode, except Constant, which parse resolves. An operator
// listed without a branch would leave its output unwritten and raise no error.
const char* const kOnnxKnownOps[] = {"Conv",    "GRU",       "Relu",    "Sigmoid", "Tanh",      "Add",
                                     "Sub",     "Mul",       "Div",     "MatMul",  "Transpose", "Identity",
                                     "Squeeze", "Unsqueeze", "Reshape", "Concat",  "Constant"};

}  // namespace

std::int64_t Tensor::size() const { return std::int64_t(data.size()); }

// Slots are created in a fixed order: initializers, inputs, then the outputs of the nodes as they
// come. Anything that refers to a name defined later fails in slotOf.
OnnxGraph OnnxGraph::parse(const void* bytes, std::size_t size)
{
    if (size > std::size_t(std::numeric_limits<int>::max()))
        throw OnnxError("model too large");
    onnx::ModelProto model;
    if (!model.ParseFromArray(bytes, int(size)) || !model.has_graph())
        throw OnnxError("not an ONNX model");
    OnnxGraph graph;
    // A slot's number is its position in `_values`, so the name is entered with the size before
    // the push. Refusing a second definition means that a slot has one writer.
    auto newSlot = [&graph](const std::string& name, Tensor value) {
        if (name.empty() || !graph._slots.emplace(name, int(graph._values.size())).second)
            throw OnnxError("value defined twice or unnamed: " + name);
        graph._values.push_back(std::move(value));
        return int(graph._values.size()) - 1;
    };
    const onnx::GraphProto& g = model.graph();
    for (const auto& init : g.initializer())
        newSlot(init.name(), onnxTensor(init));
    for (const auto& input : g.input()) {
        // A graph may list its initializers among its inputs. Those keep their stored value and
        // are not asked of the caller.
        if (graph._slots.count(input.name()))
            continue;
        graph._inputSlots.push_back(newSlot(input.name(), Tensor{}));
        graph._inputs.push_back(input.name());
    }
    for (const auto& n : g.node()) {
        Node node;
        node.op = n.op_type();
        if (std::none_of(std::begin(kOnnxKnownOps), std::end(kOnnxKnownOps),
                         [&](const char* k) { return node.op == k; }))
            throw OnnxError("unsupported operator " + node.op);
        if (n.output_size() < 1)
            throw OnnxError(node.op + ": no output");
        // Every named output must be written by the run: a GRU writes its
        // sequence and its last state, every other operator one value.
        const int writes = node.op == "GRU" ? 2 : 1;
        for (int i = writes; i < n.output_size(); ++i) {
            if (!n.output(i).empty())
                throw OnnxError(node.op + ": output " + n.output(i) + " is never written");
        }
        // Single integers are stored as one-element lists, so onnxAttr and onnxAttrs can read
        // either form.
        for (const auto& a : n.attribute()) {
            if (a.type() == onnx::AttributeProto::INT)
                node.ints[a.name()] = {a.i()};
            else if (a.type() == onnx::AttributeProto::INTS)
                node.ints[a.name()].assign(a.ints().begin(), a.ints().end());
            else if (a.type() == onnx::AttributeProto::TENSOR && node.op == "Constant")
                newSlot(n.output(0), onnxTensor(a.t()));
            else if (a.type() == onnx::AttributeProto::STRING && a.name() == "direction" && a.s() != "forward")
                throw OnnxError("only forward GRUs");
        }
        // Its value already sits in a slot by now, so it leaves no node to run.
        if (node.op == "Constant") {
            if (!graph._slots.count(n.output(0)))
                throw OnnxError("Constant without a tensor value");
            continue;
        }
        // Inputs are resolved before the node's own outputs exist. A node can thus use only
        // earlier values, which makes file order a valid run order and keeps an operator from
        // reading the tensor it is writing. An empty name marks an omitted optional value and
        // becomes −1.
        for (const std::string& name : n.input())
            node.inputs.push_back(name.empty() ? -1 : graph.slotOf(name));
        for (const std::string& name : n.output())
            node.outputs.push_back(name.empty() ? -1 : newSlot(name, Tensor{}));
        // runNode takes the first output without testing for −1.
        if (node.outputs.front() < 0)
            throw OnnxError(node.op + ": unnamed output");
        graph._nodes.push_back(std::move(node));
    }
    for (const auto& output : g.output()) {
        graph._outputSlots.push_back(graph.slotOf(output.name()));
        graph._outputs.push_back(output.name());
    }
    return graph;
}

int OnnxGraph::slotOf(const std::string& name) const
{
    const auto it = _slots.find(name);
    if (it == _slots.end())
        throw OnnxError("unknown value " + name);
    return it->second;
}

bool OnnxGraph::hasInput(const std::string& name) const
{
    return std::find(_inputs.begin(), _inputs.end(), name) != _inputs.end();
}

bool OnnxGraph::hasOutput(const std::string& name) const
{
    return std::find(_outputs.begin(), _outputs.end(), name) != _outputs.end();
}

// Returns the slot itself, so a caller can refill it in place and keep its memory. Shape and data
// must agree by the time run() checks them. An initializer cannot be changed this way, even if the
// graph lists it as an input.
Tensor& OnnxGraph::input(const std::string& name)
{
    if (!hasInput(name))
        throw OnnxError("not a graph input: " + name);
    return _values[std::size_t(slotOf(name))];
}

// The reference shows the latest run; the next one overwrites the same tensor.
const Tensor& OnnxGraph::output(const std::string& name) const
{
    if (!hasOutput(name))
        throw OnnxError("not a graph output: " + name);
    return _values[std::size_t(slotOf(name))];
}

// Clearing the flag is enough. On the next streaming run a Conv refills its history with zeros,
// and a GRU starts from its initial state input or from zeros.
void OnnxGraph::resetStreams()
{
    for (Node& node : _nodes)
        node.hasCarried = false;
}

// Copies tensors in and out by name. Entries in `inputs` that the graph does not ask for are
// ignored.
std::map<std::string, Tensor> OnnxGraph::run(const std::map<std::string, Tensor>& inputs, bool streaming)
{
    for (const std::string& name : _inputs) {
        const auto it = inputs.find(name);
        if (it == inputs.end())
            throw OnnxError("missing graph input " + name);
        input(name) = it->second;
    }
    run(streaming);
    std::map<std::string, Tensor> out;
    for (const std::string& name : _outputs)
        out[name] = output(name);
    return out;
}

void OnnxGraph::run(bool streaming)
{
    // An input that was never filled is caught here too: its empty shape counts as one element
    // while its data holds none.
    for (int slot : _inputSlots) {
        const Tensor& t = _values[std::size_t(slot)];
        if (t.shape.size() > kOnnxMaxRank || t.data.size() != onnxCount(t.shape))
            throw OnnxError("graph input of the wrong size");
    }
    for (Node& node : _nodes)
        runNode(node, streaming);
}

// Executes one node, reading its input slots and shaping and filling its output slot. Without
// `streaming`, carried state is neither read nor changed.
void OnnxGraph::runNode(Node& node, bool streaming)
{
    const std::string& op = node.op;
    auto has = [&node](std::size_t i) { return i < node.inputs.size() && node.inputs[i] >= 0; };
    auto in = [&](std::size_t i) -> const Tensor& {
        if (!has(i))
            throw OnnxError(op + ": missing input");
        return _values[std::size_t(node.inputs[i])];
    };
    // This reference and those from `in` stay valid because a run adds no slots to `_values`.
    Tensor& out = _values[std::size_t(node.outputs.front())];
    if (op == "Relu") {
        onnxUnary(in(0), out, [](float v) { return std::max(v, 0.0F); });
    } else if (op == "Sigmoid") {
        onnxUnary(in(0), out, &onnxSigmoid);
    } else if (op == "Tanh") {
        onnxUnary(in(0), out, [](float v) { return std::tanh(v); });
    } else if (op == "Identity") {
        onnxUnary(in(0), out, [](float v) { return v; });
    } else if (op == "Add" || op == "Sub" || op == "Mul" || op == "Div") {
        const OnnxBinary kind = op == "Add"   ? OnnxBinary::Add
                                : op == "Sub" ? OnnxBinary::Sub
                                : op == "Mul" ? OnnxBinary::Mul
                                              : OnnxBinary::Div;
        onnxBroadcast(in(0), in(1), out, kind);
    } else if (op == "MatMul") {
        const Tensor& a = in(0);
        const Tensor& b = in(1);
        if (a.shape.size() < 2 || b.shape.size() != 2 || a.shape.back() != b.shape[0])
            throw OnnxError("MatMul: shapes not supported");
        // The leading dimensions of `a` are treated as one long list of rows. {2, 3, 4} times {4,
        // 5} has k = 4, 24 / 4 = 6 rows and the result {2, 3, 5}. With k = 0 there are no rows and
        // the result stays zero.
        const std::int64_t k = b.shape[0], n = b.shape[1];
        const std::int64_t rows = k ? a.size() / k : 0;
        OnnxDims dims{};
        std::copy(a.shape.begin(), a.shape.end(), dims.begin());
        dims[a.shape.size() - 1] = n;
        onnxShape(out, dims.data(), a.shape.size());
        // The products are added up in place, so values left from the previous run must go first.
        std::fill(out.data.begin(), out.data.end(), 0.0F);
        // With the column loop innermost, `b` and `out` are both walked along contiguous rows.
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t j = 0; j < k; ++j) {
                const float v = a.data[std::size_t(r * k + j)];
                for (std::int64_t c = 0; c < n; ++c)
                    out.data[std::size_t(r * n + c)] += v * b.data[std::size_t(j * n + c)];
            }
    } else if (op == "Transpose") {
        const Tensor& x = in(0);
        const std::size_t rank = x.shape.size();
        OnnxDims perm{};
        const std::vector<std::int64_t>* given = onnxAttrs(node, "perm");
        if (given && !given->empty()) {
            if (given->size() != rank)
                throw OnnxError("Transpose: bad perm");
            std::copy(given->begin(), given->end(), perm.begin());
        } else {
            // Without a perm the dimensions are reversed.
            for (std::size_t i = 0; i < rank; ++i)
                perm[i] = std::int64_t(rank - 1 - i);
        }
        OnnxDims dims{};
        // Rejecting repeats makes perm a true permutation, which keeps `from` inside the input
        // below.
        std::array<bool, kOnnxMaxRank> used{};
        for (std::size_t i = 0; i < rank; ++i) {
            if (perm[i] < 0 || std::size_t(perm[i]) >= rank || used[std::size_t(perm[i])])
                throw OnnxError("Transpose: bad perm");
            used[std::size_t(perm[i])] = true;
            dims[i] = x.shape[std::size_t(perm[i])];
        }
        onnxShape(out, dims.data(), rank);
        OnnxDims inStrides{}, outStrides{};
        onnxStrides(x.shape.data(), rank, inStrides);
        onnxStrides(dims.data(), rank, outStrides);
        // Output coordinate d steps along input dimension perm[d]. For {2, 3} with perm {1, 0},
        // output index 3 is (1, 1) in {3, 2} and reads input element 1 · 1 + 1 · 3 = 4.
        for (std::size_t idx = 0; idx < out.data.size(); ++idx) {
            std::int64_t rest = std::int64_t(idx), from = 0;
            for (std::size_t d = 0; d < rank; ++d) {
                const std::int64_t c = rest / outStrides[d];
                rest %= outStrides[d];
                from += c * inStrides[std::size_t(perm[d])];
            }
            out.data[idx] = x.data[std::size_t(from)];
        }
    } else if (op == "Squeeze" || op == "Unsqueeze") {
        const Tensor& x = in(0);
        OnnxDims axes{};
        std::size_t axisCount = 0;
        // Axes may arrive as a second input or as an attribute; the input wins when both are
        // there.
        if (has(1)) {
            axisCount = onnxInts(in(1), axes);
        } else if (const std::vector<std::int64_t>* given = onnxAttrs(node, "axes")) {
            if (given->size() > kOnnxMaxRank)
                throw OnnxError(op + ": too many axes");
            axisCount = given->size();
            std::copy(given->begin(), given->end(), axes.begin());
        }
        OnnxDims dims{};
        std::size_t rank = 0;
        if (op == "Squeeze") {
            const auto inRank = std::int64_t(x.shape.size());
            for (std::int64_t d = 0; d < inRank; ++d) {
                const bool named = std::any_of(axes.begin(), axes.begin() + std::ptrdiff_t(axisCount),
                                               [&](std::int64_t a) { return (a < 0 ? a + inRank : a) == d; });
                // Without axes every dimension of size 1 goes. A named dimension goes whatever its
                // size, and the size comparison below then refuses, for example, squeezing axis 0
                // of {3, 1}.
                if ((axisCount == 0 && x.shape[std::size_t(d)] == 1) || named)
                    continue;
                dims[rank++] = x.shape[std::size_t(d)];
            }
        } else {
            rank = x.shape.size() + axisCount;
            if (rank > kOnnxMaxRank)
                throw OnnxError("Unsqueeze: too many dimensions");
            // Axes count in the output's rank, not the input's. {3, 4} with axes {0, −1} has
            // output rank 4, so −1 means 3 and the result is {1, 3, 4, 1}.
            for (std::size_t i = 0; i < axisCount; ++i) {
                axes[i] = axes[i] < 0 ? axes[i] + std::int64_t(rank) : axes[i];
                if (axes[i] < 0 || axes[i] >= std::int64_t(rank))
                    throw OnnxError("Unsqueeze: bad axis");
            }
            std::size_t from = 0;
            for (std::size_t d = 0; d < rank; ++d) {
                const bool named = std::find(axes.begin(), axes.begin() + std::ptrdiff_t(axisCount), std::int64_t(d)) !=
                                   axes.begin() + std::ptrdiff_t(axisCount);
                // A repeated axis leaves too few named places, so `from` runs past the input's
                // shape and at() throws.
                dims[d] = named ? 1 : x.shape.at(from++);
            }
        }
        onnxShape(out, dims.data(), rank);
        if (out.data.size() != x.data.size())
            throw OnnxError(op + ": sizes differ");
        std::copy(x.data.begin(), x.data.end(), out.data.begin());
    } else if (op == "Reshape") {
        const Tensor& x = in(0);
        OnnxDims shape{};
        const std::size_t rank = onnxInts(in(1), shape);
        std::int64_t known = 1;
        int infer = -1;
        // A 0 copies the input's dimension at the same place, and one −1 is worked out from the
        // rest. {2, 3, 4} reshaped to {0, −1} gives known = 2 and 24 / 2 = 12, so {2, 12}.
        for (std::size_t i = 0; i < rank; ++i) {
            if (shape[i] == 0)
                shape[i] = x.shape.at(i);
            if (shape[i] == -1) {
                if (infer >= 0)
                    throw OnnxError("Reshape: two unknown dimensions");
                infer = int(i);
            } else if (shape[i] < 0) {
                throw OnnxError("Reshape: negative dimension");
            } else if (__builtin_mul_overflow(known, shape[i], &known)) {
                throw OnnxError("Reshape: shape too large");
            }
        }
        // The division may leave a remainder: 10 elements with known = 4 give 2, and the size
        // check then refuses 8 against 10. A known product of 0 would divide by zero, hence the
        // test.
        if (infer >= 0)
            shape[std::size_t(infer)] = known ? x.size() / known : 0;
        onnxShape(out, shape.data(), rank);
        if (out.data.size() != x.data.size())
            throw OnnxError("Reshape: sizes differ");
        std::copy(x.data.begin(), x.data.end(), out.data.begin());
    } else if (op == "Concat") {
        const Tensor& first = in(0);
        const auto rank = std::int64_t(first.shape.size());
        std::int64_t axis = onnxAttr(node, "axis", 0);
        axis = axis < 0 ? axis + rank : axis;
        if (axis < 0 || axis >= rank)
            throw OnnxError("Concat: bad axis");
        OnnxDims dims{};
        std::copy(first.shape.begin(), first.shape.end(), dims.begin());
        // Starts at zero because the loop adds every input's length, the first one included.
        dims[std::size_t(axis)] = 0;
        for (std::size_t i = 0; i < node.inputs.size(); ++i) {
            const Tensor& p = in(i);
            if (std::int64_t(p.shape.size()) != rank)
                throw OnnxError("Concat: ranks differ");
            for (std::int64_t d = 0; d < rank; ++d)
                if (d != axis && p.shape[std::size_t(d)] != first.shape[std::size_t(d)])
                    throw OnnxError("Concat: shapes differ");
            dims[std::size_t(axis)] += p.shape[std::size_t(axis)];
        }
        onnxShape(out, dims.data(), std::size_t(rank));
        const std::int64_t outer =
            std::accumulate(first.shape.begin(), first.shape.begin() + axis, std::int64_t(1), std::multiplies<>());
        auto at = out.data.begin();
        // `outer` counts the blocks before the axis, and each input gives one chunk per block. {2,
        // 3} and {2, 1} on axis 1 make two rounds of 3 + 1 elements, so the result is {2, 4}.
        for (std::int64_t o = 0; o < outer; ++o) {
            for (std::size_t i = 0; i < node.inputs.size(); ++i) {
                const Tensor& p = in(i);
                const std::int64_t chunk = p.size() / std::max<std::int64_t>(outer, 1);
                at = std::copy(p.data.begin() + o * chunk, p.data.begin() + (o + 1) * chunk, at);
            }
        }
    } else if (op == "Conv") {
        const Tensor& given = in(0);
        const Tensor& w = in(1);
        if (given.shape.size() != 3 || w.shape.size() != 3)
            throw OnnxError("Conv: only one-dimensional convolutions");
        // The input is {n, c, time} and the weights are {m, c / group, k}: n signals, c channels
        // in, m channels out, kernel length k.
        const std::int64_t n = given.shape[0], c = given.shape[1], m = w.shape[0], k = w.shape[2];
        const std::int64_t group = onnxAttr(node, "group", 1);
        const std::int64_t dilation = onnxAttr(node, "dilations", 1);
        const std::vector<std::int64_t>* padAttr = onnxAttrs(node, "pads");
        std::int64_t padLeft = 0, padRight = 0;
        if (padAttr) {
            if (padAttr->size() != 2)
                throw OnnxError("Conv: attributes not supported");
            padLeft = (*padAttr)[0];
            padRight = (*padAttr)[1];
        }
        // The order counts: group < 1 is tested before the remainders divide by it. The weight
        // check keeps the kernel index in range.
        if (onnxAttr(node, "strides", 1) != 1 || group < 1 || c % group || m % group || w.shape[1] != c / group ||
            k < 1 || dilation < 1 || padLeft < 0 || padRight < 0)
            throw OnnxError("Conv: attributes not supported");
        // With these values capped at 2^22, the product in `reach` stays below 2^44.
        if (dilation > std::int64_t(kOnnxMaxElements) || padLeft > std::int64_t(kOnnxMaxElements) ||
            padRight > std::int64_t(kOnnxMaxElements))
            throw OnnxError("Conv: attributes not supported");
        // How many frames before its newest one a kernel touches: k = 3 with dilation 2 reaches
        // back 4.
        const std::int64_t reach = dilation * (k - 1);
        const std::int64_t joinedDims[] = {n, c, reach + given.shape[2]};
        onnxCount(joinedDims, 3);  // the carried frames and the input together stay within the cap
        const float* x = given.data.data();
        std::int64_t tIn = given.shape[2];
        if (streaming) {
            // The past frames stand in for the left padding.
            if (padLeft != reach || padRight != 0)
                throw OnnxError("Conv: not causal, cannot stream");
            const std::int64_t t = tIn;
            // The first piece sees zeros as its past, the same as zero padding on the left. That
            // is why streamed pieces line up with one run over the whole signal. Later pieces may
            // differ in length but not in n or c.
            if (!node.hasCarried) {
                node.carried.shape.assign({n, c, reach});
                node.carried.data.assign(std::size_t(n * c * reach), 0.0F);
                node.hasCarried = true;
            } else if (node.carried.shape[0] != n || node.carried.shape[1] != c) {
                throw OnnxError("Conv: input shape changed while streaming");
            }
            // Per channel, scratch holds `reach` old frames followed by the t new ones.
            node.scratch.resize(std::size_t(n * c * (reach + t)));
            for (std::int64_t i = 0; i < n * c; ++i) {
                std::copy_n(node.carried.data.begin() + i * reach, reach, node.scratch.begin() + i * (reach + t));
                std::copy_n(given.data.begin() + i * t, t, node.scratch.begin() + i * (reach + t) + reach);
            }
            // Keeps the last `reach` frames of old and new together. With reach 4 and t 1, three
            // old frames and the new one remain, so the input alone would not do. It must follow
            // the loop above, which still needs the old history.
            for (std::int64_t i = 0; i < n * c; ++i)
                std::copy_n(node.scratch.begin() + i * (reach + t) + t, reach, node.carried.data.begin() + i * reach);
            x = node.scratch.data();
            tIn = reach + t;
            // The history now stands in the data itself, so padding again would shift the output.
            // The length works out as reach + t − reach = t frames.
            padLeft = 0;
        }
        const std::int64_t tOut = tIn + padLeft + padRight - reach;
        if (tOut < 0)
            throw OnnxError("Conv: input too short");
        const Tensor* b = has(2) ? &in(2) : nullptr;
        if (b && b->size() != m)
            throw OnnxError("Conv: bias of the wrong size");
        onnxShape(out, {n, m, tOut});
        const std::int64_t cg = c / group, mg = m / group;
        // Output channel o belongs to group o / mg and sees only that group's cg input channels,
        // which start at channel g · cg.
        for (std::int64_t s = 0; s < n; ++s)
            for (std::int64_t o = 0; o < m; ++o) {
                const std::int64_t g = o / mg;
                for (std::int64_t t = 0; t < tOut; ++t) {
                    float acc = b ? b->data[std::size_t(o)] : 0.0F;
                    for (std::int64_t ci = 0; ci < cg; ++ci)
                        for (std::int64_t j = 0; j < k; ++j) {
                            const std::int64_t at = t + j * dilation - padLeft;
                            // Positions in the padding count as zeros, so they are skipped instead
                            // of stored.
                            if (at < 0 || at >= tIn)
                                continue;
                            acc += w.data[std::size_t((o * cg + ci) * k + j)] *
                                   x[std::size_t((s * c + g * cg + ci) * tIn + at)];
                        }
                    out.data[std::size_t((s * m + o) * tOut + t)] = acc;
                }
            }
    } else if (op == "GRU") {
        // The input is {steps, batch, features}. The rows of `w` and `r` come in three blocks of
        // h: update gate, reset gate, candidate.
        const Tensor& x = in(0);
        const Tensor& w = in(1);
        const Tensor& r = in(2);
        const std::int64_t h = onnxAttr(node, "hidden_size", 0);
        if (x.shape.size() != 3 || h <= 0 || h > std::int64_t(kOnnxMaxElements) || onnxAttr(node, "layout", 0) != 0 || w.shape.size() != 3 ||
            w.shape[0] != 1 || w.shape[1] != 3 * h || w.shape[2] != x.shape[2] || r.shape.size() != 3 ||
            r.shape[0] != 1 || r.shape[1] != 3 * h || r.shape[2] != h)
            throw OnnxError("GRU: shapes not supported");
        const std::int64_t steps = x.shape[0], batch = x.shape[1], inSize = x.shape[2];
        // Working memory: bias (6h), state (batch·h), gx, gh (3h each), next and reset (h each).
        node.scratch.resize(std::size_t(6 * h + batch * h + 8 * h));
        // All these pointers lead into scratch, so it must not be resized again below. Keeping it
        // in the node lets later runs of the same size reuse the memory. The first 3h bias values
        // go with `w`, the last 3h with `r`.
        float* bias = node.scratch.data();
        float* state = bias + 6 * h;
        float* gx = state + batch * h;
        float* gh = gx + 3 * h;
        float* next = gh + 3 * h;
        float* reset = next + h;
        if (has(3)) {
            const Tensor& b = in(3);
            if (b.size() != 6 * h)
                throw OnnxError("GRU: bias of the wrong size");
            std::copy(b.data.begin(), b.data.end(), bias);
        } else {
            std::fill_n(bias, 6 * h, 0.0F);
        }
        // A carried state takes precedence over the graph's initial state, which therefore counts
        // only for the first piece of a stream.
        if (streaming && node.hasCarried) {
            if (node.carried.size() != batch * h)
                throw OnnxError("GRU: input shape changed while streaming");
            std::copy(node.carried.data.begin(), node.carried.data.end(), state);
        } else if (has(5)) {
            const Tensor& initial = in(5);
            if (initial.size() != batch * h)
                throw OnnxError("GRU: initial state of the wrong size");
            std::copy(initial.data.begin(), initial.data.end(), state);
        } else {
            std::fill_n(state, batch * h, 0.0F);
        }
        const bool lbr = onnxAttr(node, "linear_before_reset", 0) != 0;
        // The second dimension is the number of directions, which is 1 here.
        onnxShape(out, {steps, 1, batch, h});
        for (std::int64_t t = 0; t < steps; ++t)
            for (std::int64_t s = 0; s < batch; ++s) {
                const float* xt = x.data.data() + (t * batch + s) * inSize;
                float* ht = state + s * h;
                // Computes the input part and the state part for all three blocks while `ht` still
                // holds the previous step's state.
                for (std::int64_t g = 0; g < 3 * h; ++g) {
                    float a = bias[g];
                    for (std::int64_t i = 0; i < inSize; ++i)
                        a += w.data[std::size_t(g * inSize + i)] * xt[i];
                    gx[g] = a;
                    float b = bias[3 * h + g];
                    for (std::int64_t i = 0; i < h; ++i)
                        b += r.data[std::size_t(g * h + i)] * ht[i];
                    gh[g] = b;
                }
                // The reset gate first: without linear_before_reset it acts on the state.
                for (std::int64_t j = 0; j < h; ++j)
                    reset[j] = onnxSigmoid(gx[h + j] + gh[h + j]);
                for (std::int64_t j = 0; j < h; ++j) {
                    const float z = onnxSigmoid(gx[j] + gh[j]);
                    float cand;
                    if (lbr) {
                        // Here the reset gate scales the finished state product with its bias. In
                        // the other form it scales the state before the product, so the gh value
                        // for the candidate cannot be used and the sum is formed anew.
                        cand = std::tanh(gx[2 * h + j] + reset[j] * gh[2 * h + j]);
                    } else {
                        float a = bias[5 * h + j];
                        for (std::int64_t i = 0; i < h; ++i)
                            a += r.data[std::size_t((2 * h + j) * h + i)] * reset[i] * ht[i];
                        cand = std::tanh(gx[2 * h + j] + a);
                    }
                    // z is the share of the old state that stays: with z = 0.75, an old value of
                    // 0.8 and a candidate of 0.2 give 0.05 + 0.6 = 0.65. The result goes to `next`
                    // because later units may still read the old `ht`.
                    next[j] = (1 - z) * cand + z * ht[j];
                }
                std::copy_n(next, h, ht);
                std::copy_n(next, h, out.data.begin() + (t * batch + s) * h);
            }
        // Saved after the last step, so the next piece goes on where this one ended.
        if (streaming) {
            node.carried.shape.assign({1, batch, h});
            node.carried.data.assign(state, state + batch * h);
            node.hasCarried = true;
        }
        // The final state is an optional second output, written only if the graph names it.
        if (node.outputs.size() > 1 && node.outputs[1] >= 0) {
            Tensor& last = _values[std::size_t(node.outputs[1])];
            onnxShape(last, {1, batch, h});
            std::copy_n(state, batch * h, last.data.begin());
        }
    }
}

}  // namespace kestu::df
