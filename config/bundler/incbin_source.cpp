/*
 * Emits C++ source whose top-level asm block puts a file's bytes, plus one trailing zero byte, in
 * a read-only section named after the symbol, and declares that symbol for C++ code. incbin_source
 * builds the text and write_file stores it on disk.
 */
#include "config/bundler/incbin_source.h"

#include <fstream>

namespace nesk::config {
namespace {

// The path is quoted twice: once for the assembler, once for the C++ string literal around it.
std::string escaped(std::string_view text) {
  // Puts a backslash before each backslash and double quote and copies every other character as it
  // is.
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string incbin_source(std::string_view symbol, const std::filesystem::path& file) {
  const std::string name(symbol);
  // Example: the path a"b escapes to a\"b, is wrapped as "a\"b", and escapes again to \"a\\\"b\",
  // which the C++ literal turns back into the assembler's "a\"b".
  const std::string quoted_path = escaped("\"" + escaped(file.string()) + "\"");
  return "__asm__(\n"
         "    \".pushsection .rodata." + name + ",\\\"a\\\",@progbits\\n\"\n"
         "    \".balign 16\\n\"\n"
         "    \".globl " + name + "\\n\"\n"
         "    \".hidden " + name + "\\n\"\n"
         "    \".type " + name + ", @object\\n\"\n"
         "    \"" + name + ":\\n\"\n"
         "    \".incbin " + quoted_path + "\\n\"\n"
         "    \".byte 0\\n\"\n"
         "    \".popsection\\n\");\n"
         "extern \"C\" __attribute__((visibility(\"hidden\"))) const std::uint8_t " + name + "[];\n";
}

// Any existing file is truncated; a failed open or write shows only in the stream state checked
// after close.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return make_error("cannot write " + path.string());
  return {};
}

}  // namespace nesk::config
