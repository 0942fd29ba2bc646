// Writes the window icon as a Windows .ico file, for the Windows resources.
#include <cstdio>
#include <fstream>
#include <vector>

#include "ico_file.h"
#include "norvu_icon.h"

// Exits with 2 for a wrong argument count, 1 when the file cannot be written and 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
        return 2;
    }
    const std::vector<std::uint8_t> bytes =
        norvu::IcoFile::encode(norvu::NorvuIcon::paletted(), norvu::NorvuIcon::trueColour());
    // Binary mode keeps Windows from turning each 0A byte into 0D 0A.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a late write error is caught too.
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
