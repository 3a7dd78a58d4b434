#pragma once

// Weight tables built at run time for the network tests: the stand-in filler's
// arrays behind a WeightArray list that the binding reads like a compiled table.

#include "rade_nnet.h"
#include "rade_standin.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace RadeTest {

struct TTable
{
    rade_standin_table t;
    std::vector<WeightArray> entries;

    explicit TTable(rade_standin_table table)
        : t(std::move(table))
    {
        refresh();
    }
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    // After changing t: the list again (pointers into t's arrays).
    void refresh()
    {
        entries.clear();
        for (const auto& a : t.arrays)
            entries.push_back({a.name.c_str(), a.type, static_cast<int>(a.bytes.size()), a.bytes.data()});
        entries.push_back({nullptr, 0, 0, nullptr});
    }
    const WeightArray* get() const { return entries.data(); }

    rade_layer_spec layer(const std::string& name) const
    {
        for (const auto& l : rade_network_layers(t.net))
            if (l.name == name)
                return l;
        throw std::logic_error("no layer " + name);
    }
};

inline bool IsV2(rade_network net)
{
    return net == rade_network::enc_v2 || net == rade_network::dec_v2;
}

}  // namespace RadeTest
