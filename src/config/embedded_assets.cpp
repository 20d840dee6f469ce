/*
 * Looks files up by binary search in sorted tables and decompresses the match on each request. The
 * asset table's functions read the files and pages through a reference to the front end, while the
 * global hashes are copied once when the table is made.
 */
#include "config/embedded_assets.hpp"

#include <algorithm>

#include <brotli/decode.h>
#include <fmt/format.h>

namespace zl::config {

const EmbeddedFile* find_embedded_file(const EmbeddedFrontEnd& front_end, std::string_view path) {
  const auto it = std::lower_bound(front_end.files.begin(), front_end.files.end(), path,
                                   [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // The search yields the first entry not below `path`, so a miss lands on the end or on a later
  // key; both must be ruled out. Entries out of order could be missed.
  if (it == front_end.files.end() || it->path != path) return nullptr;
  return &*it;
}

Result<std::string> decompress_embedded_file(const EmbeddedFile& file) {
  std::string out(file.original_size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. A shorter stream still
  // decodes successfully, so the size is compared as well.
  size_t decoded = out.size();
  // One call into a buffer of the known size: a stream that would yield more,
  // less or garbage fails instead of growing the buffer.
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(file.brotli.size(), reinterpret_cast<const uint8_t*>(file.brotli.data()), &decoded,
                              reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.original_size) {
    return LauncherError::message(fmt::format("The embedded file {} is damaged and cannot be shown.", file.path));
  }
  return out;
}

AssetTable embedded_asset_table(const EmbeddedFrontEnd& front_end) {
  AssetTable table;
  table.get = [&front_end](std::string_view path) -> Result<std::optional<Asset>> {
    const EmbeddedFile* file = find_embedded_file(front_end, path);
    // A path without an entry is a success holding nothing, which lets a layered table try its
    // base; a damaged stream is an error and stops there.
    if (!file) return std::optional<Asset>();
    ZL_TRY(std::string bytes, decompress_embedded_file(*file));
    return std::optional<Asset>(Asset{std::move(bytes), std::string(content_type_for(path))});
  };
  table.global_script_hashes.assign(front_end.global_script_hashes.begin(), front_end.global_script_hashes.end());
  table.page_script_hashes = [&front_end](std::string_view path) {
    std::vector<std::string> hashes;
    const auto it = std::lower_bound(front_end.pages.begin(), front_end.pages.end(), path,
                                     [](const EmbeddedPage& p, std::string_view k) { return p.path < k; });
    // A page without an entry gets an empty list, not an error.
    if (it != front_end.pages.end() && it->path == path) hashes.assign(it->script_hashes.begin(), it->script_hashes.end());
    return hashes;
  };
  return table;
}

}  // namespace zl::config
