/*
 * Assembles the static configuration from constants, the back end's origin and the asset table,
 * and runs a build function on a thread with a chosen stack size. The thread leaves its result in
 * a job record on the caller's stack, which the caller reads after joining. Failures on that path
 * end the process, so the caller gets a finished context or does not continue.
 */
#include "config/app_context.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "config/app_id.hpp"
#include "config/csp.hpp"
#include "config/updater.hpp"
#include "platform/log.hpp"
#include "version.hpp"

namespace zl::config {

PackageInfo package_info() {
  PackageInfo p;
  p.product_name = "ZL";
  p.version = std::string(kPackageVersion);
  p.identifier = std::string(kAppId);
  p.display_name = "ZL";
  p.package_version = std::string(kPackageVersion);
  p.authors = {"Zarvo"};
  p.description = "Zarvo Minecraft Launcher";
  p.package_name = "zarvo-launcher";
  p.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  p.minimum_macos_version = "10.13";
  return p;
}

AppContext build_app_context(std::string_view backend_origin, AssetTable assets) {
  AppContext c;
  c.package = package_info();
  c.window = main_window_config();
  c.content_security_policy = std::string(kContentSecurityPolicy);
  c.permissions = main_window_authority(backend_origin);
  c.updater.endpoints = {std::string(backend_origin) + std::string(kUpdateEndpointPath)};
  c.updater.pubkey = std::string(kUpdatePublicKey);
  c.assets = std::move(assets);
  return c;
}

namespace {

// _exit runs no exit handlers and flushes no streams, so the log and standard error are flushed by
// hand first. The explicit length lets a view without a terminating zero be printed.
[[noreturn]] void context_failure(std::string_view line) {
  log::flush();
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
  _exit(kContextFailureStatus);
}

struct ThreadJob {
  const std::function<AppContext()>* build;
  std::optional<AppContext> result;
};

// An exception leaving a thread's start function would terminate the process without the fixed
// message, so both handlers end it here.
void* run_job(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    job->result.emplace((*job->build)());
  } catch (const std::exception& e) {
    log::get(log::kRootTarget)->error("building the application context failed: {}", e.what());
    context_failure(kContextFailedText);
  } catch (...) {
    context_failure(kContextFailedText);
  }
  return nullptr;
}

}  // namespace

AppContext build_on_context_thread(const std::function<AppContext()>& build, size_t stack_bytes) {
  ThreadJob job{&build, std::nullopt};
  pthread_attr_t attr;
  // The pthread calls return their error number instead of setting errno, so `rc` carries the
  // first failure to strerror and the later steps are skipped.
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    // `job` lives in this frame, so the thread must have finished before the function reads the
    // result or returns.
    if (rc == 0) rc = pthread_join(thread, nullptr);
  }
  if (rc != 0) context_failure(std::string(kContextThreadFailedText) + ": " + std::strerror(rc));
  if (!job.result) context_failure(kContextFailedText);
  return std::move(*job.result);
}

}  // namespace zl::config
