#include "state.hpp"

namespace zl {

http::ClientOptions shared_client_options(const Endpoints& endpoints) {
  http::ClientOptions options;
  options.allow_loopback_http = endpoints.allow_loopback_http;
  return options;
}

Result<std::shared_ptr<AppState>> create_app_state(Endpoints endpoints, Settings settings,
                                                   keychain::Keychain keychain) {
  ZL_TRY(http::Client client, http::Client::create(shared_client_options(endpoints)));
  return std::make_shared<AppState>(std::move(client), std::move(endpoints), std::move(keychain),
                                    std::move(settings));
}

}  // namespace zl
