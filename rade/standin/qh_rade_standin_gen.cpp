// Writes the RADE stand-in weight tables (pass-through set) as C++ source, and
// beside it the FNV-1a 64 checksum of that source, so two builds can be compared.
//   qh_rade_standin_gen <tables.cpp> <tables.fnv1a64>

#include "rade_standin.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qh_rade_standin_gen <tables.cpp> <tables.fnv1a64>\n");
        return 2;
    }
    std::vector<rade_standin_table> tables;
    for (rade_network net : {rade_network::enc, rade_network::dec, rade_network::enc_v2, rade_network::dec_v2,
                             rade_network::sync})
        tables.push_back(rade_standin_make(net, rade_standin_set::pass_through));
    const std::string source = rade_standin_source(tables);
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(rade_fnv1a64(source)));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << source;
    std::ofstream sumf(argv[2], std::ios::binary | std::ios::trunc);
    sumf << sum << '\n';
    out.close();
    sumf.close();
    if (!out || !sumf) {
        std::fprintf(stderr, "qh_rade_standin_gen: could not write %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
