/*
 * Checks the compiled weight tables and the functions that bind them to layer descriptors; no
 * network is run here. The good path compares the tables with the expected layout, binds them and
 * looks at where the descriptors point. The failure path builds a table in memory, damages an
 * entry, calls refresh() so the WeightArray view shows the change, and then expects a nonzero
 * return and the array's name in the message. A binder returns 0 when it accepts a table.
 */
#include "NnetTestTables.h"
#include "rade_weights.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace RadeTest;

namespace {

// The switch has no default, so nullptr is reached just for a value outside the enumerators.
const WeightArray* CompiledTable(rade_network net)
{
    switch (net) {
    case rade_network::enc: return radeenc_arrays;
    case rade_network::dec: return radedec_arrays;
    case rade_network::enc_v2: return radeencv2_arrays;
    case rade_network::dec_v2: return radedecv2_arrays;
    case rade_network::sync: return radesync_arrays;
    }
    return nullptr;
}

// Gives only the verdict: the model is a local, so its descriptors are gone on return and a test
// that needs them must call an init function itself. V1 and V2 share a model type, and net tells
// the binder which layout to expect. The final -1 makes an unknown network count as a failed
// binding.
int Bind(rade_network net, const WeightArray* table, std::string* why)
{
    switch (net) {
    case rade_network::enc:
    case rade_network::enc_v2: {
        rade_enc_model m;
        return rade_bind_encoder(&m, table, net, RADE_FEATURE_WIDTH, why);
    }
    case rade_network::dec:
    case rade_network::dec_v2: {
        rade_dec_model m;
        return rade_bind_decoder(&m, table, net, RADE_FEATURE_WIDTH, why);
    }
    case rade_network::sync: {
        rade_sync_model m;
        return rade_bind_sync(&m, table, why);
    }
    }
    return -1;
}

constexpr rade_network kNets[] = {rade_network::enc, rade_network::dec, rade_network::enc_v2, rade_network::dec_v2,
                                  rade_network::sync};

}  // namespace

// The compiled tables hold exactly the entries of the layout, in order, with the
// sizes opus's formats give, and end with the NULL-named entry.
TEST(RadeWeightTables, CompiledTablesHoldEveryArrayInLayerOrder)
{
    // The sync count is three dense layers with weights and a bias each, 3 * 2 = 6.
    const std::pair<rade_network, int> counts[] = {{rade_network::enc, 69}, {rade_network::dec, 89},
                                                   {rade_network::enc_v2, 69}, {rade_network::dec_v2, 89},
                                                   {rade_network::sync, 6}};
    for (auto [net, count] : counts) {
        SCOPED_TRACE(rade_network_table_name(net));
        const WeightArray* t = CompiledTable(net);
        const auto want = rade_network_arrays(net);
        // Must stop the test on a mismatch, because the loop below indexes want up to count.
        ASSERT_EQ(int(want.size()), count);
        for (int i = 0; i < count; ++i) {
            ASSERT_NE(t[i].name, nullptr) << i;
            EXPECT_EQ(t[i].name, want[std::size_t(i)].name);
            EXPECT_EQ(t[i].type, want[std::size_t(i)].type) << t[i].name;
            EXPECT_EQ(t[i].size, want[std::size_t(i)].size) << t[i].name;
            EXPECT_NE(t[i].data, nullptr);
        }
        // The search by name further down runs until this NULL name, so without it that loop would
        // leave the array.
        EXPECT_EQ(t[count].name, nullptr);
        std::string why;
        EXPECT_EQ(Bind(net, t, &why), 0) << why;
    }
    // Sizes worked by hand from the layer shapes.
    const std::pair<const char*, int> sizes[] = {
        {"enc_dense1_weights_float", 84 * 64 * 4},
        {"enc_zdense_weights_float", 864 * 80 * 4},
        {"enc_gru5_input_weights_idx", 24 * (1 + 704 / 4) * 4},
        {"enc_gru5_input_weights_int8", 704 * 192},
        {"enc_conv5_weights_int8", 1536 * 96},
        {"enc_v2_zdense_bias", 56 * 4},
        {"dec_glu3_scale", 96 * 4},
        {"dec_output_weights_float", 736 * 84 * 4},
        {"dec_v2_gru5_input_weights_int8", 768 * 384},
        {"dec_v2_conv5_weights_int8", 1792 * 32},
        {"sync_dense3_weights_float", 64 * 4},
    };
    // Example for the idx entry: gru5_input has 3 * 64 = 192 outputs in 24 groups of 8. A group
    // stores one count and up to 704 / 4 = 176 input positions, 4 bytes each, so 24 * 177 * 4 =
    // 16992 bytes. The int8 weights take one byte each, the float arrays four.
    for (auto [name, size] : sizes) {
        bool found = false;
        for (rade_network net : kNets)
            for (const WeightArray* a = CompiledTable(net); a->name != nullptr; ++a)
                if (std::strcmp(a->name, name) == 0) {
                    EXPECT_EQ(a->size, size) << name;
                    found = true;
                }
        // Without this a misspelled name would match nothing and pass unnoticed.
        EXPECT_TRUE(found) << name;
    }
}

// The layer descriptors point into the table's own arrays: no copies.
TEST(RadeWeightTables, BindingPointsIntoTheTable)
{
    rade_enc_model enc;
    ASSERT_EQ(init_radeenc(&enc, radeenc_arrays, RADE_FEATURE_WIDTH), 0);
    // Entries 0 and 1 are dense1's weights and bias, which relies on the layer order checked
    // above.
    EXPECT_EQ(static_cast<const void*>(enc.dense1.float_weights), radeenc_arrays[0].data);
    EXPECT_EQ(static_cast<const void*>(enc.dense1.bias), radeenc_arrays[1].data);
    // Two frames of 768 work vector elements, since the kernel is 2: 2 * 768 = 1536.
    EXPECT_EQ(enc.stage[4].conv.nb_inputs, 1536);
    rade_dec_model dec;
    ASSERT_EQ(init_radedecv2(&dec, radedecv2_arrays), 0);
    // The output layer reads the whole work vector: conv5's slice starts at 896 and adds 32.
    EXPECT_EQ(dec.output.nb_inputs, 928);
    rade_sync_model sync;
    EXPECT_EQ(init_radesync(&sync, radesync_arrays), 0);
    rade_enc_model enc2;
    EXPECT_EQ(init_radeencv2(&enc2, radeencv2_arrays), 0);
    EXPECT_EQ(enc2.zdense.nb_outputs, 56);
    // Binds V1 into the model that already holds V2, so a used descriptor set has to be accepted.
    EXPECT_EQ(init_radedec(&dec, radedec_arrays, RADE_FEATURE_WIDTH), 0);
}

// One array changed in a table that otherwise binds: the binding fails and says
// which array and why.
TEST(RadeWeightTables, BadArraysAreRefusedByName)
{
    enum class tfault { wrong_size, missing, wrong_type };
    struct tcase
    {
        // says is matched as a substring, so a case may quote just the telling part of the
        // message.
        rade_network net;
        const char* array;
        tfault fault;
        const char* says;
    };
    // The expected sizes follow from the shapes: 84 * 64 * 4 = 21504, less the 4 bytes cut off
    // gives 21500; 864 * 56 * 4 = 193536; 1792 * 32 = 57344. A shortened index no longer parses as
    // whole groups, while shortened sparse weights disagree with the count their index implies,
    // hence the two different messages for gru4_input.
    const tcase cases[] = {
        {rade_network::enc, "enc_dense1_weights_float", tfault::wrong_size, "has 21500 bytes, expected 21504"},
        {rade_network::enc, "enc_conv3_scale", tfault::missing, "missing"},
        {rade_network::enc, "enc_gru2_input_weights_idx", tfault::wrong_type, "has type 0, expected 1"},
        {rade_network::dec, "dec_glu5_bias", tfault::wrong_size, "expected 384"},
        {rade_network::dec, "dec_output_bias", tfault::missing, "missing"},
        {rade_network::dec, "dec_gru1_recurrent_weights_int8", tfault::wrong_type, "expected 3"},
        {rade_network::enc_v2, "enc_v2_zdense_weights_float", tfault::wrong_size, "expected 193536"},
        {rade_network::dec_v2, "dec_v2_conv5_weights_int8", tfault::wrong_size, "expected 57344"},
        {rade_network::dec_v2, "dec_v2_gru4_input_weights_int8", tfault::wrong_size, "for its index"},
        {rade_network::dec_v2, "dec_v2_gru4_input_weights_idx", tfault::wrong_size, "not a block index"},
        {rade_network::sync, "sync_dense2_bias", tfault::missing, "missing"},
        {rade_network::sync, "sync_dense3_weights_float", tfault::wrong_type, "expected 0"},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.array);
        TTable table(rade_standin_make(c.net, rade_standin_set::pseudo_random));
        std::string why;
        // The untouched table must bind first, so that the later refusal can be put down to the
        // one change.
        ASSERT_EQ(Bind(c.net, table.get(), &why), 0) << why;
        auto* a = table.t.find(c.array);
        ASSERT_NE(a, nullptr);
        switch (c.fault) {
        case tfault::wrong_size: a->bytes.resize(a->bytes.size() - 4); break;
        // Renaming keeps the number of entries, so the lookup by name is what fails.
        case tfault::missing: a->name = "not_" + a->name; break;
        // The new type differs from the old one in every case: float becomes int, anything else
        // becomes float.
        case tfault::wrong_type: a->type = a->type == RADE_WEIGHT_FLOAT ? RADE_WEIGHT_INT : RADE_WEIGHT_FLOAT; break;
        }
        table.refresh();
        EXPECT_NE(Bind(c.net, table.get(), &why), 0);
        EXPECT_NE(why.find(c.array), std::string::npos) << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

// A block index that opus's own check would follow out of its array (a negative
// count), or that names inputs past the layer's width, is refused before opus
// reads it; a table whose 8-bit layer also names float weights of the wrong type too.
TEST(RadeWeightTables, HostileIndexAndStrayFloatWeightsAreRefused)
{
    struct tcase
    {
        // at counts 32-bit entries of the index, not bytes: entry 0 is the first group's count,
        // entry 1 its first input position.
        int at;
        int value;
    };
    // With 64 inputs the index has 24 * (1 + 16) = 408 entries, so a count of 1000 runs off its
    // end. Position 2 is within the width but not a multiple of 4; 61 is also misaligned, and its
    // block of four would reach input 64, one past the last; 640 is aligned but far outside.
    const tcase cases[] = {{0, -1000}, {0, 1000}, {1, 2}, {1, 64 - 3}, {1, 640}};
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.value);
        TTable table(rade_standin_zero(rade_network::enc));
        auto* idx = table.t.find("enc_gru1_input_weights_idx");  // 64 inputs, 192 outputs
        std::memcpy(idx->bytes.data() + c.at * 4, &c.value, 4);
        table.refresh();
        std::string why;
        EXPECT_NE(Bind(rade_network::enc, table.get(), &why), 0);
        EXPECT_NE(why.find("enc_gru1_input_weights_idx"), std::string::npos) << why;
    }
    TTable table(rade_standin_zero(rade_network::dec));
    // The byte count is right for 96 * 96 floats, which leaves the type as the fault to report.
    table.t.arrays.push_back({"dec_glu1_weights_float", RADE_WEIGHT_INT8, std::vector<unsigned char>(96 * 96 * 4)});
    table.refresh();
    std::string why;
    EXPECT_NE(Bind(rade_network::dec, table.get(), &why), 0);
    EXPECT_NE(why.find("dec_glu1_weights_float"), std::string::npos) << why;
}

TEST(RadeWeightTables, NoTableOrBadWidthsFail)
{
    rade_enc_model enc;
    rade_dec_model dec;
    EXPECT_NE(init_radeenc(&enc, nullptr, RADE_FEATURE_WIDTH), 0);
    EXPECT_NE(init_radeenc(&enc, radeenc_arrays, 0), 0);
    EXPECT_NE(init_radeenc(&enc, radeenc_arrays, 80), 0);  // the tables are made for 84 inputs
    EXPECT_NE(init_radedec(&dec, radedec_arrays, 85), 0);
    // Array names carry the network's prefix, so a table of another network, or of the other
    // version as in the next line, lacks the names looked for.
    EXPECT_NE(init_radeenc(&enc, radedec_arrays, RADE_FEATURE_WIDTH), 0);
    EXPECT_NE(init_radedecv2(&dec, radedec_arrays), 0);
}
