// Build-time tool: turns the front end's production build into a C++ source
// that the launcher carries. Each file becomes one Brotli stream (window 2^22)
// under its exact request path; each HTML page gets the sha256 hashes of its
// inline scripts, the form the security policy admits them by.
//
//   embed_assets --source frontend/dist --fallback src/config/fallback_page
//                --output embedded_front_end.cpp [--depfile embedded_front_end.d]
//
// When the source has no index.html (the front end was not built), the small
// fallback page is embedded instead, so the launcher always builds. The
// output is rewritten only when its text changes, so an unchanged front end
// recompiles nothing. The depfile names every folder and file read, so a
// changed, added or removed file reruns the tool.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace {

constexpr int kBrotliWindowBits = 22;

struct Options {
  fs::path source;
  fs::path fallback;
  fs::path output;
  std::optional<fs::path> depfile;
};

struct File {
  std::string key;  // "/assets/index-abc.js"
  std::string bytes;
  std::string brotli;
  std::vector<std::string> script_hashes;  // HTML pages only
  bool html = false;
};

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "embed_assets: " << why << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  if (!in && !in.eof()) fail("cannot read " + p.string());
  return s.str();
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string base64(const unsigned char* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t n = (data[i] << 16) | ((i + 1 < size ? data[i + 1] : 0) << 8) | (i + 2 < size ? data[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// "'sha256-…'": how a policy's source list names one inline script.
std::string script_hash(std::string_view script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(script.data(), script.size(), digest, &size, EVP_sha256(), nullptr) != 1) fail("sha256 failed");
  return "'sha256-" + base64(digest, size) + "'";
}

// The value of attribute `name` in a start tag's attribute text, if present.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/')) ++i;
    const size_t start = i;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '=' && tag[i] != '/') ++i;
    const std::string attr = lower(tag.substr(start, i - start));
    if (attr.empty()) {
      ++i;
      continue;
    }
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        const size_t end = tag.find(quote, i);
        value = std::string(tag.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        i = end == std::string_view::npos ? tag.size() : end + 1;
      } else {
        const size_t vstart = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        value = std::string(tag.substr(vstart, i - vstart));
      }
    }
    if (attr == name) return value;
  }
  return std::nullopt;
}

// Script types the browser runs (and the policy therefore has to admit).
bool runs_as_script(const std::optional<std::string>& type) {
  if (!type) return true;
  const std::string t = lower(*type);
  return t.empty() || t == "module" || t == "importmap" || t.find("javascript") != std::string::npos ||
         t.find("ecmascript") != std::string::npos;
}

// The hashes of the page's inline scripts, in document order, without repeats.
std::vector<std::string> inline_script_hashes(const std::string& html) {
  const std::string lowered = lower(html);
  std::vector<std::string> hashes;
  size_t pos = 0;
  while (pos < lowered.size()) {
    const size_t comment = lowered.find("<!--", pos);
    const size_t open = lowered.find("<script", pos);
    if (open == std::string::npos) break;
    if (comment != std::string::npos && comment < open) {
      const size_t end = lowered.find("-->", comment + 4);
      if (end == std::string::npos) break;
      pos = end + 3;
      continue;
    }
    const size_t after_name = open + 7;
    if (after_name < lowered.size() && !std::isspace(static_cast<unsigned char>(lowered[after_name])) &&
        lowered[after_name] != '>' && lowered[after_name] != '/') {
      pos = after_name;  // "<scripts>" or the like: not a script element
      continue;
    }
    // The start tag ends at the first '>' outside a quoted attribute value.
    size_t i = after_name;
    char quote = 0;
    for (; i < html.size(); ++i) {
      if (quote) {
        if (html[i] == quote) quote = 0;
      } else if (html[i] == '"' || html[i] == '\'') {
        quote = html[i];
      } else if (html[i] == '>') {
        break;
      }
    }
    if (i >= html.size()) fail("an unterminated <script> tag");
    const std::string_view tag = std::string_view(html).substr(after_name, i - after_name);
    const size_t body = i + 1;
    const size_t close = lowered.find("</script", body);
    if (close == std::string::npos) fail("a <script> without its end tag");
    if (!attribute(tag, "src") && runs_as_script(attribute(tag, "type"))) {
      std::string h = script_hash(std::string_view(html).substr(body, close - body));
      if (std::find(hashes.begin(), hashes.end(), h) == hashes.end()) hashes.push_back(std::move(h));
    }
    pos = close + 8;
  }
  return hashes;
}

BrotliEncoderMode mode_for(std::string_view key) {
  if (ends_with(key, ".woff2") || ends_with(key, ".woff") || ends_with(key, ".ttf")) return BROTLI_MODE_FONT;
  for (std::string_view text : {".html", ".js", ".mjs", ".css", ".json", ".svg", ".txt"}) {
    if (ends_with(key, text)) return BROTLI_MODE_TEXT;
  }
  return BROTLI_MODE_GENERIC;
}

std::string compress(const File& f) {
  std::string out(BrotliEncoderMaxCompressedSize(f.bytes.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, kBrotliWindowBits, mode_for(f.key), f.bytes.size(),
                             reinterpret_cast<const uint8_t*>(f.bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    fail("cannot compress " + f.key);
  }
  out.resize(size);
  // What the launcher will decompress must be exactly the file.
  std::string back(f.bytes.size(), '\0');
  size_t back_size = back.size();
  if (BrotliDecoderDecompress(out.size(), reinterpret_cast<const uint8_t*>(out.data()), &back_size,
                              reinterpret_cast<uint8_t*>(back.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      back_size != f.bytes.size() || back != f.bytes) {
    fail("the compressed form of " + f.key + " does not give the file back");
  }
  return out;
}

// A request path for a file under the root: "/" and the parts joined by "/".
std::string key_for(const fs::path& relative) {
  std::string key;
  for (const auto& part : relative) {
    const std::string s = part.string();
    for (unsigned char c : s) {
      if (c < 0x20 || c == 0x7f || c == '\\') fail("a file name the page cannot request: " + relative.string());
    }
    key += "/" + s;
  }
  return key;
}

// Every regular file under `root`, in key order, and every folder visited.
std::vector<File> collect(const fs::path& root, std::vector<fs::path>& read) {
  std::vector<File> files;
  read.push_back(root);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) {
      read.push_back(it->path());
    } else if (fs::is_regular_file(status)) {
      File f;
      f.key = key_for(fs::relative(it->path(), root));
      f.bytes = read_file(it->path());
      f.html = ends_with(lower(f.key), ".html");
      read.push_back(it->path());
      files.push_back(std::move(f));
    }
  }
  if (ec) fail("cannot list " + root.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  return files;
}

// Bytes as a C++ string literal body; octal escapes always take three digits,
// so a following digit is never read as part of one.
void write_literal(std::ostream& out, std::string_view bytes) {
  constexpr size_t kPerLine = 96;
  out << "    \"";
  size_t column = 0;
  for (unsigned char c : bytes) {
    if (column >= kPerLine) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      column += 1;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
      column += 4;
    }
  }
  out << "\"";
}

std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string generate(const std::vector<File>& files, bool from_build, const fs::path& source) {
  std::ostringstream out;
  out << "// Generated by tools/embed_assets.cpp from " << source.filename().string() << "; do not edit.\n"
      << "#include <array>\n#include <string_view>\n\n#include \"config/embedded_assets.hpp\"\n\n"
      << "namespace zl::config {\n\nnamespace {\n\n"
      << "using namespace std::string_view_literals;\n\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].key << ": " << files[i].bytes.size() << " bytes, " << files[i].brotli.size()
        << " stored\n";
    out << "constexpr std::string_view kFile" << i << " =\n";
    write_literal(out, files[i].brotli);
    out << "sv;\n\n";
  }
  out << "constexpr std::array<EmbeddedFile, " << files.size() << "> kFiles = {{\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out << "    {" << cpp_literal(files[i].key) << ", kFile" << i << ", " << files[i].bytes.size() << "},\n";
  }
  out << "}};\n\n";
  // The shell injects no inline script of its own, so no page-independent hash.
  out << "constexpr std::array<std::string_view, 0> kGlobalScriptHashes = {};\n\n";
  size_t pages = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].html) continue;
    ++pages;
    out << "constexpr std::array<std::string_view, " << files[i].script_hashes.size() << "> kPageHashes" << i
        << " = {";
    for (const auto& h : files[i].script_hashes) out << cpp_literal(h) << ", ";
    out << "};\n";
  }
  out << "\nconstexpr std::array<EmbeddedPage, " << pages << "> kPages = {{\n";
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].html) out << "    {" << cpp_literal(files[i].key) << ", kPageHashes" << i << "},\n";
  }
  out << "}};\n\n}  // namespace\n\n"
      << "const EmbeddedFrontEnd& embedded_front_end() {\n"
      << "  static const EmbeddedFrontEnd front_end{kFiles, kGlobalScriptHashes, kPages, "
      << (from_build ? "true" : "false") << ", " << cpp_literal(source.string()) << "};\n"
      << "  return front_end;\n}\n\n}  // namespace zl::config\n";
  return out.str();
}

std::string depfile_path(const fs::path& p) {
  std::string out;
  for (char c : p.string()) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

void write_if_changed(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (s.str() == text) return;
  }
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, path, ec);
  if (ec) fail("cannot write " + path.string() + ": " + ec.message());
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) fail("missing a value after " + std::string(arg));
    const fs::path value = argv[++i];
    if (arg == "--source") {
      o.source = value;
    } else if (arg == "--fallback") {
      o.fallback = value;
    } else if (arg == "--output") {
      o.output = value;
    } else if (arg == "--depfile") {
      o.depfile = value;
    } else {
      fail("unknown option " + std::string(arg));
    }
  }
  if (o.source.empty() || o.fallback.empty() || o.output.empty()) {
    fail("usage: embed_assets --source DIR --fallback DIR --output FILE [--depfile FILE]");
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::error_code ec;
  const bool built = fs::is_regular_file(options.source / "index.html", ec);
  const fs::path root = built ? options.source : options.fallback;
  if (!built) {
    std::cout << "embed_assets: " << options.source.string()
              << " holds no built front end; embedding the fallback page\n";
  }

  std::vector<fs::path> read;
  // Where the front end will appear: its creation must rerun the tool.
  if (!built) read.push_back(fs::exists(options.source, ec) ? options.source : options.source.parent_path());
  std::vector<File> files = collect(root, read);
  if (files.empty()) fail(root.string() + " holds no files");
  for (auto& f : files) {
    f.brotli = compress(f);
    if (f.html) f.script_hashes = inline_script_hashes(f.bytes);
  }

  write_if_changed(options.output, generate(files, built, fs::absolute(root)));

  if (options.depfile) {
    std::string dep = depfile_path(fs::absolute(options.output)) + ":";
    for (const auto& p : read) dep += " \\\n  " + depfile_path(fs::absolute(p));
    dep += "\n";
    write_if_changed(*options.depfile, dep);
  }
  return 0;
}
