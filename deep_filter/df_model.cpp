/*
 * Cleans audio of noise one hop at a time: a hop becomes a spectrum, features of it feed an
 * encoder network, and the encoder's SNR estimate decides which of two decoders run before the
 * frame is turned back into samples. Noisy spectra wait in a ring, because the networks' outputs
 * belong to an earlier frame, so hops must come in order and without gaps. A state is built from a
 * model archive by way of its parsed files; building it runs the networks once on silence, then
 * resets the streams before real audio arrives.
 */
#include "deep_filter/df_model.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "deep_filter/onnx_graph.h"

namespace kestu::df {

namespace {

class DfModelState final : public DfState {
public:
    DfModelState(const DfParams& params, std::vector<int> widths, OnnxGraph encoder, OnnxGraph erbDecoder,
                 OnnxGraph dfDecoder)
        : _params(params)
        , _widths(widths)
        , _stft(params.fftSize, params.hopSize)
        , _features(params, std::move(widths))
        , _encoder(std::move(encoder))
        , _erbDecoder(std::move(erbDecoder))
        , _dfDecoder(std::move(dfDecoder))
        , _ringFrames(params.convLookahead + params.dfOrder - params.dfLookahead)
        , _ring(std::size_t(_ringFrames * params.freqCount()))
        , _enhanced(std::size_t(params.freqCount()))
        , _taps(std::size_t(params.dfOrder))
        , _hop(std::size_t(params.hopSize))
    {
        checkAndSize();
        reset();
    }

    // The copy takes over the ring and the settings as they stand, mid-stream. Its _taps still
    // point into the old object's ring until process() sets them again, which it does before each
    // use.
    std::unique_ptr<DfState> clone() const override { return std::make_unique<DfModelState>(*this); }
    int sampleRate() const override { return _params.sampleRate; }
    int hopSize() const override { return _params.hopSize; }

    // Takes and gives hopSize samples. On false the output is not to be used: it is either
    // unwritten (no finite SNR) or holds a non-finite sample. The ring and the encoder have moved
    // on by one hop even then.
    bool process(const float* input, float* output) override
    {
        const int freqs = _params.freqCount();
        // A non-finite sample would poison every state it reaches.
        for (int i = 0; i < _params.hopSize; ++i)
            _hop[std::size_t(i)] = std::isfinite(input[i]) ? input[i] : 0.0F;
        _newest = (_newest + 1) % _ringFrames;
        Complex* noisy = frame(0);
        _stft.analyse(_hop.data(), noisy);
        _features.compute(noisy);
        runEncoder();
        const float lsnr = _encoder.output("lsnr").data.front();
        if (!std::isfinite(lsnr))
            return false;

        // The frame the networks' outputs belong to, their look-ahead ago.
        const Complex* target = frame(_params.convLookahead);
        std::copy_n(target, freqs, _enhanced.begin());
        // Four cases by SNR: below kDfNoiseOnlySnr the frame becomes silence; above kDfCleanSnr it
        // passes as it is; between them the band gains apply, and up to kDfGainsOnlySnr the deep
        // filter runs as well. A decoder that is skipped does not advance its stream for that hop.
        if (lsnr < kDfNoiseOnlySnr) {
            std::fill(_enhanced.begin(), _enhanced.end(), Complex(0.0F, 0.0F));
        } else if (lsnr <= kDfCleanSnr) {
            runDecoder(_erbDecoder);
            const Tensor& gains = _erbDecoder.output(_erbDecoder.outputNames().front());
            dfApplyBandGains(gains.data.data(), _widths, _enhanced.data());
            if (lsnr <= kDfGainsOnlySnr) {
                runDecoder(_dfDecoder);
                const Tensor& coefs = _dfDecoder.output(_dfDecoder.outputNames().front());
                // Oldest first: the filtered frame has dfOrder − 1 − dfLookahead before it.
                const int oldest = _params.convLookahead + _params.dfOrder - 1 - _params.dfLookahead;
                // With a network look-ahead of 2, an order of 5 and a filter look-ahead of 2, the
                // ages run 4, 3, 2, 1, 0 around the target at 2. The filter's look-ahead must not
                // exceed the network's, or the last age would be negative.
                for (int o = 0; o < _params.dfOrder; ++o)
                    _taps[std::size_t(o)] = frame(oldest - o);
                dfDeepFilter(_taps.data(), coefs.data.data(), _params.nbDf, _params.dfOrder, _enhanced.data());
            }
        }
        if (_postFilter)
            dfPostFilter(target, _enhanced.data(), freqs, _beta);
        // A limit of 20 dB keeps 0.1 of the noisy frame, so a bin silenced completely still comes
        // out at a tenth of its level. Below 0.01 dB the noisy frame passes whole; from 100 dB up
        // nothing is mixed in. It comes after the post-filter so that the limit covers that too.
        if (_attenuationDb < 100.0F) {
            // Keep some of the noisy signal: the noise falls by the limit at most.
            const float keep = _attenuationDb < 0.01F ? 1.0F : std::pow(10.0F, -_attenuationDb / 20.0F);
            for (int f = 0; f < freqs; ++f)
                _enhanced[std::size_t(f)] = _enhanced[std::size_t(f)] * (1.0F - keep) + target[f] * keep;
        }
        _stft.synthesise(_enhanced.data(), output);
        for (int i = 0; i < _params.hopSize; ++i)
            if (!std::isfinite(output[i]))
                return false;
        return true;
    }

    void setAttenuationLimit(float db) override { _attenuationDb = db; }
    void setPostFilterBeta(float beta) override
    {
        // Zero or less turns the filter off and leaves the last positive beta stored; the getter
        // reports 0 meanwhile.
        _postFilter = beta > 0.0F;
        if (_postFilter)
            _beta = beta;
    }
    float attenuationLimit() const override { return _attenuationDb; }
    float postFilterBeta() const override { return _postFilter ? _beta : 0.0F; }

private:
    // Age 0 is the newest spectrum. The remainder of a negative number is negative in C++, hence
    // the second wrap: with 5 frames, newest 1 and age 4, -3 becomes slot 2. An age of _ringFrames
    // or more would come round to a newer frame.
    Complex* frame(int age)
    {
        return _ring.data() +
               std::ptrdiff_t(((_newest - age) % _ringFrames + _ringFrames) % _ringFrames) * _params.freqCount();
    }

    // Copies into tensors that checkAndSize() has already sized, and does not resize them, so that
    // must have run first.
    void runEncoder()
    {
        Tensor& erb = _encoder.input("feat_erb");
        std::copy(_features.erb().begin(), _features.erb().end(), erb.data.begin());
        Tensor& spec = _encoder.input("feat_spec");
        std::copy(_features.complex().begin(), _features.complex().end(), spec.data.begin());
        _encoder.run(true);
    }

    // A decoder's inputs are encoder outputs of the same names.
    void runDecoder(OnnxGraph& decoder)
    {
        for (const std::string& name : decoder.inputNames()) {
            const Tensor& from = _encoder.output(name);
            Tensor& to = decoder.input(name);
            to.shape.assign(from.shape.begin(), from.shape.end());
            to.data.assign(from.data.begin(), from.data.end());
        }
        decoder.run(true);
    }

    // One hop of silence through all three networks sizes every buffer and
    // shows that the outputs are what the stages need.
    void checkAndSize()
    {
        Tensor& erb = _encoder.input("feat_erb");
        erb.shape = {1, 1, 1, _params.nbErb};
        erb.data.assign(std::size_t(_params.nbErb), 0.0F);
        Tensor& spec = _encoder.input("feat_spec");
        spec.shape = {1, 2, 1, _params.nbDf};
        spec.data.assign(std::size_t(2 * _params.nbDf), 0.0F);
        // runEncoder() fills just these two inputs, so a third would never get data.
        if (_encoder.inputNames().size() != 2)
            throw OnnxError("the encoder takes other inputs");
        _encoder.run(true);
        if (_encoder.output("lsnr").data.empty())
            throw OnnxError("the encoder gives no SNR estimate");
        if (_erbDecoder.outputNames().empty() || _dfDecoder.outputNames().empty())
            throw OnnxError("a decoder without output");
        runDecoder(_erbDecoder);
        runDecoder(_dfDecoder);
        if (_erbDecoder.output(_erbDecoder.outputNames().front()).size() != _params.nbErb)
            throw OnnxError("the gain decoder gives another number of bands");
        // Each filter tap of each bin takes two floats: 96 bins with an order of 5 need 960. A
        // shorter output would be read past its end.
        if (_dfDecoder.output(_dfDecoder.outputNames().front()).size() !=
            std::int64_t(_params.nbDf) * _params.dfOrder * 2)
            throw OnnxError("the deep-filter decoder gives another number of coefficients");
    }

    // Clears what past audio left behind; the attenuation limit and the post-filter settings stay.
    void reset()
    {
        _encoder.resetStreams();
        _erbDecoder.resetStreams();
        _dfDecoder.resetStreams();
        _stft.reset();
        _features.reset();
        std::fill(_ring.begin(), _ring.end(), Complex(0.0F, 0.0F));
        _newest = 0;
    }

    DfParams _params;
    // Must stay declared before _features: members are initialised in declaration order, and the
    // constructor copies the widths here before moving them there.
    std::vector<int> _widths;
    DfStft _stft;
    DfFeatures _features;
    OnnxGraph _encoder;
    OnnxGraph _erbDecoder;
    OnnxGraph _dfDecoder;
    // The last noisy spectra, as many as the look-ahead and the filter span need.
    int _ringFrames;
    // Sized from _ringFrames, so it must be declared after it.
    std::vector<Complex> _ring;
    int _newest = 0;
    std::vector<Complex> _enhanced;
    std::vector<const Complex*> _taps;
    std::vector<float> _hop;
    float _attenuationDb = 40.0F;
    bool _postFilter = false;
    float _beta = 0.02F;
};

}  // namespace

// Throws when the settings or the band layout cannot be used; createArchiveState() turns that into
// a null result.
std::unique_ptr<DfState> createModelState(const ModelFiles& files)
{
    const std::optional<DfParams> params = dfParamsFromConfig(parseModelConfig(files.config));
    if (!params)
        throw OnnxError("config.ini is not usable");
    std::vector<int> widths = dfErbWidths(params->sampleRate, params->fftSize, params->nbErb, params->minNbErbFreqs);
    if (widths.empty())
        throw OnnxError("no band layout for these settings");
    return std::make_unique<DfModelState>(*params, std::move(widths),
                                          OnnxGraph::parse(files.encoder.data(), files.encoder.size()),
                                          OnnxGraph::parse(files.erbDecoder.data(), files.erbDecoder.size()),
                                          OnnxGraph::parse(files.dfDecoder.data(), files.dfDecoder.size()));
}

// Returns null on failure and writes the reason to error, which may be null. On success error is
// left as it was.
std::unique_ptr<DfState> createArchiveState(const void* data, std::size_t size, std::string* error)
{
    const std::optional<ModelFiles> files = readModelArchive(data, size);
    if (!files) {
        if (error)
            *error = "the model archive is not usable";
        return nullptr;
    }
    try {
        return createModelState(*files);
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return nullptr;
    }
}

}  // namespace kestu::df
