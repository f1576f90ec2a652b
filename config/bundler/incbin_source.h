#pragma once
// Generated C++ that carries a binary file in the executable's read-only data through the
// assembler's .incbin, so megabytes of data cost no compile time.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace nesk::config {

// Defines `extern "C" const std::uint8_t <symbol>[]` holding the file's bytes followed by one zero
// byte (so an empty file still defines the symbol). The file is read when the source is compiled.
std::string incbin_source(std::string_view symbol, const std::filesystem::path& file);

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace nesk::config
