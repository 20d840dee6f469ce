/*
 * Serves jars at their Maven paths on the shared server and hands back download entries that match
 * the served bytes.
 */
#include "standin/library_maven.hpp"

#include "platform/digests.hpp"
#include "standin/zip_builder.hpp"

namespace zl::standin {

LibraryMaven::LibraryMaven(Server& server, std::string prefix) : server_(server), prefix_(std::move(prefix)) {}

nlohmann::ordered_json LibraryMaven::publish(const std::string& relative_path, std::string body) {
  // Hash and size are taken first, because body is moved into the server below.
  const std::string sha1 = hash::sha1_hex(body);
  const size_t size = body.size();
  const std::string path = url_path(relative_path);
  server_.serve(path, std::move(body), "application/java-archive");
  return {{"path", relative_path}, {"sha1", sha1}, {"size", size}, {"url", server_.url(path)}};
}

std::string tiny_jar(const std::string& label) {
  // The class entry is just the class-file magic number and the label, so it cannot be loaded as a
  // class.
  return make_zip({ZipEntry::file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"),
                   ZipEntry::file("zarvo/fixture/" + label + ".class", "\xca\xfe\xba\xbe" + label)});
}

}  // namespace zl::standin
