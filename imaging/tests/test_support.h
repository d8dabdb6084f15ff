#pragma once
// Helpers for tests that check our output with independent programs
// (qpdf, mutool, ImageMagick): files as bytes, and a program's standard
// output as bytes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pressmark/testsupport/run_program.h"
#include "pressmark/testsupport/temp_folder.h"

namespace pressmark::testing {

using Bytes = std::vector<std::uint8_t>;

// Runs the program with its arguments; returns its standard output, and in
// `ok` whether it exited with status 0.
inline Bytes RunCapture(const std::vector<std::string>& argv, bool* ok = nullptr) {
    const ProgramRun run = RunProgram(argv, Stderr::Discard);
    if (ok) *ok = run.succeeded();
    return Bytes(run.output.begin(), run.output.end());
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace pressmark::testing
