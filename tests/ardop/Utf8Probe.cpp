// Reads byte strings as hexadecimal lines on standard input and writes, per line, the
// offset at which the TNC's UTF-8 check finds the first ill-formed sequence, or -1.
#include "ardop_stationid.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main()
{
    std::ios::sync_with_stdio(false);
    std::string line;
    std::vector<uint8_t> bytes;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    while (std::getline(std::cin, line)) {
        bytes.clear();
        for (std::size_t i = 0; i + 1 < line.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(nibble(line[i]) * 16 + nibble(line[i + 1])));
        const uint8_t* bad = Ardop::utf8_check(bytes.data(), bytes.size());
        std::cout << (bad == nullptr ? -1L : static_cast<long>(bad - bytes.data())) << '\n';
    }
    return 0;
}
