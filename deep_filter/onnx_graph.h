// A small ONNX inference engine for the deep filter's networks: float tensors,
// the operators those networks use, and a streaming mode that runs one time
// step (hop) at a time. In streaming mode every Conv keeps the last k − 1
// frames of its input along the time axis (the last axis) in place of its left
// padding, and every GRU carries its hidden state, so hop after hop gives what
// one run over the whole sequence gives. The state is plain data: a copy of
// the graph is a copy of the model's state.
//
// Every value has a slot of its own, and the operators write into the slot's
// buffers in place: once a run has sized them, later runs with the same input
// shapes allocate nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestu::df {

class OnnxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Tensor {
    std::vector<std::int64_t> shape;
    std::vector<float> data;

    std::int64_t size() const;
};

class OnnxGraph {
public:
    // Parses a serialized model; throws OnnxError for a malformed model or an
    // operator it does not know.
    static OnnxGraph parse(const void* bytes, std::size_t size);

    // One run. `streaming`: the inputs hold one time step and the carried
    // buffers take the place of the time padding. Copies in and out; the
    // slot access below avoids that.
    std::map<std::string, Tensor> run(const std::map<std::string, Tensor>& inputs, bool streaming);

    // The slot of a graph input, to fill in place before run(); throws
    // OnnxError for a name that is not an input.
    Tensor& input(const std::string& name);
    // The slot of a graph output after run(); throws for an unknown name.
    const Tensor& output(const std::string& name) const;
    bool hasInput(const std::string& name) const;
    bool hasOutput(const std::string& name) const;
    // Runs on what the input slots hold.
    void run(bool streaming);
    // Forgets the carried buffers and states (keeping their memory).
    void resetStreams();

    const std::vector<std::string>& inputNames() const { return _inputs; }
    const std::vector<std::string>& outputNames() const { return _outputs; }

    struct Node {
        std::string op;
        std::vector<int> inputs;  // slots; -1 for an input left out
        std::vector<int> outputs;
        std::map<std::string, std::vector<std::int64_t>, std::less<>> ints;
        // Streaming state: a Conv's past input frames, a GRU's hidden state.
        Tensor carried;
        bool hasCarried = false;
        // Working memory of the operator, kept between runs.
        std::vector<float> scratch;
    };

private:
    int slotOf(const std::string& name) const;
    void runNode(Node& node, bool streaming);

    std::vector<Tensor> _values;
    std::map<std::string, int, std::less<>> _slots;
    std::vector<Node> _nodes;
    std::vector<std::string> _inputs;
    std::vector<std::string> _outputs;
    std::vector<int> _inputSlots;
    std::vector<int> _outputSlots;
};

}  // namespace kestu::df
