// plugin:http|fetch, fetch_send, fetch_read_body, fetch_cancel and
// fetch_cancel_body: the page's requests to the back end, made by the shared
// HTTP client on tasks. `fetch` checks the address against the window's scope,
// starts the request and answers its id; `fetch_send` answers the response
// head once it has arrived; `fetch_read_body` the whole body as base64 once it
// is complete; the two cancels end the transfer and forget the id. Every
// answer goes through the call's responder, so the main thread never waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.hpp"
#include "shell/plugins.hpp"
#include "shell/url_scope.hpp"

namespace zl::shell {

class Shell;

// A response the page reads whole into memory is capped: back-end answers
// (the client manifest being the largest) stay far below this.
inline constexpr size_t kMaxFetchBodyBytes = 32u * 1024 * 1024;

struct HttpPluginOptions {
  http::Client client;
  UrlScope scope;
  size_t max_body_bytes = kMaxFetchBodyBytes;
  // Runs one request's transfer; tests pass their own to hold requests back.
  std::function<void(std::function<void()>)> run_task;  // empty: a new task
};

void add_http_commands(PluginTable& table, HttpPluginOptions options);

// Start-up: the five commands with the window's HTTP scope (the authority's
// patterns). Fails when a pattern does not compile.
Status register_http_plugin(Shell& shell, http::Client client, const std::vector<std::string>& scope);

std::string unknown_request_text(std::int64_t rid);
inline constexpr std::string_view kRequestCancelledText = "The request was cancelled";

// The standard reason phrase of a status ("" for one without).
std::string_view reason_phrase(long status);

}  // namespace zl::shell
