// Runs a fuzz harness without libFuzzer: LLVMFuzzerTestOneInput once for each
// file named on the command line and each file of each directory named
// there, in name order, so that every seed (and every fixed crash kept as a
// seed) is replayed by an ordinary test. A harness that fails aborts the
// process; finding no input at all is a failure too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(int argc, char** argv)
{
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = fs::u8path(argv[i]);
        std::error_code error;
        if (fs::is_directory(arg, error)) {
            std::vector<fs::path> found;
            for (const fs::directory_entry& entry : fs::directory_iterator(arg, error))
                if (entry.is_regular_file(error))
                    found.push_back(entry.path());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(arg, error)) {
            files.push_back(arg);
        } else {
            std::fprintf(stderr, "replay: no such file or directory: %s\n", argv[i]);
        }
    }
    return files;
}

bool ReadAll(const fs::path& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<fs::path> files = Inputs(argc, argv);
    if (files.empty()) {
        std::fprintf(stderr, "replay: no input (usage: %s FILE|DIR...)\n", argc > 0 ? argv[0] : "replay");
        return 2;
    }
    for (const fs::path& file : files) {
        std::vector<uint8_t> bytes;
        if (!ReadAll(file, bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.u8string().c_str());
            return 2;
        }
        std::printf("replay: %s (%zu bytes)\n", file.u8string().c_str(), bytes.size());
        std::fflush(stdout);
        // Exactly the input's bytes, as libFuzzer hands them over: a read past
        // the end is caught by the sanitizers.
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replay: %zu inputs passed\n", files.size());
    return 0;
}
