/*
 * Binds weight tables to the layers of the encoder, decoder and sync networks and runs those
 * networks on opus's layer functions. Binding checks the name, type and size of the arrays each
 * layer requires before linear_init sees them, because the layer code later reads them without
 * bounds. Encoder and decoder share run_stack, in which each stage appends its output to one
 * growing work vector. A model must be bound and its state cleared before the first frame. The
 * state then carries the GRU and convolution history from frame to frame, whereas the sync network
 * keeps none.
 */
#include "rade_nnet.h"

#include <algorithm>
#include <cstring>

namespace {

// The table has no length; an entry with a null name ends it. With duplicate names the first one
// wins.
const WeightArray* find_entry(const WeightArray* table, const std::string& name)
{
    for (; table->name != nullptr; ++table)
        if (name == table->name)
            return table;
    return nullptr;
}

// Returns 1 so that callers can report and leave in one statement. The reason is dropped when why
// is null, as it is for the init_ functions below.
int fail(std::string* why, std::string text)
{
    if (why != nullptr)
        *why = std::move(text);
    return 1;
}

// Walks a sparse layer's index array inside its own bounds: per 8 outputs a block
// count, then that many positions, each a multiple of 4 with all four inputs in
// range. opus's own check trusts the counts (a negative one walks past the end).
// Returns the number of blocks, or -1.
int count_sparse_blocks(const WeightArray& a, int inputs, int outputs)
{
    if (a.size < 0 || a.size % static_cast<int>(sizeof(int)) != 0 || a.data == nullptr)
        return -1;
    const int* idx = static_cast<const int*>(a.data);
    const int n = a.size / static_cast<int>(sizeof(int));
    // For 8 inputs and 8 outputs the array {2, 0, 4} names 2 blocks, at inputs 0 and 4. The walk
    // ends at 3, the array's length, and returns 2.
    int at = 0;
    int blocks = 0;
    for (int rows = 0; rows < outputs; rows += 8) {
        if (at >= n)
            return -1;
        const int count = idx[at++];
        // Comparing with what is left of the array keeps the inner loop inside it, so that loop
        // needs no bounds test of its own.
        if (count < 0 || count > inputs / 4 || count > n - at)
            return -1;
        for (int b = 0; b < count; ++b) {
            const int pos = idx[at++];
            if (pos < 0 || pos % 4 != 0 || pos + 3 >= inputs)
                return -1;
        }
        blocks += count;
    }
    // Left-over integers mean the index was made for another shape, so they count as failure too.
    return at == n ? blocks : -1;
}

// Returns 0 with the layer ready, or 1 with the reason in why. The opus layer keeps pointers into
// the table's data rather than copies, so the weights must outlive the model.
int bind_layer(LinearLayer* layer, const WeightArray* table, const rade_layer_spec& spec, std::string* why)
{
    if (table == nullptr)
        return fail(why, "no weight table");
    int blocks = -1;
    for (const rade_array_spec& want : rade_layer_arrays(spec)) {
        const WeightArray* a = find_entry(table, want.name);
        if (a == nullptr)
            return fail(why, "weight array " + want.name + " missing");
        if (a->type != want.type)
            return fail(why, "weight array " + want.name + " has type " + std::to_string(a->type) + ", expected " +
                                 std::to_string(want.type));
        if (a->data == nullptr)
            return fail(why, "weight array " + want.name + " has no data");
        int size = want.size;
        // A sparse layer's 8-bit weights are sized by its index (checked below).
        if (spec.kind == rade_layer_kind::int8_sparse && want.type == RADE_WEIGHT_INT8)
            size = a->size;
        if (want.type == RADE_WEIGHT_INT) {
            blocks = count_sparse_blocks(*a, spec.inputs, spec.outputs);
            if (blocks < 0)
                return fail(why, "weight array " + want.name + " is not a block index for " +
                                     std::to_string(spec.inputs) + " x " + std::to_string(spec.outputs));
            // The walk has already proved the length right, so the general size test below is made
            // to pass.
            size = a->size;
        }
        if (a->size != size)
            return fail(why, "weight array " + want.name + " has " + std::to_string(a->size) + " bytes, expected " +
                                 std::to_string(size));
    }
    // A block covers 8 outputs by 4 inputs, hence 32 bytes; 2 blocks need 64. The test waits until
    // after the loop so that it does not depend on whether the weights or the index are listed
    // first.
    if (spec.kind == rade_layer_kind::int8_sparse) {
        // The 8-bit weights hold 32 values per block the index names.
        const std::string name = spec.name + "_weights_int8";
        const WeightArray* a = find_entry(table, name);
        if (a->size != 32 * blocks)
            return fail(why, "weight array " + name + " has " + std::to_string(a->size) + " bytes, expected " +
                                 std::to_string(32 * blocks) + " for its index");
    }
    // Named strings, so that the c_str() pointers stay valid throughout the linear_init call.
    const std::string bias = spec.name + "_bias";
    const std::string subias = spec.name + "_subias";
    const std::string scale = spec.name + "_scale";
    const std::string int8 = spec.name + "_weights_int8";
    const std::string flt = spec.name + "_weights_float";
    const std::string idx = spec.name + "_weights_idx";
    int rc = 1;
    switch (spec.kind) {
    case rade_layer_kind::float_dense:
        rc = linear_init(layer, table, bias.c_str(), nullptr, nullptr, flt.c_str(), nullptr, nullptr, nullptr,
                         spec.inputs, spec.outputs);
        break;
    case rade_layer_kind::int8_dense:
    case rade_layer_kind::int8_sparse: {
        // An 8-bit layer may also carry float weights (opus then uses those); a
        // table rarely does, but when it does they must be floats.
        const WeightArray* f = find_entry(table, flt);
        if (f != nullptr && f->type != RADE_WEIGHT_FLOAT)
            return fail(why, "weight array " + flt + " has type " + std::to_string(f->type) + ", expected 0");
        // Only a sparse layer passes an index name; with a null there opus treats the weights as
        // dense.
        rc = linear_init(layer, table, bias.c_str(), subias.c_str(), int8.c_str(), flt.c_str(),
                         spec.kind == rade_layer_kind::int8_sparse ? idx.c_str() : nullptr, nullptr, scale.c_str(),
                         spec.inputs, spec.outputs);
        break;
    }
    }
    if (rc != 0)
        return fail(why, "layer " + spec.name + " refused by linear_init");
    return 0;
}

// Binds the layers of a network in the order of its weight record.
int bind_all(LinearLayer* const* slots, const WeightArray* table, rade_network net, int io_width, std::string* why)
{
    const auto layers = rade_network_layers(net, io_width);
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (bind_layer(slots[i], table, layers[i], why) != 0)
            return 1;
    return 0;
}

// opus 1.5.2 stages a convolution's input in a stack buffer of this many floats;
// the V2 decoder's last convolution (1792 inputs) does not fit it.
constexpr int kOpusConvInputs = 1536;
// The last V2 decoder convolution reads the 928-float work vector less its own 32 outputs, which
// is 896 per frame, and it sees two frames.
constexpr int kMaxConvInputs = 2 * 896;

// A kernel of two frames: the layer sees [older frame, current frame], where the
// older one is the previous input (dilation 1) or the one before it (dilation 2).
// mem holds dilation frames of input_size.
void conv_step(const LinearLayer* layer, float* out, float* mem, const float* in, int input_size, int dilation,
               int arch)
{
    if (layer->nb_inputs <= kOpusConvInputs) {
        if (dilation == 1)
            compute_generic_conv1d(layer, out, mem, in, input_size, ACTIVATION_TANH, arch);
        else
            compute_generic_conv1d_dilation(layer, out, mem, in, input_size, dilation, ACTIVATION_TANH, arch);
        return;
    }
    // The same arithmetic in a buffer of our own.
    float tmp[kMaxConvInputs];
    // The oldest frame is at the start of mem, so it fills the first half of the layer's input.
    std::memcpy(tmp, mem, sizeof(float) * static_cast<std::size_t>(input_size));
    std::memcpy(tmp + input_size, in, sizeof(float) * static_cast<std::size_t>(input_size));
    compute_generic_dense(layer, out, tmp, ACTIVATION_TANH, arch);
    // With dilation 2 the newer frame moves to the front and the current one takes its place. With
    // dilation 1 the move covers zero bytes and the copy simply replaces the single frame. Both
    // must come after the layer has run, since it needs the old contents.
    std::memmove(mem, mem + input_size, sizeof(float) * static_cast<std::size_t>(input_size * (dilation - 1)));
    std::memcpy(mem + input_size * (dilation - 1), in, sizeof(float) * static_cast<std::size_t>(input_size));
}

template <int Units, int ConvOut>
struct tstack
{
    // For the encoder this is 64 + 5 * (64 + 96) = 864 floats.
    static constexpr int work = Units + RADE_NNET_STAGES * (Units + ConvOut);
};

// Work vector: dense1, then per stage the GRU state (decoders: its GLU) and the
// convolution output, each stage reading the work vector from its start.
template <int Units, int ConvOut, bool Decoder, class State>
void run_stack(State* st, const rade_nnet_stage* stages, float* work, int arch, bool dilate)
{
    float* mems[RADE_NNET_STAGES] = {st->conv1_mem, st->conv2_mem, st->conv3_mem, st->conv4_mem, st->conv5_mem};
    // The first frame after a clear starts from silent convolution memories. The GRU states are
    // not touched here, so they rely on the rade_init_ call.
    if (st->in_use == 0) {
        std::memset(st->conv1_mem, 0, sizeof st->conv1_mem);
        std::memset(st->conv2_mem, 0, sizeof st->conv2_mem);
        std::memset(st->conv3_mem, 0, sizeof st->conv3_mem);
        std::memset(st->conv4_mem, 0, sizeof st->conv4_mem);
        std::memset(st->conv5_mem, 0, sizeof st->conv5_mem);
        st->in_use = 1;
    }
    // n is both the length filled so far and the place for the next output. In the encoder the
    // first GRU reads 64 values, the first convolution 128 and the second GRU 224. The layer sizes
    // in the weight table have to agree with this growth.
    int n = Units;
    for (int k = 0; k < RADE_NNET_STAGES; ++k) {
        const rade_nnet_stage& s = stages[k];
        // Updates the state in place; what is appended below is the new state, not the old one.
        compute_generic_gru(&s.gru_input, &s.gru_recurrent, st->gru_state[k], work, arch);
        if constexpr (Decoder)
            compute_glu(&s.glu, work + n, st->gru_state[k], arch);
        else
            std::memcpy(work + n, st->gru_state[k], sizeof(float) * Units);
        n += Units;
        // The first stage looks back one frame even in the encoder. Later encoder stages look back
        // two, so their memories must hold two frames.
        const int dilation = (dilate && k > 0) ? 2 : 1;
        conv_step(&s.conv, work + n, mems[k], work, n, dilation, arch);
        n += ConvOut;
    }
}

template <class State>
void clear(State* st)
{
    // Clearing also zeroes in_use, which makes run_stack treat the next frame as the first.
    std::memset(st, 0, sizeof *st);
}

}  // namespace

// The width is checked before the model is touched, so a refused width leaves an earlier binding
// intact. A failure after the memset leaves the model partly bound, and it must not be run.
int rade_bind_encoder(rade_enc_model* m, const WeightArray* arrays, rade_network net, int input_dim,
                      std::string* why)
{
    if (!rade_network_is_encoder(net) || input_dim <= 0 || input_dim > RADE_FEATURE_WIDTH)
        return fail(why, "encoder input width " + std::to_string(input_dim) + " out of range");
    // Record order: the two dense layers, then the GRU pairs, then the convolutions.
    LinearLayer* slots[] = {&m->dense1,
                            &m->zdense,
                            &m->stage[0].gru_input, &m->stage[0].gru_recurrent,
                            &m->stage[1].gru_input, &m->stage[1].gru_recurrent,
                            &m->stage[2].gru_input, &m->stage[2].gru_recurrent,
                            &m->stage[3].gru_input, &m->stage[3].gru_recurrent,
                            &m->stage[4].gru_input, &m->stage[4].gru_recurrent,
                            &m->stage[0].conv, &m->stage[1].conv, &m->stage[2].conv, &m->stage[3].conv,
                            &m->stage[4].conv};
    std::memset(m, 0, sizeof *m);
    return bind_all(slots, arrays, net, input_dim, why);
}

int rade_bind_decoder(rade_dec_model* m, const WeightArray* arrays, rade_network net, int output_dim,
                      std::string* why)
{
    if ((net != rade_network::dec && net != rade_network::dec_v2) || output_dim <= 0 ||
        output_dim > RADE_FEATURE_WIDTH)
        return fail(why, "decoder output width " + std::to_string(output_dim) + " out of range");
    // Here the gates and the output layer come before the GRU pairs, unlike the encoder's order.
    LinearLayer* slots[] = {&m->dense1,
                            &m->stage[0].glu, &m->stage[1].glu, &m->stage[2].glu, &m->stage[3].glu,
                            &m->stage[4].glu,
                            &m->output,
                            &m->stage[0].gru_input, &m->stage[0].gru_recurrent,
                            &m->stage[1].gru_input, &m->stage[1].gru_recurrent,
                            &m->stage[2].gru_input, &m->stage[2].gru_recurrent,
                            &m->stage[3].gru_input, &m->stage[3].gru_recurrent,
                            &m->stage[4].gru_input, &m->stage[4].gru_recurrent,
                            &m->stage[0].conv, &m->stage[1].conv, &m->stage[2].conv, &m->stage[3].conv,
                            &m->stage[4].conv};
    std::memset(m, 0, sizeof *m);
    return bind_all(slots, arrays, net, output_dim, why);
}

int rade_bind_sync(rade_sync_model* m, const WeightArray* arrays, std::string* why)
{
    LinearLayer* slots[] = {&m->dense1, &m->dense2, &m->dense3};
    std::memset(m, 0, sizeof *m);
    // The sync layers have no caller-chosen width, so 0 is passed for it.
    return bind_all(slots, arrays, rade_network::sync, 0, why);
}

// The init_ functions fix the network and pass no place for a reason; they return 0 on success and
// 1 on failure.
int init_radeenc(rade_enc_model* model, const WeightArray* arrays, int input_dim)
{
    return rade_bind_encoder(model, arrays, rade_network::enc, input_dim, nullptr);
}

int init_radedec(rade_dec_model* model, const WeightArray* arrays, int output_dim)
{
    return rade_bind_decoder(model, arrays, rade_network::dec, output_dim, nullptr);
}

int init_radeencv2(rade_enc_model* model, const WeightArray* arrays)
{
    return rade_bind_encoder(model, arrays, rade_network::enc_v2, RADE_FEATURE_WIDTH, nullptr);
}

int init_radedecv2(rade_dec_model* model, const WeightArray* arrays)
{
    return rade_bind_decoder(model, arrays, rade_network::dec_v2, RADE_FEATURE_WIDTH, nullptr);
}

int init_radesync(rade_sync_model* model, const WeightArray* arrays)
{
    return rade_bind_sync(model, arrays, nullptr);
}

void rade_init_encoder(rade_enc_state* st) { clear(st); }
void rade_init_decoder(rade_dec_state* st) { clear(st); }
void rade_init_encoder_v2(rade_enc_state* st) { clear(st); }
void rade_init_decoder_v2(rade_dec_v2_state* st) { clear(st); }

// Runs one frame: dense layer, five dilated stages, then a projection of the whole work vector to
// z. Bottleneck 1 keeps z within -1..1 through tanh; other values leave it unbounded.
void rade_core_encoder(rade_enc_state* st, const rade_enc_model* m, float* z, const float* features, int arch,
                       int bottleneck)
{
    constexpr int work_len = tstack<RADE_ENC_GRU, 96>::work;
    // Ties the buffer to the layer sizes: a change of GRU width stops the build until the figure
    // is reconsidered.
    static_assert(work_len == 864);
    float work[work_len];
    compute_generic_dense(&m->dense1, work, features, ACTIVATION_TANH, arch);
    run_stack<RADE_ENC_GRU, 96, false>(st, m->stage, work, arch, true);
    compute_generic_dense(&m->zdense, z, work, bottleneck == 1 ? ACTIVATION_TANH : ACTIVATION_LINEAR, arch);
}

void rade_core_encoder_v2(rade_enc_state* st, const rade_enc_model* m, float* z, const float* features, int arch)
{
    // Bottleneck 0 selects the linear output.
    rade_core_encoder(st, m, z, features, arch, 0);
}

// Mirrors the encoder with gated GRU outputs and no dilation, so each convolution looks back
// exactly one frame. The work vector is 96 + 5 * (96 + 32) = 736 floats.
void rade_core_decoder(rade_dec_state* st, const rade_dec_model* m, float* features, const float* z, int arch)
{
    constexpr int work_len = tstack<RADE_DEC_GRU, 32>::work;
    static_assert(work_len == 736);
    float work[work_len];
    compute_generic_dense(&m->dense1, work, z, ACTIVATION_TANH, arch);
    run_stack<RADE_DEC_GRU, 32, true>(st, m->stage, work, arch, false);
    compute_generic_dense(&m->output, features, work, ACTIVATION_LINEAR, arch);
}

// The same path as rade_core_decoder with wider GRUs, 128 + 5 * (128 + 32) = 928. It needs its own
// state type because the state arrays differ in size.
void rade_core_decoder_v2(rade_dec_v2_state* st, const rade_dec_model* m, float* features, const float* z,
                          int arch)
{
    constexpr int work_len = tstack<RADE_DEC_V2_GRU, 32>::work;
    static_assert(work_len == 928);
    float work[work_len];
    compute_generic_dense(&m->dense1, work, z, ACTIVATION_TANH, arch);
    run_stack<RADE_DEC_V2_GRU, 32, true>(st, m->stage, work, arch, false);
    compute_generic_dense(&m->output, features, work, ACTIVATION_LINEAR, arch);
}

// The sigmoid keeps the result between 0 and 1. Nothing is remembered between calls, so the order
// of calls does not matter.
float rade_frame_sync(const rade_sync_model* m, const float* z, int arch)
{
    // Both hidden layers write 64 values, so a wider sync network needs larger buffers here.
    float h1[64];
    float h2[64];
    float p = 0.f;
    compute_generic_dense(&m->dense1, h1, z, ACTIVATION_RELU, arch);
    compute_generic_dense(&m->dense2, h2, h1, ACTIVATION_RELU, arch);
    compute_generic_dense(&m->dense3, &p, h2, ACTIVATION_SIGMOID, arch);
    return p;
}
