/*
 * Drives the noise filter's archive loader and its graph runner with arbitrary bytes. Exceptions
 * while parsing or running count as an ordinary refusal, so these inputs mainly look for crashes
 * and runaway memory. The one complaint reported as text is an archive refused without an error
 * message.
 */
#include "tests/fuzz/outside_inputs.h"

#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include "deep_filter/df_model.h"
#include "deep_filter/onnx_graph.h"
#include "tests/fuzz/input_support.h"

namespace kestu::fuzzing {

std::string deepFilterArchiveInput(const std::uint8_t* data, std::size_t size)
{
    const std::string archive = archiveOfInput(data, size);
    std::string error;
    std::unique_ptr<df::DfState> state = df::createArchiveState(archive.data(), archive.size(), &error);
    if (!state)
        return error.empty() ? std::string("refused without a reason") : std::string();
    // A hop size outside 1 to 4096 gives empty buffers, and the loop below then does not run.
    std::vector<float> in(std::size_t(state->hopSize() > 0 && state->hopSize() <= 4096 ? state->hopSize() : 0));
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(double(i) * 0.05) * 0.3);
    for (int hop = 0; hop < 3 && !in.empty(); ++hop) {
        try {
            state->process(in.data(), out.data());
            // Cloned after a hop, so the copy starts from a state already in use.
            std::unique_ptr<df::DfState> copy = state->clone();
            copy->setAttenuationLimit(52.0F);
            copy->process(in.data(), out.data());
        } catch (const std::exception&) {
        }
    }
    return {};
}

std::string deepFilterGraphInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return {};
    // The first byte picks 1 to 4 dimensions and the next ones their sizes, 1 to 6: bytes 5, 7, 2
    // give the shape 2 by 3. The tensor thus holds at most 1296 values.
    const std::size_t rank = 1 + data[0] % 4;
    if (size < 1 + rank)
        return {};
    std::vector<std::int64_t> shape;
    for (std::size_t i = 0; i < rank; ++i)
        shape.push_back(1 + data[1 + i] % 6);
    try {
        df::OnnxGraph graph = df::OnnxGraph::parse(data + 1 + rank, size - 1 - rank);
        df::Tensor x{shape, {}};
        std::size_t count = 1;
        for (const std::int64_t d : shape)
            count *= std::size_t(d);
        x.data.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            x.data[i] = float(int(i % 7) - 3) * 0.25F;
        // Streaming runs twice in a row so the second meets whatever the first left behind; the
        // inner catch lets later runs go on after a failed one.
        for (const bool streaming : {false, true, true}) {
            for (const std::string& name : graph.inputNames())
                graph.input(name) = x;
            try {
                graph.run(streaming);
                for (const std::string& name : graph.outputNames())
                    (void)graph.output(name).data.size();
            } catch (const std::exception&) {
            }
        }
        df::OnnxGraph copy = graph;
        copy.resetStreams();
    } catch (const std::exception&) {
    }
    return {};
}

}  // namespace kestu::fuzzing
