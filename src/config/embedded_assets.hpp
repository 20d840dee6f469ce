// The front end compiled into the executable: every file of the front end's
// production build as one Brotli stream, keyed by its exact request path, and
// the script hashes its HTML pages are served with. The build generates the
// data (tools/embed_assets.cpp); this side looks entries up and decompresses
// one on each request, caching nothing.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "config/assets.hpp"
#include "error.hpp"

namespace zl::config {

struct EmbeddedFile {
  std::string_view path;     // "/index.html"
  std::string_view brotli;   // the file's bytes as one Brotli stream
  size_t original_size = 0;  // the file's own size
};

struct EmbeddedPage {
  std::string_view path;  // an HTML page's key
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" of its inline scripts
};

struct EmbeddedFrontEnd {
  std::span<const EmbeddedFile> files;  // sorted by path, byte order
  std::span<const std::string_view> global_script_hashes;
  std::span<const EmbeddedPage> pages;  // sorted by path
  // False when the front end had not been built: the table then holds the small fallback page.
  bool from_front_end_build = false;
  // The folder the files were taken from when the executable was built.
  std::string_view source_dir;
};

// The generated data of this executable.
const EmbeddedFrontEnd& embedded_front_end();

// The entry whose key equals `path` exactly, or nullptr.
const EmbeddedFile* find_embedded_file(const EmbeddedFrontEnd& front_end, std::string_view path);

// The file's bytes; an error when the stream does not decompress to exactly its size.
Result<std::string> decompress_embedded_file(const EmbeddedFile& file);

// The asset scheme's view of the data: exact-path lookups, decompressed anew
// each time, with the content type of the key's extension. The table refers
// to `front_end`, which must outlive it (the generated data lives forever).
AssetTable embedded_asset_table(const EmbeddedFrontEnd& front_end);

}  // namespace zl::config
