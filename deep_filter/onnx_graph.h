// A small ONNX inference engine for the deep filter's networks: float tensors,
// the operators those networks use, and a streaming mode that runs one time
// step (hop) at a time. In streaming mode every Conv keeps the last k − 1
// frames of its input along the time axis (the last axis) in place of its left
// padding, and every GRU carries its hidden state, so hop after hop gives what
// one run over the whole sequence gives. The state is plain data: a copy of
// the graph is a copy of the model's state.
#pragma once

#include <cstdint>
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
    // buffers take the place of the time padding.
    std::map<std::string, Tensor> run(const std::map<std::string, Tensor>& inputs, bool streaming);
    // Forgets the carried buffers and states.
    void resetStreams();

    const std::vector<std::string>& inputNames() const { return _inputs; }
    const std::vector<std::string>& outputNames() const { return _outputs; }

    struct Node {
        std::string op;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        std::map<std::string, std::vector<std::int64_t>> ints;
        std::map<std::string, float> floats;
        // Streaming state: a Conv's past input frames, a GRU's hidden state.
        Tensor carried;
        bool hasCarried = false;
    };

private:
    void runNode(Node& node, std::map<std::string, Tensor>& values, bool streaming);

    std::map<std::string, Tensor> _initializers;
    std::vector<Node> _nodes;
    std::vector<std::string> _inputs;
    std::vector<std::string> _outputs;
};

}  // namespace kestu::df
