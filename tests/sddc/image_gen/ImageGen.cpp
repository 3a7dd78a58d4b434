// Writes the synthetic FX3 images of SddcImage.h into a folder: <variant>.img.
#include "../SddcImage.h"

#include <cstdio>
#include <string>

// Writes each image variant into an existing folder, replacing older files, and stops with 1 at
// the first failure.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (const char* variant : {"good", "badsig", "badtype", "truncated", "lying", "noend"})
    {
        const auto bytes = SddcTest::make_image(variant);
        const std::string path = std::string(argv[1]) + "/" + variant + ".img";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // The result of fclose counts too, because buffered bytes may reach the disk only then and
        // fail there.
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
